// quillon-cli list / get / parts / delete.
#include "net_commands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "child_process.h"
#include "cli_commands.h"
#include "common_options.h"
#include "connection.h"
#include "console_sink.h"
#include "demux_options.h"
#include "download.h"
#include "mux_job.h"
#include "server_address.h"
#include "show_list.h"
#include "show_record.h"

// A number macro as a string literal, for the usage texts.
#define QUILLON_TEXT_OF(x) #x
// Goes through a second macro so that the argument is expanded before # turns it into text; used
// directly, QUILLON_TEXT_OF would put the macro's name in the usage text, not its number.
#define QUILLON_TEXT(x) QUILLON_TEXT_OF(x)

const char kListUsage[] =
    "list [-a ADDRESS] [--timeout SECONDS]\n"
    "      List the recordings on the server, numbered from 1 in list order.\n"
    "      -a ADDRESS  the server's IPv4 address or host name (default " QUILLON_DEFAULT_SERVER_ADDRESS ")\n"
    "      --timeout SECONDS  give up when the server sends nothing for this long (default " QUILLON_TEXT(
        QUILLON_DEFAULT_REPLY_TIMEOUT_SECONDS) ");\n"
                                               "                 every network command takes it, before or after its "
                                               "other options\n";
const char kGetUsage[] =
    "get [-a ADDRESS] [-d FOLDER] [-m tystream|vsplit] [-v LEVEL] [-t] [-j CHUNKS] [-l CHUNKS] [--timeout SECONDS]\n"
    "    " QUILLON_MUX_SYNOPSIS " " QUILLON_POST_SYNOPSIS " NUMBER...\n"
    "      Download the recordings with these list numbers into FOLDER (default: here), stored\n"
    "      as .ty (tystream, the default) or split into .m2v and .m2a (vsplit); progress on\n"
    "      standard error. -v, -t, -j, -l, the --mux options (vsplit only) and --post as for\n"
    "      split.\n";
const char kPartsUsage[] =
    "parts [-a ADDRESS] [-d FOLDER] [-m tystream|vsplit] [-v LEVEL] [-t] [-j CHUNKS] [-l CHUNKS] [--timeout SECONDS]\n"
    "    " QUILLON_MUX_SYNOPSIS " " QUILLON_POST_SYNOPSIS " NUMBER [FSID...]\n"
    "      Download only the chosen stream parts of one recording, joined in the order given;\n"
    "      without FSIDs, show its parts.\n";
const char kDeleteUsage[] = "delete [-a ADDRESS] [--timeout SECONDS] NUMBER...\n"
                            "      Delete the recordings with these list numbers, then list what is left.\n";

namespace {

// The console as the main window: the address option is the address field, the numbers
// on the command line are the list selection, list lines go to standard output.
class ConsoleWindow : public WindowPort {
public:
    // Set before fetchList, which passes the window and no address of its own.
    std::string address;
    // List positions from 0, ascending and without repeats. Delete fills it; get and parts keep
    // their selection in a local vector.
    std::vector<int> selection;
    // Off, lines are counted but not shown. List turns it on before its fetch, delete only after,
    // so that delete prints just the lines added once it has started deleting.
    bool printList = false;

    void logText(const char *text) override { sink.logText(text); }
    void statusText(const char *text) override { sink.statusText(text); }
    std::string addressText() override { return address; }
    std::vector<int> selectedItems() override { return selection; }
    // The selection is fixed by the command line, so there is nothing to widen here.
    void selectAllItems() override {}
    // Restarts the numbering, so that a list filled a second time begins at 1 again.
    void clearList() override { lines = 0; }
    void addListLine(const char *line) override
    {
        ++lines;
        if (printList) {
            // Ends a progress line still open on standard error, which on a shared terminal would
            // run into the list line.
            sink.finishStatus();
            std::printf("%4d  %s\n", lines, line);
            std::fflush(stdout);
        }
    }
    void setListExtent(int) override {}
    void showWaitCursor() override {}
    void showArrowCursor() override {}

