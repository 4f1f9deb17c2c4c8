// Running the listing script as a child process with its standard output on a pipe.
#ifndef QUILLON_SERVER_CORE_SCRIPT_CHILD_H
#define QUILLON_SERVER_CORE_SCRIPT_CHILD_H

#include <cstddef>
#include <sys/types.h>

struct ScriptChild {
    pid_t pid = -1;
    int output = -1; // read end of the pipe on the child's standard output
};

// Whether path names something in the file system (a file that cannot be run
// still counts): an open, which every kernel has, tells.
bool script_exists(const char *path);

// Whether a wait status of finish_script is an exit with status 0.
bool script_succeeded(int status);

// Starts path directly (no shell) with argv (argv[0] first, ended by a null
// pointer). Returns 0, or -1 when no pipe or no child process could be made. A
// path that cannot be executed still gives a child: it reports why on standard
// error and ends at once with status 127, without output.
int start_script(const char *path, char *const argv[], ScriptChild *child);

// Closes the pipe and waits for the child. Returns its wait status, or -1.
int finish_script(ScriptChild *child);

// Reads the child's output in pieces, each ending after a line end or after
// capacity bytes, whichever comes first.
class PieceReader {
public:
    explicit PieceReader(int descriptor) : fd_(descriptor) {}
    // Copies the next piece into out (capacity bytes at most). Returns its length,
    // 0 at the end of the output, -1 on a read error.
    long next(char *out, size_t capacity);

private:
    int fd_;
    char buffer_[4096];
    size_t start_ = 0;
    size_t end_ = 0;
};

#endif
