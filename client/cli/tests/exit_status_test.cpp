// quillon-cli's exit status for every command, against a server of the test's own that
// behaves or lets the client down, and against inputs, disks and tools that fail: 0 only when
// everything asked for was done. Runs in a network and a mount namespace of its own.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "chunk_builder.h"
#include "cli_run.h"
#include "loopback_server.h"
#include "netns_guard.h"
#include "support/text.h"

namespace fs = std::filesystem;

namespace {

// The size of one chunk in bytes; the totals expected below are multiples of it, such as 3 *
// 131072 = 393216.
constexpr size_t kChunk = 131072;

// Three recordings that differ in what they lack: the first has two parts and an FSID, the second
// has no TyStream and cannot be downloaded, the third has no FSID and cannot be deleted.
const char kListing[] = "<Title>:<Nova><EpisodeTitle>:<Stars><TyStream>:</1001/1002><FSID>:<9001>\n"
                        "<Title>:<Bare><FSID>:<9002>\n"
                        "<Title>:<Nameless><TyStream>:</3001>\n";

// The same bytes on every call. i * 13 alone would repeat every 256 bytes; i / 997 shifts the
// pattern by one each 997 bytes.
std::string bytes(size_t count)
{
    std::string s(count, '\0');
    for (size_t i = 0; i < count; ++i)
        s[i] = static_cast<char>(i * 13 + i / 997);
    return s;
}

// How the test server answers each request.
struct Script {
    // The initial values make a server that does everything right, so a case changes only the
    // field for its own fault.
    std::string listing = kListing;
    // Resets the connection after the listing has been delivered, in place of a normal end.
    bool resetListing = false;
    bool silentListing = false; // accepts, then says nothing
    bool silentDelete = false;
    // Runs for each TYSTREAM request and gets the connection to write to; by default it sends
    // three whole chunks.
    std::function<void(int fd)> stream = [](int fd) { LoopbackServer::sendAll(fd, bytes(3 * kChunk)); };
    std::string deleteReply = "Done.";
};

// Gives each test a temporary folder, a scripted server on the loopback address and, when asked
// for, a tiny disk, then runs the client against them. A test calls serve before run when it needs
// a server; without that call nothing answers. The folder, the mount and the server belong to the
// fixture, and TearDown releases them.
class ExitStatus : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_OWN_NETNS();
        dir = makeTempDir();
    }
    void TearDown() override
    {
        server.reset();
        // Unmounted before the tree is removed, since the mount point lies inside dir and cannot
        // be deleted while in use.
        if (mounted)
            ::umount(small().c_str());
        // Still empty when SetUp ended before it made the folder.
        if (!dir.empty())
            removeTree(dir);
    }

    void serve(const Script &script)
    {
        // The script is captured by value because the handler outlives the caller's variable,
        // which in NetworkCommands is local to an if block.
        server = std::make_unique<LoopbackServer>([script](int fd, const std::string &request) {
            // The silent variants are tested before the normal ones, for both match the same
            // request.
            if (request == "SHOWING" && script.silentListing) {
                // Keeps the connection open without sending a byte until the client leaves, so
                // only the client's time-out can end the run.
                LoopbackServer::waitForClientEnd(fd);
            } else if (request == "SHOWING") {
                LoopbackServer::sendAll(fd, script.listing);
                // Waits for delivery first; a reset sent too early could discard listing bytes the
                // client has not read yet.
                if (script.resetListing)
                    LoopbackServer::resetWhenDelivered(fd);
            } else if (request.compare(0, 9, "TYSTREAM ") == 0) {
                script.stream(fd);
            } else if (request.compare(0, 7, "DELETE ") == 0 && script.silentDelete) {
                LoopbackServer::waitForClientEnd(fd);
            } else if (request.compare(0, 7, "DELETE ") == 0) {
                LoopbackServer::sendAll(fd, script.deleteReply);
            }
        });
        // A failed ASSERT returns from this helper only; the test that called it goes on.
        ASSERT_TRUE(server->listening());
    }

    CliRun run(const std::string &args, const std::vector<std::string> &env = {}) { return runCli(args, env); }

    std::string makeTy(const std::string &name, int chunks)
    {
        Bytes data = recorderRecording(chunks);
        std::string path = dir + "/" + name;
        writeFile(path, data);
        return path;
    }

    std::string small() const { return dir + "/small"; }
    // A folder on a nearly empty disk of its own.
    bool mountSmall()
    {
        fs::create_directories(small());
        // 8 KiB holds next to nothing of a recording. Mounting needs privileges, so callers skip
        // their test on false; the flag tells TearDown whether there is something to unmount.
        mounted = ::mount("quillon-small", small().c_str(), "tmpfs", 0, "size=8k") == 0;
        return mounted;
    }

    std::string dir;
    bool mounted = false;
    std::unique_ptr<LoopbackServer> server;
};

