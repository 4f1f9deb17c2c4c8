// Real-time scheduling for the server process.
#ifndef QUILLON_SERVER_CORE_PRIORITY_H
#define QUILLON_SERVER_CORE_PRIORITY_H

// Puts the process under first-in-first-out real-time scheduling at priority 1.
// A failure is reported and start-up goes on. Returns 0.
int priority_fix(void);

#endif
