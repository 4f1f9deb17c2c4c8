#include "server_test_support.h"

#include "support/sockets.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace servertest {

namespace {

// The monotonic clock keeps deadlines right when the system time is changed during a test.
double now_seconds()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

void sleep_ms(int ms)
{
    // tv_nsec must stay below one second, hence the split: 1500 ms becomes 1 s and 500000000 ns.
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

} // namespace

bool copy_file(const std::string &from, const std::string &to, mode_t mode)
{
    // Checking first makes a missing source return false before the target is written.
    if (!fileExists(from))
        return false;
    return writeFile(to, readFile(from), mode);
}

bool enter_fresh_network(std::string *why)
{
    // This needs administrative rights over the system or the user namespace; without them the
    // call fails and the reason goes to the caller.
    if (unshare(CLONE_NEWNET) != 0) {
        *why = std::string("unshare(CLONE_NEWNET): ") + strerror(errno);
        return false;
    }
    // The socket only serves as a handle for the interface ioctls; nothing is sent through it.
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) {
        *why = std::string("socket: ") + strerror(errno);
        return false;
    }
    struct ifreq request;
    memset(&request, 0, sizeof request);
    strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ioctl(s, SIOCGIFFLAGS, &request) == 0;
    if (ok) {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
        ok = ioctl(s, SIOCSIFFLAGS, &request) == 0;
    }
    // The error text is built before close, which could change errno.
    if (!ok)
        *why = std::string("bringing up lo: ") + strerror(errno);
    close(s);
    return ok;
}

bool add_loopback_address(const std::string &address, std::string *why)
{
    RunResult r = run_program({"ip", "address", "add", address + "/32", "dev", "lo"}, "/");
    if (r.status != 0)
        *why = "ip address add " + address + ": " + r.out + r.err;
    return r.status == 0;
}

