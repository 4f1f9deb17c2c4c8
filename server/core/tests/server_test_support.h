// Helpers for the server's tests: temporary folders, child processes, the real
// quillond process and requests to it over TCP on 127.0.0.1.
#ifndef QUILLON_SERVER_CORE_TESTS_SERVER_TEST_SUPPORT_H
#define QUILLON_SERVER_CORE_TESTS_SERVER_TEST_SUPPORT_H

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "support/files.h"
#include "support/temp_dir.h"

namespace servertest {

using quillontest::fileExists;
using quillontest::readFile;
using quillontest::TempDir;
using quillontest::writeFile;

bool copy_file(const std::string &from, const std::string &to, mode_t mode);

// Moves this process into a network namespace of its own with loopback up, so
// that each test binds the real port afresh. Returns false, with the reason.
bool enter_fresh_network(std::string *why);

// Gives the loopback device of this namespace one more address (dotted), so
// that a connection to 127.0.0.1 can come from an address of another network
// while nothing leaves the namespace. Returns false, with the reason.
bool add_loopback_address(const std::string &address, std::string *why);

using Environment = std::vector<std::pair<std::string, std::string>>;

struct Launch {
    std::vector<std::string> argv; // argv[0] is looked up on PATH
    std::string cwd;
    Environment env;                // set in the child
    std::vector<std::string> unset; // removed from the child's environment
    std::string out_path;           // standard output goes here
    std::string err_path;           // standard error; empty = the same file as out_path
};

// Starts the program; returns its pid or -1.
pid_t launch(const Launch &launch);

// Waits at most seconds for pid. Returns its exit status, 128 + the signal that
// ended it, or -1 after a time-out (the process is then killed).
int wait_exit(pid_t pid, double seconds);

struct RunResult {
    int status = -1;
    std::string out, err;
};
// Runs a program to its end with standard output and error captured.
RunResult run_program(const std::vector<std::string> &argv, const std::string &cwd, const Environment &env = {},
                      const std::vector<std::string> &unset = {}, double seconds = 60);

// The command that starts quillond with the given arguments (through the
// emulator in the cross build).
std::vector<std::string> quillond_command(const std::vector<std::string> &args);

// Path of our listing script in the source tree.
std::string nowshowing_script_path();

// Writes the box's NowShowing.tcl to path, to run under our tivosh stand-in in
// place of the box's /tvbin/tivosh. Returns false when it cannot.
bool install_box_script(const std::string &path);

// A running quillond whose output goes to files in its working directory.
class Quillond {
public:
    ~Quillond();
    // Starts quillond with args in cwd, reading MFS from image, and waits until
    // it listens; merged puts standard output and error into one file, in the
    // order written. Returns false when it ended or never got there.
    bool start(const std::string &cwd, const std::string &image, bool merged = false,
               const std::vector<std::string> &args = {"-n"});
    // As start, with the disk named by env (MFS_DEVICE and/or MFS_DEVLIST; the
    // one not given is unset).
    bool start_env(const std::string &cwd, const Environment &env, bool merged = false,
                   const std::vector<std::string> &args = {"-n"});
    // The status once it has ended (after start, wait_for or stop), else -1.
    int status() const { return status_; }
    // Waits until the output holds text (counting from the start), or the server ended.
    bool wait_for(const std::string &text, double seconds = 60);
    // Sends SIGTERM (or the given signal) and returns the exit status as wait_exit does.
    int stop(int signal_number);
    std::string out() const;
    std::string err() const;
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int status_ = -1; // exit status once it has ended
    std::string out_path_, err_path_;
};

// Connects to 127.0.0.1:3565 (with the given receive buffer when not 0; from the
// source address when given), or -1.
int connect_server(int receive_buffer = 0, const char *source = nullptr);
// Sends request in one send, reads until the server closes. *ok is false when the
// connection failed, was reset or timed out; *error is then the errno of the failure
// (0 after an orderly end). A source makes the connection come from that address.
std::string request(const std::string &text, bool *ok = nullptr, int *error = nullptr, const char *source = nullptr);
// Reads from a connected socket until the peer closes (or a reset or a time-out), with
// *ok and *error as request sets them.
std::string read_to_end(int fd, bool *ok = nullptr, int *error = nullptr);

// FNV-1a, for comparing long byte streams without printing them.
uint64_t fnv1a(const std::string &bytes);

} // namespace servertest

#endif
