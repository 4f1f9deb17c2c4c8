/*
 * Builds a small recorder in a temporary folder and serves it with quillond. The order is fixed:
 * makeStreams creates the folder and the streams, makeImage packs them into disk.img, and start
 * runs the server on that image. A step that fails returns false and leaves its reason in failure,
 * with the log of the tool or server where there is one. The destructor stops the server and
 * removes the folder.
 */
#include "station.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "shell_session.h"

namespace {

pid_t spawn(const std::vector<std::string> &argv, const std::string &dir, const std::vector<std::string> &env,
            const std::string &logPath)
{
    // Everything the child needs is made before the fork: it only calls what is safe there.
    std::vector<char *> args;
    // The array borrows the strings' own buffers, so argv must stay alive until the exec.
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char *> environment;
    for (char **e = environ; *e != nullptr; ++e)
        environment.push_back(*e);
    for (const std::string &entry : env)
        environment.push_back(const_cast<char *>(entry.c_str()));
    environment.push_back(nullptr);
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    if (chdir(dir.c_str()) != 0)
        _exit(127);
    // Appending lets successive tools share one log without wiping what earlier ones wrote.
    int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    int null = open("/dev/null", O_RDONLY);
    if (log >= 0) {
        dup2(log, 1);
        dup2(log, 2);
    }
    if (null >= 0)
        dup2(null, 0);
    // execve does not search PATH, so argv[0] must be a path; a relative one is resolved from dir,
    // after the chdir.
    execve(args[0], args.data(), environment.data());
    _exit(127);
}

bool listening()
{
    // A completed connect is the proof that the server accepts clients; the connection is closed
    // at once, unused.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(3565);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

std::vector<std::string> words(const std::string &line)
{
    // Splits on white space and knows no quotes, so an option containing a space cannot be passed.
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

} // namespace

int runTool(const std::vector<std::string> &argv, const std::string &dir, const std::string &logPath)
{
    pid_t pid = spawn(argv, dir, {}, logPath);
    if (pid < 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    // A tool ended by a signal counts as -1, so run sees it as a failure like any nonzero exit.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Station::~Station()
{
    // The server goes first because its disk image lies in the folder. The error_code form keeps
    // remove_all from throwing out of a destructor, and an empty dir means no folder was made.
    stop();
    std::error_code error;
    if (!dir.empty())
        std::filesystem::remove_all(dir, error);
}

bool Station::run(const std::vector<std::string> &argv)
{
    if (runTool(argv, dir, path("tools.log")) == 0)
        return true;
    failure = argv[0] + " failed: " + readFile(path("tools.log"));
    return false;
}

bool Station::makeStreams(const std::vector<std::string> &streams)
{
    // mkdtemp replaces the X's in this string itself. dir is set only after it succeeds, so a
    // failure leaves nothing to remove.
    std::string pattern = (std::filesystem::temp_directory_path() / "quillon-station-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        failure = "no temporary folder";
        return false;
    }
    dir = pattern;
    const std::string ffmpeg = "/usr/bin/ffmpeg";
    if (!run({ffmpeg, "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=352x240:rate=30000/1001", "-t",
              "4", "-c:v", "mpeg2video", "-b:v", "3M", "-f", "mpeg2video", "v.m2v"}) ||
        !run({ffmpeg, "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t",
              "4", "-c:a", "mp2", "-b:a", "192k", "-f", "mp2", "a.mp2"}))
        return false;
    for (const std::string &stream : streams) {
        // "one.ty a.mp2 --loops 6" becomes: --video v.m2v --audio a.mp2 -o one.ty --loops 6. The
        // first two words are required; the rest is passed on unchanged.
        std::vector<std::string> w = words(stream);
        std::vector<std::string> argv = {TYSYNTH_PATH, "--video", "v.m2v", "--audio", w[1], "-o", w[0]};
        argv.insert(argv.end(), w.begin() + 2, w.end());
        if (!run(argv))
            return false;
    }
    return true;
}

bool Station::makeImage(const std::string &image)
{
    // The inode zone ends at 1024 + 2048 = 3072, below the media zone's start at 4096, so the two
    // do not overlap. The caller's objects and recordings follow.
    writeFile(path("image.txt"), "device disk.img\n"
                                 "zone inode start=1024 sectors=2048\n"
                                 "zone media start=4096 sectors=200000\n" +
                                     image);
    if (!run({MFSIMAGE_PATH, "-q", "image.txt"}))
        return false;
    // copy_file throws if the target exists, so this can run once per station.
    std::filesystem::copy_file(NOWSHOWING_PATH, path("NowShowing.tcl"));
    std::filesystem::permissions(path("NowShowing.tcl"), std::filesystem::perms::owner_all);
    return true;
}

bool Station::start()
{
    server_ = spawn({QUILLOND_PATH, "-n"}, dir, {"MFS_DEVICE=" + path("disk.img")}, path("server.log"));
    // A server that started but never listened keeps its id in server_, so stop still ends it.
    if (server_ < 0 || !waitUntil(listening, 10000)) {
        failure = "quillond did not start: " + readFile(path("server.log"));
        return false;
    }
    return true;
}

void Station::stop()
{
    // The guard matters: kill with 0 or -1 would signal a whole group of processes. Resetting the
    // id below makes a second call harmless.
    if (server_ <= 0)
        return;
    kill(server_, SIGTERM);
    waitpid(server_, nullptr, 0);
    server_ = -1;
}

bool Station::startTwoRecordings()
{
    if (!makeStreams({"one.ty a.mp2 --loops 6", "two.ty a.mp2 --loops 8"}))
        return false;
    const size_t chunk = 131072;
    std::string two = readFile(path("two.ty"));
    // Dividing first keeps the cut on a chunk boundary. With 5 chunks, 5 / 2 = 2, so the first
    // part gets 262144 bytes and the second the other 3 chunks.
    size_t half = (two.size() / chunk / 2) * chunk;
    writeFile(path("two-a.ty"), two.substr(0, half));
    writeFile(path("two-b.ty"), two.substr(half));
    return makeImage("object 1001 file=one.ty\n"
                     "object 2001 file=two-a.ty\n"
                     "object 2002 file=two-b.ty\n"
                     "recording parts=1001 Title=Nova EpisodeTitle=\"Stars: Part?\" Date=12/07 Day=Sun "
                     "FSID=9001 TotalSize=1720\n"
                     "recording parts=2001/2002 Title=Frontline Date=01/15 Day=Wed FSID=9002 TotalSize=42\n") &&
           start();
}