    // Public because finish and runPartsCommand end its progress line directly.
    ConsoleSink sink;

private:
    int lines = 0;
};

// What parseOptions read; the initial values stand for options not given. command points at
// argv[0], so it is valid as long as argv is.
struct NetOptions {
    const char *command = "";
    std::string address = kDefaultServerAddress;
    std::string folder = ".";
    DownloadMode mode = TyStream;
    // parseOptions admits 0 to 3 for level and 0 to 1073741824 for the other two, so the values
    // fit an int.
    int level = 0, jump = 0, limit = 0;
    bool makeTxt = false;
    CommonOptions common;
    std::vector<std::string> words; // what is left: numbers, then fsids for parts
};

// The shared options every network command takes; get and parts take --mux as well.
constexpr unsigned kNetSharedOptions = kOptionTimeout;

// Hides the shared function of the same name inside this namespace, so the call below needs its
// leading "::" to reach that one.
int usageError(const NetOptions &o, const std::string &message)
{
    return ::usageError(o.command, message);
}

// Parses the options this command takes; -1 on success, else the exit status.
int parseOptions(int argc, char **argv, bool downloads, NetOptions &o)
{
    o.command = argv[0];
    const long maxChunks = 1L << 30;
    for (int i = 1; i < argc; ++i) {
        int shared = takeCommonOption(o.command, argc, argv, &i,
                                      kNetSharedOptions | (downloads ? kOptionMux | kOptionPost : 0u), o.common);
        if (shared == 2)
            return 2;
        if (shared == 1)
            continue;
        std::string arg = argv[i];
        if (arg == "-h" || arg == "--help")
            return printUsage();
        bool takesValue =
            arg == "-a" || (downloads && (arg == "-d" || arg == "-m" || arg == "-v" || arg == "-j" || arg == "-l"));
        if (takesValue) {
            if (i + 1 >= argc)
                return usageError(o, "option " + arg + " needs a value");
            const char *value = argv[++i];
            long n = 0;
            if (arg == "-a") {
                o.address = value;
            } else if (arg == "-d") {
                o.folder = value;
            } else if (arg == "-m") {
                if (std::strcmp(value, "tystream") == 0)
                    o.mode = TyStream;
                else if (std::strcmp(value, "vsplit") == 0)
                    o.mode = VSplit;
                else
                    return usageError(o, std::string("the mode is tystream or vsplit, not '") + value + "'");
            } else if (arg == "-v") {
                if (!parseNumber(value, 0, 3, &n))
                    return usageError(o, std::string("the verbose level must be 0, 1, 2 or 3, not '") + value + "'");
                o.level = static_cast<int>(n);
            } else {
                if (!parseNumber(value, 0, maxChunks, &n))
                    return usageError(o, std::string("a chunk count must be a whole number of 0 or more, not '") +
                                             value + "'");
                (arg == "-j" ? o.jump : o.limit) = static_cast<int>(n);
            }
        } else if (downloads && arg == "-t") {
            o.makeTxt = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return usageError(o, "unknown option " + arg);
        } else {
            o.words.push_back(arg);
        }
    }
    if (finishMuxOptions(o.command, o.common) != 0)
        return 2;
    // A TyStream download is never split, so an encode asked for could not happen.
    if (o.common.encode.codec != kEncodeNone && o.mode != VSplit)
        return usageError(o, "--encode needs -m vsplit");
    if (o.common.timeoutSeconds > 0)
        replyTimeoutMs = o.common.timeoutSeconds * 1000;
    return -1;
}

// Small enough for the cast to int in selectionFrom; the real upper bound, the list's length, is
// known only after the fetch.
constexpr long kMaxListNumber = 1L << 30;

// A word that is no list number is a usage error, found before the server is asked anything.
int checkListNumbers(const NetOptions &o, const std::vector<std::string> &numbers)
{
    // The values are dropped: selectionFrom parses the words again once it knows how long the list
    // is.
    long n = 0;
    for (const std::string &word : numbers) {
        if (!parseNumber(word.c_str(), 1, kMaxListNumber, &n))
            return usageError(o, "'" + word + "' is not a list number");
    }
    // Here 0 means go on, unlike the -1 of parseOptions and fetchList.
    return 0;
}

// List numbers (from 1, checked by checkListNumbers) as a selection: list positions,
// ascending, each once.
int selectionFrom(const NetOptions &o, const std::vector<std::string> &numbers, int listed, std::vector<int> *out)
{
    for (const std::string &word : numbers) {
        long n = 0;
        // The result can be ignored because checkListNumbers has accepted the same words with the
        // same bounds.
        parseNumber(word.c_str(), 1, kMaxListNumber, &n);
        // With 3 recordings listed, 3 becomes position 2 and 4 is refused. A refusal leaves *out
        // partly filled, so callers stop on a status other than 0.
        if (n > listed) {
            std::fprintf(stderr, "quillon-cli %s: there is no recording %ld (the list has %d)\n", o.command, n, listed);
            return 1;
        }
        out->push_back(static_cast<int>(n - 1));
    }
    // unique drops only neighbours that are equal, so the sort must come first: "3 1 3" gives 2,
    // 0, 2, then 0, 2, 2, then 0, 2.
    std::sort(out->begin(), out->end());
    out->erase(std::unique(out->begin(), out->end()), out->end());
    return 0;
}

// A selection acts on its first kMaxSelectedShows recordings, as in the window. Past that,
// standard error says so (`done`: what is done to the first ones) and the run fails, for the
// rest is left undone. True when the selection was cut.
bool cutSelection(const NetOptions &o, const char *done, std::vector<int> *selected)
{
    // Counts after repeats are gone, so a number typed twice does not use up two places.
    if (selected->size() <= static_cast<size_t>(kMaxSelectedShows))
        return false;
    std::fprintf(stderr, "quillon-cli %s: only the first %d of the recordings are %s\n", o.command, kMaxSelectedShows,
                 done);
    // The positions are ascending, so the ones dropped are those furthest down the list.
    selected->resize(kMaxSelectedShows);
    return true;
}

// Fetches the list as Refresh does; -1 on success, else the exit status.
// 1 when the list could not be read, -1 when it came; *cut says whether the client's limit
// cut it (get and delete work on the recordings it kept, a listing that was cut fails).
int fetchList(ConsoleWindow &window, ShowTable &table, bool *cut = nullptr)
{
    sendLog(&window, "Reading list from the server...\r\n");
    bool wasCut = false;
    if (fetchShowList(window, table, &wasCut) != 0)
        return 1;
    if (cut != nullptr)
        *cut = wasCut;
    return -1;
}

// The job splits with the settings in split, which the caller keeps while it runs.
DownloadJob jobFor(const NetOptions &o, DemuxOptions &split, ConsoleWindow &window)
{
    DownloadJob job;
    job.sink = &window;
    job.mode = o.mode;
    job.address = o.address;
    job.downloadFolder = o.folder;
    // The window adds its backslash; here the platform's separator does the same. A '/'
    // ends a folder on either platform.
    const std::string &folder = job.downloadFolder;
    if (folder.empty() || (folder.back() != kFolderSeparator && folder.back() != '/'))
        job.downloadFolder += kFolderSeparator;
    split.verboseLevel = o.level;
    split.makeTxtFiles = o.makeTxt;
    split.initialJump = o.jump;
    split.lengthLimit = o.limit;
    job.demuxOptions = &split;
    job.post = &o.common.post;
    return job;
}

// Every return after socketLayerStart goes through here, so that start and stop stay paired. The
// status is worked out before the call, so work done in the argument still has the socket layer.
int finish(ConsoleWindow &window, int status)
{
    window.sink.finishStatus();
    std::fflush(stdout);
    socketLayerStop();
    return status;
}

} // namespace