// Ends in a space so that the next argument can be appended directly.
const std::string kAt = "-a 127.0.0.1 ";

struct NetCase {
    const char *name;
    // nullptr means that no server runs at all, which differs from noFault, where a well-behaved
    // one does.
    std::function<void(Script &)> fault; // what the server does wrong (nothing for success)
    std::string args;                    // after the command's name; DIR is the download folder
    int status;
    std::string out;     // in standard output
    std::string err;     // in standard error
    size_t requests = 0; // when not 0, how many requests the server got
};

// Used on the arguments and on the expected output alike, since the program repeats the folder's
// path in its messages.
std::string withDir(const std::string &text, const std::string &dir)
{
    return quillontest::replaceAll(text, "DIR", dir);
}

// More recordings than a selection takes, each a whole chunk long.
constexpr int kManyShows = 201;

std::string manyShowsListing()
{
    std::string listing;
    for (int n = 1; n <= kManyShows; ++n) {
        std::string number = std::to_string(n);
        // For n = 7 the title is "Show 7", and 7 is also its one stream part and its FSID.
        listing += "<Title>:<Show " + number + "><TyStream>:</" + number + "><FSID>:<" + number + ">\n";
    }
    return listing;
}

std::string allShowNumbers()
{
    std::string numbers;
    // Each number brings its own leading space, so the result can follow "-d DIR" directly.
    for (int n = 1; n <= kManyShows; ++n)
        numbers += " " + std::to_string(n);
    return numbers;
}

