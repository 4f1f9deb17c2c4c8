// quillond's command line: `quillond [options]`, option -n only.
#ifndef QUILLON_SERVER_CORE_COMMAND_LINE_H
#define QUILLON_SERVER_CORE_COMMAND_LINE_H

struct ServerOptions {
    bool fix_priority = true; // cleared by -n
};

// Returns 0, or -1 for an unknown option or a stray argument (the caller prints
// the usage text and ends with status 1).
int parse_command_line(int argc, char **argv, ServerOptions *options);

void print_usage(void);

#endif