int runListCommand(int argc, char **argv)
{
    NetOptions o;
    int status = parseOptions(argc, argv, false, o);
    if (status >= 0)
        return status;
    if (!o.words.empty())
        return usageError(o, "list takes no arguments");
    socketLayerStart();
    ConsoleWindow window;
    window.address = o.address;
    window.printList = true;
    ShowTable table;
    bool cut = false;
    status = fetchList(window, table, &cut);
    return finish(window, status >= 0 ? status : (cut ? 1 : 0));
}

int runGetCommand(int argc, char **argv)
{
    NetOptions o;
    int status = parseOptions(argc, argv, true, o);
    if (status >= 0)
        return status;
    if (o.words.empty())
        return usageError(o, "give the list numbers of the recordings to download");
    if ((status = checkListNumbers(o, o.words)) != 0)
        return status;
    socketLayerStart();
    ConsoleWindow window;
    window.address = o.address;
    ShowTable table;
    if ((status = fetchList(window, table)) >= 0)
        return finish(window, status);
    std::vector<int> selected;
    if ((status = selectionFrom(o, o.words, table.count(), &selected)) != 0)
        return finish(window, status);
    const bool cut = cutSelection(o, "downloaded", &selected);
    DemuxOptions split;
    DownloadJob job = jobFor(o, split, window);
    MuxSession mux = muxSessionFor(o.common);
    job.mux = &mux;
    int failures = 0;
    for (int index : selected) {
        if (downloadRecording(table.records[static_cast<size_t>(index)], job) != 0)
            ++failures;
    }
    return finish(window, failures == 0 && !cut ? 0 : 1);
}