TEST_F(ExitStatus, NetworkCommands)
{
    auto noFault = [](Script &) {};
    auto partial = [](Script &s) { s.stream = [](int fd) { LoopbackServer::sendAll(fd, bytes(kChunk * 3 / 2)); }; };
    auto nothing = [](Script &s) { s.stream = [](int) {}; };
    auto reset = [](Script &s) {
        s.stream = [](int fd) {
            LoopbackServer::sendAll(fd, bytes(2 * kChunk));
            LoopbackServer::resetWhenDelivered(fd);
        };
    };
    auto silent = [](Script &s) {
        s.stream = [](int fd) {
            LoopbackServer::sendAll(fd, bytes(kChunk));
            LoopbackServer::waitForClientEnd(fd);
        };
    };
    auto secondPartial = [](Script &s) {
        auto served = std::make_shared<int>(0);
        s.stream = [served](int fd) { LoopbackServer::sendAll(fd, bytes((*served)++ == 0 ? kChunk : kChunk / 2)); };
    };
    auto brokenList = [](Script &s) {
        s.listing = std::string(kListing).substr(0, 40);
        s.resetListing = true;
    };
    auto emptyList = [](Script &s) { s.listing.clear(); };
    auto unconfirmed = [](Script &s) { s.deleteReply.clear(); };
    auto refused = [](Script &s) { s.deleteReply = "<ERROR>:<Error: No such recording.>\r\n"; };
    auto silentList = [](Script &s) { s.silentListing = true; };
    auto silentDelete = [](Script &s) { s.silentDelete = true; };
    auto overLimit = [](Script &s) {
        s.listing.clear();
        for (int n = 1; n <= 4097; ++n)
            s.listing += "<Title>:<Show " + std::to_string(n) + "><TyStream>:</" + std::to_string(n) + ">\n";
    };
    auto manyShows = [](Script &s) {
        s.listing = manyShowsListing();
        s.stream = [](int fd) { LoopbackServer::sendAll(fd, bytes(kChunk)); };
    };
    const std::string incomplete = "ERROR: Download incomplete: ";
    const std::string stopped = "ERROR: The server stopped answering.\r\n";

    const NetCase cases[] = {
        {"list", noFault, "list " + kAt, 0, "   3  ", ""},
        {"list, no server", nullptr, "list " + kAt, 1, "ERROR: Failed to Connect!\r\n", ""},
        {"list, empty reply", emptyList, "list " + kAt, 1, "Sorry.. Could not obtain the list.\r\n", ""},
        {"list, broken off", brokenList, "list " + kAt, 1, "WARNING: The list broke off;", ""},
        {"list, silence", silentList, "list --timeout 1 " + kAt, 1, stopped, ""},
        {"list, cut at the limit", overLimit, "list " + kAt, 1, "WARNING: The list holds more than 4096 recordings",
         ""},
        {"get", noFault, "get " + kAt + "-d DIR 1", 0, "\ttotal = 393216\r\n", ""},
        {"get vsplit", noFault, "get " + kAt + "-m vsplit -d DIR 1", 0, "\ttotal = 393216\r\n", ""},
        {"get, partial chunk", partial, "get " + kAt + "-d DIR 1", 1, incomplete + "131072 bytes", ""},
        {"get, nothing sent", nothing, "get " + kAt + "-d DIR 1", 1, incomplete + "0 bytes", ""},
        {"get vsplit, nothing sent", nothing, "get " + kAt + "-m vsplit -d DIR 1", 1, incomplete, ""},
        {"get, reset", reset, "get " + kAt + "-d DIR 1", 1, "ERROR: The connection broke off;", ""},
        {"get, silence, time-out first", silent, "get --timeout 1 " + kAt + "-d DIR 1", 1, stopped, ""},
        {"get, silence, time-out last", silent, "get " + kAt + "-d DIR 1 --timeout=1", 1, stopped, ""},
        {"get, one of two fails", secondPartial, "get " + kAt + "-d DIR 1 3", 1,
         "\ttotal = 131072\r\n\tSaved as 'DIR/Nova-Stars.ty'.\r\n\r\nName = 'DIR/Nameless'", ""},
        {"get, no TyStream", noFault, "get " + kAt + "-d DIR 2", 1, "'Bare' has no stream list (TyStream)", ""},
        {"get, no folder", noFault, "get " + kAt + "-d DIR/missing 1", 1, "Could not open an output file!\r\n", ""},
        {"get vsplit, no folder", noFault, "get " + kAt + "-m vsplit -d DIR/missing 1", 1,
         "Could not open an output file!\r\n", ""},
        {"get, list broken off", brokenList, "get " + kAt + "-d DIR 1", 1, "WARNING: The list broke off;", ""},
        {"get, no such number", noFault, "get " + kAt + "-d DIR 7", 1, "", "there is no recording 7 (the list has 3)"},
        {"get, not a number", noFault, "get " + kAt + "-d DIR x", 2, "",
         "'x' is not a list number; see quillon-cli help"},
        {"parts", noFault, "parts " + kAt + "-d DIR 1 1002", 0, "\ttotal = 393216\r\n", ""},
        {"parts, partial chunk", partial, "parts " + kAt + "-d DIR 1 1002", 1, incomplete, ""},
        {"parts, silence", silent, "parts --timeout 1 " + kAt + "-d DIR 1 1001", 1, stopped, ""},
        {"delete", noFault, "delete " + kAt + "1 2", 0, "Deleting 'Bare'... Done.\r\n", ""},
        {"delete, unconfirmed", unconfirmed, "delete " + kAt + "1", 1, "Sorry.. Could not delete the show.\r\n", ""},
        {"delete, refused", refused, "delete " + kAt + "1", 1,
         "Deleting 'Nova-Stars'... <ERROR>:<Error: No such recording.>\r\n\r\nSorry.. Could not delete the show.\r\n",
         ""},
        {"delete, no FSID", noFault, "delete " + kAt + "3", 1, "'Nameless' has no FSID; it is not deleted.\r\n", ""},
        {"delete, no server", nullptr, "delete " + kAt + "1", 1, "ERROR: Failed to Connect!\r\n", ""},
        {"delete, silence", silentDelete, "delete " + kAt + "1 --timeout 1", 1, stopped, ""},
        // The first 200 are done, the rest is not, and the run says so. Each download also
        // asks whether its stream ended where the server closed (this one cannot say).
        {"get, more than 200", manyShows, "get " + kAt + "-d DIR" + allShowNumbers(), 1, "Name = 'DIR/Show 200",
         "quillon-cli get: only the first 200 of the recordings are downloaded\n", 1 + 200 * 2},
        {"delete, more than 200", manyShows, "delete " + kAt + allShowNumbers(), 1, "Deleting 'Show 200'... Done.\r\n",
         "quillon-cli delete: only the first 200 of the recordings are deleted\n", 1 + 200 + 1},
    };
    for (const NetCase &c : cases) {
        server.reset();
        if (c.fault) {
            Script script;
            c.fault(script);
            serve(script);
        }
        std::string folder = dir + "/" + std::to_string(&c - cases);
        fs::create_directories(folder);
        CliRun r = run(withDir(c.args, folder));
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find(withDir(c.out, folder)), std::string::npos) << c.name << "\n" << r.out;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.name << "\n" << r.err;
        if (c.requests != 0) {
            EXPECT_EQ(server->requests().size(), c.requests) << c.name;
        }
    }
}