// The parent returns at once with the pid, or -1 when fork fails. The child never returns from
// here: it becomes the program, or ends with 126 when its set-up fails and 127 when the program
// cannot be executed. It leaves by _exit so that the parent's exit handlers and buffered output
// are not run a second time.
pid_t launch(const Launch &l)
{
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    if (!l.cwd.empty() && chdir(l.cwd.c_str()) != 0)
        _exit(126);
    // Removal comes before setting, so a name found in both lists ends up set.
    for (const std::string &name : l.unset)
        unsetenv(name.c_str());
    for (const auto &entry : l.env)
        setenv(entry.first.c_str(), entry.second.c_str(), 1);
    int in = open("/dev/null", O_RDONLY);
    if (in >= 0)
        dup2(in, STDIN_FILENO);
    // The file is opened after the chdir, so a relative path is taken from the child's directory.
    int out = open(l.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
    if (out < 0)
        _exit(126);
    dup2(out, STDOUT_FILENO);
    if (l.err_path.empty()) {
        // Both streams share one open file here, which keeps their writes in the order they were
        // made.
        dup2(out, STDERR_FILENO);
    } else {
        int err = open(l.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
        if (err < 0)
            _exit(126);
        dup2(err, STDERR_FILENO);
    }
    // The pointers refer to the strings in l.argv, which stay alive until execvp replaces the
    // process; the list must end with a null pointer.
    std::vector<char *> argv;
    for (const std::string &a : l.argv)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    // An ignored signal stays ignored across exec, so the default is restored in case the test
    // process ignores SIGPIPE.
    signal(SIGPIPE, SIG_DFL);
    execvp(argv[0], argv.data());
    _exit(127);
}

int wait_exit(pid_t pid, double seconds)
{
    double deadline = now_seconds() + seconds;
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            // A normal exit with 1 gives 1, and death by SIGKILL gives 128 + 9 = 137.
            if (WIFEXITED(status))
                return WEXITSTATUS(status);
            if (WIFSIGNALED(status))
                return 128 + WTERMSIG(status);
            return -1;
        }
        if (r < 0 && errno != EINTR)
            return -1;
        if (now_seconds() > deadline) {
            // The blocking wait after SIGKILL reaps the child, so no zombie is left behind.
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        sleep_ms(5);
    }
}

RunResult run_program(const std::vector<std::string> &argv, const std::string &cwd, const Environment &env,
                      const std::vector<std::string> &unset, double seconds)
{
    TempDir capture;
    Launch l;
    l.argv = argv;
    l.cwd = cwd;
    l.env = env;
    l.unset = unset;
    l.out_path = capture.file("out");
    l.err_path = capture.file("err");
    RunResult result;
    pid_t pid = launch(l);
    // When fork fails, the result keeps its status of -1 and empty output.
    if (pid < 0)
        return result;
    result.status = wait_exit(pid, seconds);
    result.out = readFile(l.out_path);
    result.err = readFile(l.err_path);
    return result;
}

std::vector<std::string> quillond_command(const std::vector<std::string> &args)
{
    // QUILLOND_UNDER_TEST names another build of the server to test (the box's),
    // QUILLOND_EMULATOR the command that runs it (set and empty: none).
    const char *program = getenv("QUILLOND_UNDER_TEST");
    const char *emulator_words = getenv("QUILLOND_EMULATOR");
    std::vector<std::string> command;
    // The words are split at white space without regard to quotes: "emu -L dir" puts three
    // arguments ahead of the program.
    std::istringstream emulator(emulator_words != nullptr ? emulator_words : QUILLON_EMULATOR);
    std::string word;
    while (emulator >> word)
        command.push_back(word);
    // Unlike the emulator variable, an empty program variable counts as not set.
    command.push_back(program != nullptr && *program != '\0' ? program : QUILLOND_PATH);
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

std::string nowshowing_script_path()
{
    return QUILLON_NOWSHOWING_SCRIPT;
}

bool install_box_script(const std::string &path)
{
    std::string text = readFile(QUILLON_BOX_SCRIPT);
    const size_t first_line_end = text.find('\n');
    if (text.compare(0, 2, "#!") != 0 || first_line_end == std::string::npos)
        return false;
    return writeFile(path, std::string("#!") + QUILLON_TIVOSH + text.substr(first_line_end), 0755);
}

Quillond::~Quillond()
{
    // Ends a server that a failed assertion left running, so that it cannot outlive its test.
    if (pid_ > 0 && status_ < 0)
        stop(SIGKILL);
}

bool Quillond::start(const std::string &cwd, const std::string &image, bool merged,
                     const std::vector<std::string> &args)
{
    return start_env(cwd, {{"MFS_DEVICE", image}}, merged, args);
}

bool Quillond::start_env(const std::string &cwd, const Environment &env, bool merged,
                         const std::vector<std::string> &args)
{
    Launch l;
    l.argv = quillond_command(args);
    l.cwd = cwd;
    l.env = env;
    // A variable the caller did not give is removed, so a value from the tester's own environment
    // cannot choose the disk.
    for (const char *name : {"MFS_DEVICE", "MFS_DEVLIST"}) {
        bool given = false;
        for (const auto &entry : env)
            given = given || entry.first == name;
        if (!given)
            l.unset.push_back(name);
    }
    out_path_ = cwd + "/quillond.out";
    err_path_ = merged ? out_path_ : cwd + "/quillond.err";
    l.out_path = out_path_;
    l.err_path = merged ? std::string() : err_path_;
    // An earlier server's output must not pass for this one's.
    unlink(out_path_.c_str());
    unlink(err_path_.c_str());
    // Resetting the status lets one object be started again. Stop an earlier child first, because
    // its pid is overwritten here.
    status_ = -1;
    pid_ = launch(l);
    if (pid_ < 0)
        return false;
    return wait_for("Waiting for an incomming connection!\n");
}

// Each round reads the output file from its beginning, so text written before the call matches at
// once. If the server ends, its status is saved and the file is searched once more, since the text
// may have been written between the last read and the exit.
bool Quillond::wait_for(const std::string &text, double seconds)
{
    double deadline = now_seconds() + seconds;
    for (;;) {
        if (readFile(out_path_).find(text) != std::string::npos)
            return true;
        if (status_ >= 0)
            return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            continue; // one last look at what it wrote
        }
        if (now_seconds() > deadline)
            return false;
        sleep_ms(5);
    }
}

int Quillond::stop(int signal_number)
{
    if (pid_ <= 0)
        return -1;
    // A child already reaped by wait_for gets no signal, as its pid may belong to another process
    // by now; the saved status is returned.
    if (status_ < 0) {
        kill(pid_, signal_number);
        status_ = wait_exit(pid_, 60);
    }
    return status_;
}

std::string Quillond::out() const
{
    return readFile(out_path_);
}

std::string Quillond::err() const
{
    return readFile(err_path_);
}

int connect_server(int receive_buffer, const char *source)
{
    int s = quillontest::connectTo(3565, receive_buffer, source);
    if (s < 0)
        return -1;
    struct timeval timeout = {20, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return s;
}

std::string read_to_end(int fd, bool *ok, int *error)
{
    std::string data;
    int failure = 0;
    char buffer[65536];
    for (;;) {
        ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got > 0) {
            data.append(buffer, static_cast<size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        // A reset (or a time-out) means the tail of the reply may be lost.
        if (got < 0)
            failure = errno != 0 ? errno : EIO;
        break;
    }
    if (ok != nullptr)
        *ok = failure == 0;
    if (error != nullptr)
        *error = failure;
    return data;
}

std::string request(const std::string &text, bool *ok, int *error, const char *source)
{
    int s = connect_server(0, source);
    if (s >= 0 && !text.empty() &&
        send(s, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) {
        close(s);
        s = -1;
    }
    if (s < 0) {
        if (ok != nullptr)
            *ok = false;
        if (error != nullptr)
            *error = errno != 0 ? errno : EIO;
        return std::string();
    }
    if (text.empty())
        shutdown(s, SHUT_WR);
    std::string reply = read_to_end(s, ok, error);
    close(s);
    return reply;
}

uint64_t fnv1a(const std::string &bytes)
{
    uint64_t h = 1469598103934665603ull;
    // Taking the bytes as unsigned keeps values above 0x7F from being sign-extended into the upper
    // bits of the hash. The multiplication wraps modulo 2^64.
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

} // namespace servertest