int runPartsCommand(int argc, char **argv)
{
    NetOptions o;
    int status = parseOptions(argc, argv, true, o);
    if (status >= 0)
        return status;
    if (o.words.empty())
        return usageError(o, "give the list number of one recording, then the fsids of its parts");
    if ((status = checkListNumbers(o, {o.words[0]})) != 0)
        return status;
    socketLayerStart();
    ConsoleWindow window;
    window.address = o.address;
    ShowTable table;
    if ((status = fetchList(window, table)) >= 0)
        return finish(window, status);
    std::vector<int> selected;
    if ((status = selectionFrom(o, {o.words[0]}, table.count(), &selected)) != 0)
        return finish(window, status);
    const ShowRecord &record = table.records[static_cast<size_t>(selected[0])];
    std::vector<std::string> parts = splitFsidList(record.tyStream.value_or(""));
    if (o.words.size() == 1) {
        window.sink.finishStatus();
        std::printf("Parts of '%s':\n", displayName(record).c_str());
        for (const std::string &part : parts)
            std::printf("  %s\n", part.c_str());
        return finish(window, 0);
    }
    // Only parts of this recording, as the parts dialog offers them; in the order given.
    std::string chosen;
    for (size_t i = 1; i < o.words.size(); ++i) {
        if (std::find(parts.begin(), parts.end(), o.words[i]) == parts.end()) {
            std::fprintf(stderr, "quillon-cli parts: '%s' is not a part of recording %s\n", o.words[i].c_str(),
                         o.words[0].c_str());
            return finish(window, 1);
        }
        chosen += (chosen.empty() ? "" : "/") + o.words[i];
    }
    DemuxOptions split;
    DownloadJob job = jobFor(o, split, window);
    job.fsidList = chosen;
    MuxSession mux = muxSessionFor(o.common);
    job.mux = &mux;
    return finish(window, downloadRecording(record, job) == 0 ? 0 : 1);
}

int runDeleteCommand(int argc, char **argv)
{
    NetOptions o;
    int status = parseOptions(argc, argv, false, o);
    if (status >= 0)
        return status;
    if (o.words.empty())
        return usageError(o, "give the list numbers of the recordings to delete");
    if ((status = checkListNumbers(o, o.words)) != 0)
        return status;
    socketLayerStart();
    ConsoleWindow window;
    window.address = o.address;
    ShowTable table;
    if ((status = fetchList(window, table)) >= 0)
        return finish(window, status);
    // Goes into the window because deleteShows is given only the window and the table;
    // selectedItems hands it on.
    if ((status = selectionFrom(o, o.words, table.count(), &window.selection)) != 0)
        return finish(window, status);
    const bool cut = cutSelection(o, "deleted", &window.selection);
    // Turned on after the first fetch, so the list as it was before the deletes is not printed.
    window.printList = true;
    return finish(window, deleteShows(window, table) == 0 && !cut ? 0 : 1);
}