TEST_F(ExitStatus, GetOntoAFullDisk)
{
    if (!mountSmall())
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    // A real recording, so that the split outputs fill the disk too.
    Bytes recording = readBytes(makeTy("full.ty", 40));
    // sendAll takes a string, so the recording is copied into one. Its 40 chunks are 5242880
    // bytes, far more than the 8 KiB disk holds.
    std::string stream(recording.begin(), recording.end());
    Script script;
    script.stream = [stream](int fd) { LoopbackServer::sendAll(fd, stream); };
    serve(script);
    for (const char *mode : {"tystream", "vsplit"}) {
        CliRun r = run("get " + kAt + "-m " + mode + " -d " + small() + " 1");
        EXPECT_EQ(r.status, 1) << mode << "\n" << r.out;
        EXPECT_NE(r.out.find("ERROR: Download incomplete: "), std::string::npos) << mode << "\n" << r.out;
        // Empties the disk, so that the second mode starts with the same room as the first and not
        // with a disk already full.
        for (const auto &entry : fs::directory_iterator(small()))
            fs::remove(entry.path());
    }
}

// An ffmpeg that hangs is ended once its silence outlasts the bound (shortened here), and the
// run fails: it is neither left running nor waited for without end.
TEST_F(ExitStatus, MuxWithAHungFfmpeg)
{
    const std::string pidFile = dir + "/ffmpeg.pid";
    // Answers like a real ffprobe for one video stream with 10 packets, so that the run gets past
    // the probing and starts ffmpeg.
    writeFile(dir + "/ffprobe",
              "#!/bin/sh\nprintf '[STREAM]\\nindex=0\\ncodec_type=video\\nr_frame_rate=30000/1001\\n"
              "nb_read_packets=10\\n[/STREAM]\\n[PACKET]\\npts_time=0.000000\\n[/PACKET]\\n'\n",
              0755);
    // exec turns the shell into the sleep under the same process id. Without it the recorded id
    // would be the shell's, and the sleep could live on unnoticed.
    writeFile(dir + "/ffmpeg", "#!/bin/sh\necho $$ > '" + pidFile + "'\nexec sleep 60\n", 0755);
    // Point the program at the two scripts and shorten the allowed silence to 1 second, well below
    // the 60 seconds of the sleep.
    const std::vector<std::string> env = {"QUILLON_FFMPEG=" + dir + "/ffmpeg", "QUILLON_FFPROBE=" + dir + "/ffprobe",
                                          "QUILLON_TOOL_SILENCE=1"};
    Bytes recording = readBytes(makeTy("served.ty", 12));
    std::string stream(recording.begin(), recording.end());
    Script script;
    script.stream = [stream](int fd) { LoopbackServer::sendAll(fd, stream); };
    serve(script);
    // Made here because get does not create its download folder; the "no folder" cases above rely
    // on that failure.
    fs::create_directories(dir + "/got");

    struct MuxCase {
        const char *name;
        std::string args;
        std::string muxed; // the file the mux would have made
        std::string err;
    };
    const MuxCase cases[] = {
        {"split", "split --mux mpg \"" + makeTy("local.ty", 12) + "\"", dir + "/local.ty.mpg",
         "quillon-cli split: could not mux the outputs of"},
        {"get", "get " + kAt + "-m vsplit --mux mpg -d \"" + dir + "/got\" 1", dir + "/got/Nova-Stars.mpg", ""},
    };
    for (const MuxCase &c : cases) {
        // Removes the id left by the previous case, which would otherwise pass for this one's.
        fs::remove(pidFile);
        CliRun r = run(c.args, env);
        EXPECT_EQ(r.status, 1) << c.name << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find("ERROR: Could not mux into '" + c.muxed +
                             "': ffmpeg gave no output for 1 s and was stopped; the .m2v and .m2a are kept.\r\n"),
                  std::string::npos)
            << c.name << "\n"
            << r.out;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.name << "\n" << r.err;
        pid_t pid = static_cast<pid_t>(std::atoi(readFile(pidFile).c_str()));
        // Must hold before the check below, for process id 0 would address the test's own process
        // group.
        ASSERT_GT(pid, 0) << c.name;
        // Signal 0 delivers nothing and only asks whether the process exists. One that has ended
        // but not been waited for still counts as existing, so this also shows that the program
        // collected it.
        EXPECT_EQ(kill(pid, 0), -1) << c.name << ": the hung ffmpeg is still running";
        EXPECT_FALSE(fs::exists(c.muxed)) << c.name;
    }
}

