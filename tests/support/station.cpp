#include "support/station.h"

#include <stdlib.h>

#include <sstream>

#include "support/files.h"
#include "support/temp_dir.h"

namespace quillontest {

namespace {

std::vector<std::string> words(const std::string &line)
{
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

} // namespace

std::vector<std::string> quillondCommand(const std::vector<std::string> &args)
{
    const char *program = getenv("QUILLOND_UNDER_TEST");
    const char *emulator = getenv("QUILLOND_EMULATOR");
    std::vector<std::string> command = words(emulator != nullptr ? emulator : "");
    command.push_back(program != nullptr && *program != '\0' ? program : QUILLOND_PATH);
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

Station::Station() : dir(makeTempDir("quillon-station")) {}

Station::~Station()
{
    // The server goes first, as it runs in this folder and logs there.
    stop();
    removeTree(dir);
}

// args[0] is the subcommand and has to be there; the script gets it, then the folder, then the
// remaining arguments.
bool Station::script(const std::vector<std::string> &args)
{
    if (dir.empty())
        return false;
    std::vector<std::string> argv = {"/bin/bash", QUILLON_STATION_SCRIPT, args[0], dir};
    argv.insert(argv.end(), args.begin() + 1, args.end());
    ProcessResult r =
        runProcess(argv, dir, {"TYSYNTH=" TYSYNTH_PATH, "MFSIMAGE=" MFSIMAGE_PATH, "QUILLOND=" QUILLOND_PATH}, 300);
    if (r.status == 0)
        return true;
    failure = "make-station.sh " + args[0] + " failed: " + r.out + r.err;
    return false;
}

bool Station::makeStreams(const std::vector<std::string> &streams)
{
    if (!script({"sources"}))
        return false;
    for (const std::string &stream : streams) {
        // "NAME AUDIO" becomes the arguments stream, NAME, AUDIO. Words are split at white space,
        // without any quoting.
        std::vector<std::string> args = words(stream);
        args.insert(args.begin(), "stream");
        if (!script(args))
            return false;
    }
    return true;
}

bool Station::makeHalves(const std::string &name, const std::string &first, const std::string &second)
{
    return script({"halves", name, first, second});
}

bool Station::makeImage(const std::string &objectsAndRecordings, int mediaSectors)
{
    if (!writeFile(path("lines.txt"), objectsAndRecordings)) {
        failure = "cannot write the image's lines";
        return false;
    }
    return script({"image", std::to_string(mediaSectors), path("lines.txt")});
}

bool Station::start()
{
    // Started here rather than by the script, so that a test holds its process id.
    server = startProcess(quillondCommand({"-n"}), dir, {"MFS_DEVICE=" + path("disk.img")}, path("server.log"));
    if (server <= 0 || !waitForListener(3565)) {
        failure = "quillond did not start: " + readFile(path("server.log"));
        return false;
    }
    return true;
}

bool Station::startApart()
{
    server = startInOwnNetns(quillondCommand({"-n"}), dir, {"MFS_DEVICE=" + path("disk.img")}, path("server.log"));
    if (server <= 0 || !waitForListenerIn(serverNetns(), 3565)) {
        failure = "quillond did not start in a namespace of its own: " + readFile(path("server.log"));
        return false;
    }
    return true;
}

void Station::stop()
{
    stopProcess(&server);
}

bool Station::startTwoRecordings()
{
    return script({"two"}) && start();
}

ProcessResult Station::cli(const std::vector<std::string> &args, const std::string &in) const
{
    std::vector<std::string> argv = {CLI_PATH, args[0], "-a", "127.0.0.1"};
    argv.insert(argv.end(), args.begin() + 1, args.end());
    return runProcess(argv, in.empty() ? dir : in);
}

} // namespace quillontest
