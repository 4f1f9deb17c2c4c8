// Runs a tool as a child process, as a user would, and collects what it says.
// The build's emulator (qemu-user in the PowerPC build) is put in front of it.
#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

struct child_result {
    int status = -1; // exit status, or -1 if it did not exit normally
    std::string out, err;
};

// The emulator prefix comes from the build as one string, words separated by '|'.
inline std::vector<std::string> tool_command(const std::string &emulator, const std::string &tool)
{
    std::vector<std::string> words;
    size_t i = 0;
    while (i < emulator.size()) {
        size_t end = emulator.find('|', i);
        if (end == std::string::npos)
            end = emulator.size();
        if (end > i)
            words.push_back(emulator.substr(i, end - i));
        i = end + 1;
    }
    words.push_back(tool);
    return words;
}

class child_process {
public:
    // Starts argv with pipes on its standard input, output and error.
    bool start(const std::vector<std::string> &argv)
    {
        int in[2], out[2], err[2];
        if (::pipe(in) || ::pipe(out) || ::pipe(err))
            return false;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_adddup2(&fa, err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            posix_spawn_file_actions_addclose(&fa, fd);
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        int rc = posix_spawnp(&pid_, args[0], &fa, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        in_ = in[1];
        out_ = out[0];
        err_ = err[0];
        return rc == 0;
    }
    // Reads standard output up to and including a line end (for a "ready" line).
    // A child that ends its output first gives a short line; one that sends no
    // line end within the bound is killed, and finish() says so in err.
    std::string read_line()
    {
        const clock::time_point deadline = clock::now() + bound;
        std::string line;
        char c;
        while (out_ >= 0) {
            pollfd p = {out_, POLLIN, 0};
            int ready = ::poll(&p, 1, ms_until(deadline));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready == 0) {
                give_up("no line on standard output");
                break;
            }
            if (ready < 0 || ::read(out_, &c, 1) != 1)
                break;
            line.push_back(c);
            if (c == '\n')
                break;
        }
        return line;
    }
    void write_input(const std::string &text)
    {
        std::signal(SIGPIPE, SIG_IGN); // a child that exits early must not end the test
        size_t done = 0;
        while (done < text.size()) {
            ssize_t n = ::write(in_, text.data() + done, text.size() - done);
            if (n <= 0)
                break;
            done += size_t(n);
        }
    }
    void signal(int sig)
    {
        if (pid_ > 0)
            ::kill(pid_, sig);
    }
    // Closes its input, collects the rest of its output and waits for it. A child
    // that has not ended within the bound is killed: status -1, and err says why.
    child_result finish()
    {
        child_result r;
        if (in_ >= 0)
            ::close(in_);
        in_ = -1;
        clock::time_point deadline = clock::now() + bound;
        pollfd p[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        int open = (out_ >= 0) + (err_ >= 0);
        while (open > 0) {
            int ready = ::poll(p, 2, ms_until(deadline));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0)
                break;
            if (ready == 0) {
                if (killed_)
                    break; // something else holds its output open
                give_up("its output did not end");
                deadline = clock::now() + std::chrono::seconds(5);
                continue;
            }
            for (int k = 0; k < 2; k++) {
                if (p[k].fd < 0 || !(p[k].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                char buffer[4096];
                ssize_t n = ::read(p[k].fd, buffer, sizeof buffer);
                if (n > 0) {
                    (k == 0 ? r.out : r.err).append(buffer, size_t(n));
                } else {
                    ::close(p[k].fd);
                    p[k].fd = -1;
                    open--;
                }
            }
        }
        for (pollfd &f : p)
            if (f.fd >= 0)
                ::close(f.fd);
        out_ = err_ = -1;
        int status = 0;
        pid_t done = 0;
        while (pid_ > 0 && !killed_ && (done = ::waitpid(pid_, &status, WNOHANG)) == 0) {
            if (clock::now() >= deadline)
                give_up("it did not exit");
            else
                ::usleep(10000);
        }
        if (pid_ > 0 && killed_ && done == 0)
            done = ::waitpid(pid_, &status, 0); // SIGKILL: it goes at once
        if (pid_ > 0 && done == pid_ && WIFEXITED(status) && !killed_)
            r.status = WEXITSTATUS(status);
        r.err += note_;
        note_.clear();
        killed_ = false;
        pid_ = -1;
        return r;
    }
    ~child_process()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            finish();
        }
        for (int fd : {in_, out_, err_})
            if (fd >= 0)
                ::close(fd);
    }

private:
    using clock = std::chrono::steady_clock;
    // A hung child fails its test instead of hanging it.
    static constexpr std::chrono::seconds bound{60};

    static int ms_until(clock::time_point deadline)
    {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        return left > 0 ? int(left) : 0;
    }
    void give_up(const char *why)
    {
        if (pid_ > 0 && !killed_) {
            ::kill(pid_, SIGKILL);
            note_ += std::string("child_process: ") + why + " within " + std::to_string(bound.count()) + " s; killed\n";
        }
        killed_ = true;
    }

    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
    bool killed_ = false; // by give_up()
    std::string note_;    // why, for finish() to report
};

inline child_result run_child(const std::vector<std::string> &argv, const std::string &input = "")
{
    child_process c;
    if (!c.start(argv))
        return {};
    c.write_input(input);
    return c.finish();
}