TEST_F(ExitStatus, Split)
{
    struct SplitCase {
        const char *name;
        // A function, so that the input is made just before its own run.
        std::function<std::string()> input; // makes the input, returns its path
        int status;
        std::string err;
        bool outputs; // the .m2a is there afterwards
    };
    // Where outputs is true with status 1, the run failed only after it had created files; the
    // directory is refused before any are made.
    const SplitCase cases[] = {
        {"a recording", [&] { return makeTy("good.ty", 12); }, 0, "", true},
        {"an empty file", [&] { return makeTy("empty.ty", 0); }, 1, "no ty chunks found in", true},
        {"no valid chunk",
         [&] {
             std::string path = dir + "/noise.ty";
             // Two chunks' worth of 0xFF bytes: the file can be read to its end, yet holds no
             // chunk that is valid.
             std::string noise(2 * kChunk, '\xFF');
             writeFile(path, Bytes(noise.begin(), noise.end()));
             return path;
         },
         1, "no ty chunks found in", true},
        {"a directory",
         [&] {
             fs::create_directories(dir + "/folder.ty");
             return dir + "/folder.ty";
         },
         1, "is a directory, not a .ty file", false},
        {"outputs that cannot be made",
         [&] {
             // Only the .m2v name is blocked, so the .m2a is still created while the run as a
             // whole fails.
             std::string path = makeTy("blocked.ty", 12);
             // A link to nowhere is a free name to the namer; creating through it fails.
             fs::create_symlink(dir + "/no/such/place", path + ".m2v");
             return path;
         },
         1, "could not create the outputs of", true},
        {"a read error",
         [&] {
             // Reading a process's memory from offset 0 fails with EIO.
             std::string path = dir + "/unreadable.ty";
             // Opening the link succeeds, so the trial open passes and the fault appears only when
             // the split reads.
             fs::create_symlink("/proc/self/mem", path);
             return path;
         },
         1, "could not read", true},
    };
    for (const SplitCase &c : cases) {
        std::string input = c.input();
        CliRun r = run("split \"" + input + "\"");
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.name << "\n" << r.err;
        EXPECT_EQ(fs::is_regular_file(input + ".m2a"), c.outputs) << c.name;
    }

    // Comes after the table, so the cases above have been checked even where a mount is not
    // possible.
    if (!mountSmall())
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    std::string big = makeTy("big.ty", 40);
    // The recording stays on the ordinary disk and only a link to it is on the small one. The
    // outputs are named after the link, so they run out of room while the input stays readable.
    fs::create_symlink(big, small() + "/big.ty");
    CliRun r = run("split \"" + small() + "/big.ty\"");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("writing the outputs of '" + small() + "/big.ty' failed"), std::string::npos) << r.err;
}

} // namespace
