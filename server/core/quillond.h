// quillond: serves the recordings held in MFS to the client over TCP port 3565.
#ifndef QUILLON_SERVER_CORE_QUILLOND_H
#define QUILLON_SERVER_CORE_QUILLOND_H

// The whole program: options, priority, MFS, the listening socket, the loop.
// Returns only for a usage error (status 1).
int quillond_main(int argc, char **argv);

#endif
