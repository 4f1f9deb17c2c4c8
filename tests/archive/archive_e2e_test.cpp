// quillon-cli sync (and get) against the real quillond on an image from our builder, with
// the fault proxy between them: cuts inside chunks, an old server, a kill in the middle of
// a download, files that are not ours, a damaged index, a second sync, a recording that
// never comes whole, a full disk, and the local split. Each case starts from an empty
// folder; the server is the native quillond, or the build that QUILLOND_UNDER_TEST names
// run by QUILLOND_EMULATOR (the box's, under qemu-ppc).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/fault_proxy.h"
#include "support/files.h"
#include "support/netns.h"
#include "support/process.h"
#include "support/station.h"
#include "support/text.h"
#include "support/wait.h"

namespace fs = std::filesystem;
using namespace quillontest;

namespace {

constexpr size_t kChunk = 131072;
// Never reached: a stream reply that is not cut.
const std::string kNoCut = "1000000000";

struct Recording {
    const char *fsid;   // the listing's FSID
    const char *fsids;  // its stream list
    const char *title;  // its file is TITLE.ty
    size_t chunks;      // 0: the tysynth stream split.ty
    const char *listed; // "base" (listed from the start) or "new" (only in the full catalog)
};

// Random bytes in whole chunks for the plain recordings (their bytes are what is checked);
// a real ty stream for the split.
const Recording kRecordings[] = {
    {"9001", "1001", "Alpha", 12, "base"},        {"9002", "1002", "Bravo", 9, "base"},
    {"9003", "2001/2002", "Charlie", 10, "base"}, // two parts: 4 and 6 chunks
    {"9004", "3001", "Split", 0, "base"},         {"9005", "4001", "Newcomer", 5, "new"},
};

std::string randomBytes(size_t length, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string out(length, '\0');
    for (char &c : out)
        c = static_cast<char>(rng() & 0xFF);
    return out;
}

class Archive;

// One case of the table: a few steps against the proxy, then what must hold.
struct Case {
    const char *name;
    void (Archive::*run)();
};

class Archive : public ::testing::TestWithParam<Case> {
protected:
    static Station *station;
    static std::string catalogHead; // the header lines
    static std::vector<std::string> catalogLines;

    static void SetUpTestSuite()
    {
        if (!inOwnNetns())
            return;
        station = new Station();
        if (!station->makeStreams({"split.ty a.mp2 --loops 3"}))
            return;
        std::string lines;
        unsigned seed = 1;
        for (const Recording &r : kRecordings) {
            std::vector<std::string> parts;
            std::stringstream list(r.fsids);
            for (std::string part; std::getline(list, part, '/');)
                parts.push_back(part);
            std::string whole =
                r.chunks == 0 ? readFile(station->path("split.ty")) : randomBytes(r.chunks * kChunk, seed++);
            writeFile(station->path(std::string(r.title) + ".orig"), whole);
            size_t at = 0;
            for (size_t i = 0; i < parts.size(); ++i) {
                size_t length = i + 1 == parts.size() ? whole.size() - at : 4 * kChunk;
                std::string file = std::string(r.title) + "-" + parts[i] + ".bin";
                writeFile(station->path(file), whole.substr(at, length));
                at += length;
                lines += "object " + parts[i] + " file=" + file + "\n";
            }
        }
        for (const Recording &r : kRecordings)
            lines += std::string("recording parts=") + r.fsids + " FSID=" + r.fsid + " Title=" + r.title +
                     " Description=\"The " + r.title + " show\" Date=12/07 Day=Sun\n";
        if (!station->makeImage(lines))
            return;
        std::istringstream catalog(readFile(station->path("NowShowing.catalog")));
        for (std::string line; std::getline(catalog, line);) {
            if (line.empty() || line[0] == '#')
                catalogHead += line + "\n";
            else
                catalogLines.push_back(line);
        }
        station->server = startInOwnNetns(quillondCommand({"-n"}), station->dir,
                                          {"MFS_DEVICE=" + station->path("disk.img")}, station->path("server.log"));
        if (station->server <= 0 || !waitForListenerIn(station->serverNetns(), 3565))
            station->failure = "quillond did not start: " + readFile(station->path("server.log"));
    }
    static void TearDownTestSuite()
    {
        delete station;
        station = nullptr;
    }

    void SetUp() override
    {
        if (!inOwnNetns())
            GTEST_SKIP() << "run through tests/netns-run.sh";
        ASSERT_NE(station, nullptr);
        ASSERT_TRUE(station->failure.empty()) << station->failure;
        ASSERT_EQ(catalogLines.size(), std::size(kRecordings));
        listOnly("base");
        folder = station->path(std::string("out-") + GetParam().name);
        fs::create_directories(folder);
    }
    void TearDown() override { proxy.stop(); }

    // The catalog lists the recordings of this kind ("base"), or all of them ("").
    static void listOnly(const std::string &kind)
    {
        std::string text = catalogHead;
        for (size_t i = 0; i < catalogLines.size(); ++i) {
            if (kind.empty() || kRecordings[i].listed == kind)
                text += catalogLines[i] + "\n";
        }
        writeFile(station->path("NowShowing.catalog"), text);
    }

    void startProxy(const std::vector<std::string> &options)
    {
        proxy.stop();
        ASSERT_TRUE(proxy.start(station->serverNetns(), options, folder + ".proxy" + std::to_string(++proxies)))
            << proxy.failure;
    }
    ProcessResult cli(const std::vector<std::string> &args, int timeoutSeconds = 120)
    {
        std::vector<std::string> argv = {CLI_PATH, args[0], "-a", "127.0.0.1", "-d", folder, "--timeout", "5"};
        argv.insert(argv.end(), args.begin() + 1, args.end());
        return runProcess(argv, station->dir, {}, timeoutSeconds);
    }
    std::string file(const std::string &name) const { return folder + "/" + name; }
    static std::string original(const Recording &r) { return readFile(station->path(std::string(r.title) + ".orig")); }

    // Every base recording is in the folder, byte for byte, with its metadata and index line.
    void expectArchived(const std::string &kind = "base", bool partsGone = true)
    {
        std::string index = readFile(file("quillon-archive.tsv"));
        for (const Recording &r : kRecordings) {
            if (!kind.empty() && r.listed != kind)
                continue;
            std::string ty = std::string(r.title) + ".ty";
            EXPECT_TRUE(readFile(file(ty)) == original(r)) << ty;
            EXPECT_EQ(readFile(file(ty + ".txt")), std::string("title : ") + r.title + "\ndescription : The " +
                                                       r.title + " show\ndate : 12/07\nday : Sun\n");
            std::string line =
                std::string(r.fsid) + "\t" + r.fsids + "\t" + ty + "\t" + std::to_string(original(r).size()) + "\t";
            EXPECT_NE(index.find("\n" + line), std::string::npos) << line << "\n" << index;
            if (partsGone) {
                EXPECT_FALSE(fs::exists(file(ty + ".part")));
            }
        }
    }
    // The stream requests that went through the proxy, in order.
    std::vector<FaultProxy::Connection> streams() const
    {
        std::vector<FaultProxy::Connection> out;
        for (const FaultProxy::Connection &c : proxy.connections()) {
            if (c.request.compare(0, 8, "TYSTREAM") == 0 || c.request.compare(0, 8, "TYRESUME") == 0)
                out.push_back(c);
        }
        return out;
    }
    static size_t baseBytes()
    {
        size_t total = 0;
        for (const Recording &r : kRecordings) {
            if (std::string(r.listed) == "base")
                total += original(r).size();
        }
        return total;
    }

    std::string folder;
    FaultProxy proxy;
    int proxies = 0;

public:
    void CutsInsideChunksResumeToExactFilesAndARerunAsksForNoStream();
    void AnOldServerSendsWholeStreamsAndTheFilesAreStillExact();
    void AStreamClosedOnAChunkBoundaryGoesOnFromThere();
    void AnEndNobodyConfirmsLeavesThePartForTheNextSync();
    void AKilledSyncIsResumedByTheNextOne();
    void APartThatIsNotOursIsLeftUntouched();
    void ADamagedIndexStopsTheRunBeforeAnythingIsAsked();
    void ASecondSyncOnTheFolderEndsAtOnce();
    void ARecordingThatNeverComesWholeFailsAndTheRestAreArchived();
    void AFullDiskStopsTheRun();
    void GetAfterACutThenGetAgainResumes();
    void SyncSplitGivesWhatALocalSplitOfTheArchivedTyGives();
    void SyncMuxMkvTagsThePlayableFile();
    void SyncEncodeMakesATaggedMp4AndDropEsKeepsOnlyItAndTheTy();
    void UsageErrorsAskNothing();
    void ACutListIsArchivedAsFarAsItGoesAndTheRunFails();
};

Station *Archive::station = nullptr;
std::string Archive::catalogHead;
std::vector<std::string> Archive::catalogLines;

void Archive::CutsInsideChunksResumeToExactFilesAndARerunAsksForNoStream()
{
    // Alpha's first reply and Bravo's are cut inside a chunk, with a reset (the 2nd and 3rd
    // stream replies are Alpha's resume and the question whether its stream ends there).
    startProxy({"--cut", "300000," + kNoCut + "," + kNoCut + ",700000"});
    ProcessResult r = cli({"sync"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    expectArchived();
    size_t sent = 0;
    int resumes = 0;
    int markers = 0;
    for (const FaultProxy::Connection &c : streams()) {
        sent += c.replyBytes;
        markers += c.request.compare(0, 8, "TYRESUME") == 0;
        // A resume that brought stream bytes, not only the marker of the end.
        resumes += c.request.compare(0, 8, "TYRESUME") == 0 && c.replyBytes > 30;
    }
    EXPECT_EQ(resumes, 2) << r.out;
    // What was cut is sent again only from its last whole chunk: at most a chunk per cut,
    // besides the markers.
    EXPECT_LE(sent, baseBytes() + 2 * kChunk + 30 * markers);
    EXPECT_NE(r.out.find("Sync: 4 listed, 4 archived now, 0 already archived, 0 failed.\r\n"), std::string::npos)
        << r.out;

    startProxy({});
    r = cli({"sync"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(streams().empty());
    EXPECT_NE(r.out.find("Already archived: 'Alpha' as 'Alpha.ty'.\r\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Sync: 4 listed, 0 archived now, 4 already archived, 0 failed.\r\n"), std::string::npos);

    // A new recording in the list: only it is fetched.
    listOnly("");
    r = cli({"sync"});
    EXPECT_EQ(r.status, 0) << r.out;
    std::vector<FaultProxy::Connection> fetched = streams();
    ASSERT_EQ(fetched.size(), 2u);
    EXPECT_EQ(fetched[0].request, "TYSTREAM 4001");
    EXPECT_EQ(fetched[1].request, "TYRESUME 655360 4001");
    expectArchived("");
}

void Archive::AnOldServerSendsWholeStreamsAndTheFilesAreStillExact()
{
    startProxy({"--old-server", "--cut", "300000"});
    ProcessResult r = cli({"sync"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    expectArchived();
    std::vector<FaultProxy::Connection> s = streams();
    ASSERT_GE(s.size(), 3u);
    EXPECT_EQ(s[0].request, "TYSTREAM 1001");
    EXPECT_EQ(s[0].how, "cut");
    EXPECT_EQ(s[1].request.compare(0, 9, "TYRESUME "), 0);
    EXPECT_EQ(s[1].how, "refused");
    EXPECT_EQ(s[2].request, "TYSTREAM 1001");
    EXPECT_EQ(countOf(r.out, "\tThe server cannot continue a download; it is fetched again from the beginning.\r\n"),
              1u);
    // A fresh stream is followed by the question whether it ends there, which this server
    // closes unanswered: the close is the end, as before, and nothing more is said.
    ASSERT_GE(s.size(), 5u);
    EXPECT_EQ(s[3].request, "TYSTREAM 1002");
    EXPECT_EQ(s[4].request, "TYRESUME " + std::to_string(original(kRecordings[1]).size()) + " 1002");
    EXPECT_EQ(s[4].how, "refused");
    EXPECT_EQ(r.out.find("confirm the end"), std::string::npos) << r.out;
}

void Archive::AStreamClosedOnAChunkBoundaryGoesOnFromThere()
{
    // Alpha's stream ends in order after two chunks, as a server killed there ends it.
    startProxy({"--cut", "262144:close"});
    ProcessResult r = cli({"sync"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    expectArchived();
    std::vector<FaultProxy::Connection> s = streams();
    ASSERT_GE(s.size(), 3u);
    EXPECT_EQ(s[0].request, "TYSTREAM 1001");
    EXPECT_EQ(s[0].how, "closed");
    // Asked whether it ends there, the server sends the rest; then its end is confirmed.
    const size_t whole = original(kRecordings[0]).size();
    EXPECT_EQ(s[1].request, "TYRESUME 262144 1001");
    EXPECT_EQ(s[1].replyBytes, 30 + whole - 262144);
    EXPECT_EQ(s[2].request, "TYRESUME " + std::to_string(whole) + " 1001");
    EXPECT_EQ(s[2].replyBytes, 30u);
    EXPECT_EQ(countOf(r.out, "\tThe stream broke off at byte 262144; it goes on from there.\r\n"), 1u) << r.out;
}

void Archive::AnEndNobodyConfirmsLeavesThePartForTheNextSync()
{
    // The close after two chunks, and the question whether that is the end meets a reset:
    // the .part is no recording, and is not indexed.
    startProxy({"--cut", "262144:close,0"});
    ProcessResult r = cli({"get", "1"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_FALSE(fs::exists(file("Alpha.ty")));
    EXPECT_TRUE(readFile(file("Alpha.ty.part")) == original(kRecordings[0]).substr(0, 2 * kChunk));
    EXPECT_NE(r.out.find("ERROR: The server did not confirm the end of the stream; the download stops here.\r\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\tA later Get of this recording continues from there.\r\n"), std::string::npos) << r.out;

    startProxy({});
    r = cli({"sync"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    expectArchived();
    std::vector<FaultProxy::Connection> s = streams();
    ASSERT_GE(s.size(), 2u);
    EXPECT_EQ(s[0].request, "TYRESUME 262144 1001");
    EXPECT_EQ(s[0].replyBytes, 30 + original(kRecordings[0]).size() - 2 * kChunk);
}

void Archive::AKilledSyncIsResumedByTheNextOne()
{
    startProxy({"--throttle", "400000"});
    pid_t sync =
        startProcess({CLI_PATH, "sync", "-a", "127.0.0.1", "-d", folder}, station->dir, {}, folder + ".killed.log");
    ASSERT_GT(sync, 0);
    ASSERT_TRUE(waitUntil(
        [&] {
            std::error_code e;
            return fs::file_size(file("Alpha.ty.part"), e) >= 3 * kChunk && !e;
        },
        20000));
    ::kill(sync, SIGKILL);
    waitProcess(sync, 10);
    EXPECT_FALSE(fs::exists(file("Alpha.ty")));
    size_t kept = fs::file_size(file("Alpha.ty.part")) / kChunk * kChunk;

    startProxy({});
    ProcessResult r = cli({"sync"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    expectArchived();
    std::vector<FaultProxy::Connection> s = streams();
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(s[0].request, "TYRESUME " + std::to_string(kept) + " 1001");
}

void Archive::APartThatIsNotOursIsLeftUntouched()
{
    writeFile(file("Alpha.ty.part"), "someone else's");
    startProxy({});
    ProcessResult r = cli({"sync"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    expectArchived("base", false);
    EXPECT_EQ(readFile(file("Alpha.ty.part")), "someone else's");
    EXPECT_FALSE(fs::exists(file("Alpha.ty.part.info")));
}

void Archive::ADamagedIndexStopsTheRunBeforeAnythingIsAsked()
{
    const std::string damaged =
        "fsid\tfsids\tfile\tbytes\tarchived\n9001\t1001\tAlpha.ty\tlots\t2027-01-01T00:00:00Z\n";
    writeFile(file("quillon-archive.tsv"), damaged);
    startProxy({});
    ProcessResult r = cli({"sync"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("ERROR: The archive index '" + file("quillon-archive.tsv") + "' is damaged at line 2.\r\n"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(proxy.connections().empty());
    EXPECT_EQ(readFile(file("quillon-archive.tsv")), damaged);
    for (const auto &entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "quillon-archive.tsv" || name == "quillon-archive.lock") << name;
    }
}

void Archive::ASecondSyncOnTheFolderEndsAtOnce()
{
    startProxy({"--throttle", "400000"});
    pid_t first =
        startProcess({CLI_PATH, "sync", "-a", "127.0.0.1", "-d", folder}, station->dir, {}, folder + ".first.log");
    ASSERT_GT(first, 0);
    ASSERT_TRUE(waitUntil([&] { return fs::exists(file("Alpha.ty.part")); }, 20000));
    ProcessResult second = cli({"sync"}, 20);
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.out.find("ERROR: Another sync is running on '" + folder + "'.\r\n"), std::string::npos)
        << second.out;
    // The second asked nothing: the one listing and one stream are the first's.
    EXPECT_LE(proxy.connections().size(), 1u);
    ::kill(first, SIGKILL);
    waitProcess(first, 10);
    // The lock died with its holder.
    startProxy({});
    ProcessResult r = cli({"sync"});
    EXPECT_EQ(r.status, 0) << r.out;
    expectArchived();
}

void Archive::ARecordingThatNeverComesWholeFailsAndTheRestAreArchived()
{
    // Bravo's both tries are cut; each try resumes.
    startProxy({"--cut", kNoCut + "," + kNoCut + ",200000,400000"});
    ProcessResult r = cli({"sync", "--retries", "2"}, 60);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("FAILED: 'Bravo': the server did not send it whole in 2 tries.\r\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Sync: 4 listed, 3 archived now, 0 already archived, 1 failed.\r\n"), std::string::npos);
    EXPECT_TRUE(readFile(file("Charlie.ty")) == original(kRecordings[2]));
    EXPECT_FALSE(fs::exists(file("Bravo.ty")));
    std::string part = readFile(file("Bravo.ty.part"));
    EXPECT_EQ(part.size() % kChunk, 0u);
    EXPECT_TRUE(part == original(kRecordings[1]).substr(0, part.size()));
    EXPECT_EQ(readFile(file("quillon-archive.tsv")).find("\t1002\t"), std::string::npos);

    // The next sync fetches only Bravo, from where its .part ends.
    startProxy({});
    r = cli({"sync"});
    EXPECT_EQ(r.status, 0) << r.out;
    expectArchived();
    ASSERT_EQ(streams().size(), 2u);
    EXPECT_EQ(streams()[0].request, "TYRESUME " + std::to_string(part.size()) + " 1002");
}

void Archive::AFullDiskStopsTheRun()
{
    if (::mount("quillon-small", folder.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    startProxy({});
    ProcessResult r = cli({"sync"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("No space left on device"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("FAILED: 'Alpha': its files could not be written; the sync stops here.\r\n"),
              std::string::npos)
        << r.out;
    // Nothing after it was asked for.
    std::vector<FaultProxy::Connection> s = streams();
    ASSERT_EQ(s.size(), 1u);
    std::string part = readFile(file("Alpha.ty.part"));
    EXPECT_EQ(part.size() % kChunk, 0u);
    EXPECT_TRUE(part == original(kRecordings[0]).substr(0, part.size()));
    EXPECT_FALSE(fs::exists(file("Alpha.ty")));
    ::umount(folder.c_str());
}

void Archive::GetAfterACutThenGetAgainResumes()
{
    startProxy({"--cut", "500000"});
    ProcessResult r = cli({"get", "1"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_FALSE(fs::exists(file("Alpha.ty")));
    size_t kept = fs::file_size(file("Alpha.ty.part"));
    EXPECT_EQ(kept % kChunk, 0u);
    EXPECT_NE(r.out.find("\tA later Get of this recording continues from there.\r\n"), std::string::npos) << r.out;
    r = cli({"get", "1"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(readFile(file("Alpha.ty")) == original(kRecordings[0]));
    std::vector<FaultProxy::Connection> s = streams();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[1].request, "TYRESUME " + std::to_string(kept) + " 1001");
    EXPECT_EQ(s[1].replyBytes, 30 + original(kRecordings[0]).size() - kept);
}

void Archive::SyncSplitGivesWhatALocalSplitOfTheArchivedTyGives()
{
    listOnly("");
    // Only the real ty stream: the others are not ty chunks at all.
    std::string text = catalogHead + catalogLines[3] + "\n";
    writeFile(station->path("NowShowing.catalog"), text);
    startProxy({});
    ProcessResult r = cli({"sync", "--split", "-t"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(readFile(file("Split.ty")) == original(kRecordings[3]));
    std::string local = station->path("local-split");
    fs::create_directories(local);
    fs::copy_file(file("Split.ty"), local + "/Split.ty");
    ProcessResult split = runProcess({CLI_PATH, "split", "-t", local + "/Split.ty"}, local);
    ASSERT_EQ(split.status, 0) << split.out;
    EXPECT_TRUE(readFile(file("Split.m2v")) == readFile(local + "/Split.ty.m2v"));
    EXPECT_TRUE(readFile(file("Split.m2a")) == readFile(local + "/Split.ty.m2a"));
    EXPECT_GT(fs::file_size(file("Split.m2v")), 0u);
    EXPECT_TRUE(fs::exists(file("Split.txt")));
    // The metadata keeps its own name beside the .ty.
    EXPECT_EQ(readFile(file("Split.ty.txt")).compare(0, 14, "title : Split\n"), 0);
}

void Archive::SyncMuxMkvTagsThePlayableFile()
{
    writeFile(station->path("NowShowing.catalog"), catalogHead + catalogLines[3] + "\n");
    startProxy({});
    ProcessResult r = cli({"sync", "--mux", "mkv"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_TRUE(fs::exists(file("Split.mkv"))) << r.out;
    ProcessResult probe = runProcess({"ffprobe", "-v", "error", "-show_entries", "format_tags=title,description", "-of",
                                      "default=noprint_wrappers=1", file("Split.mkv")});
    EXPECT_NE(probe.out.find("TAG:title=Split\n"), std::string::npos) << probe.out << probe.err;
    EXPECT_NE(probe.out.find("TAG:DESCRIPTION=The Split show\n"), std::string::npos) << probe.out;
}

void Archive::SyncEncodeMakesATaggedMp4AndDropEsKeepsOnlyItAndTheTy()
{
    writeFile(station->path("NowShowing.catalog"), catalogHead + catalogLines[3] + "\n");
    startProxy({});
    ProcessResult r = cli({"sync", "--encode", "h264", "--preset", "ultrafast", "--drop-es"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Encoded into '" + file("Split.mp4") + "' (h264, offset "), std::string::npos) << r.out;
    EXPECT_TRUE(readFile(file("Split.ty")) == original(kRecordings[3])) << "the archive itself stays";
    EXPECT_FALSE(fs::exists(file("Split.m2v")));
    EXPECT_FALSE(fs::exists(file("Split.m2a")));
    ProcessResult probe =
        runProcess({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name:format_tags=title,description,date",
                    "-of", "default=noprint_wrappers=1", "file:" + file("Split.mp4")});
    EXPECT_EQ(probe.out, "codec_name=h264\ncodec_name=aac\nTAG:title=Split\nTAG:date=12/07\n"
                         "TAG:description=The Split show\n")
        << probe.err;
}

void Archive::UsageErrorsAskNothing()
{
    startProxy({});
    const std::vector<std::vector<std::string>> wrong = {{"sync", "--retries", "0"},
                                                         {"sync", "--retries", "x"},
                                                         {"sync", "7"},
                                                         {"sync", "-m", "vsplit"},
                                                         {"sync", "--mux", "avi"},
                                                         {"sync", "--encode", "h264", "--mux", "mpg"},
                                                         {"sync", "--encode", "h264", "--crf", "99"}};
    for (const std::vector<std::string> &args : wrong) {
        ProcessResult r = cli(args);
        EXPECT_EQ(r.status, 2) << args.back();
        EXPECT_NE(r.err.find("; see quillon-cli help\n"), std::string::npos) << r.err;
    }
    EXPECT_TRUE(proxy.connections().empty());
    EXPECT_TRUE(fs::is_empty(folder));
    // A folder that is not there is not made: a typing error starts no new archive.
    ProcessResult r = runProcess({CLI_PATH, "sync", "-a", "127.0.0.1", "-d", folder + "/missing"}, station->dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("ERROR: The archive folder '" + folder + "/missing' does not exist.\r\n"), std::string::npos)
        << r.out;
    EXPECT_FALSE(fs::exists(folder + "/missing"));
}

void Archive::ACutListIsArchivedAsFarAsItGoesAndTheRunFails()
{
    // The four base recordings, then fillers the index already holds up to the client's
    // limit of 4096, then Newcomer: the list is cut before it.
    constexpr int kLimit = 4096;
    const int fillers = kLimit - 4;
    std::string catalog = catalogHead;
    std::string index = "fsid\tfsids\tfile\tbytes\tarchived\n";
    for (size_t i = 0; i < catalogLines.size(); ++i) {
        if (std::string(kRecordings[i].listed) == "base")
            catalog += catalogLines[i] + "\n";
    }
    for (int i = 0; i < fillers; ++i) {
        std::string fsid = std::to_string(20000 + i), fsids = std::to_string(60000 + i);
        catalog += fsid + "\tFiller " + std::to_string(i) + "\t\t\t12/07\tSun\t1\t" + fsids + "\n";
        index += fsid + "\t" + fsids + "\tFiller " + std::to_string(i) + ".ty\t131072\t2027-01-01T00:00:00Z\n";
    }
    catalog += catalogLines[4] + "\n"; // Newcomer, the first that the cut leaves out
    writeFile(station->path("NowShowing.catalog"), catalog);
    writeFile(file("quillon-archive.tsv"), index);
    startProxy({});
    ProcessResult r = cli({"sync"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(countOf(r.out, "WARNING: The list holds more than 4096 recordings; the rest are not shown.\r\n"), 1u);
    EXPECT_NE(r.out.find("\r\nSync: 4096 listed, 4 archived now, 4092 already archived, 0 failed; the list was cut, "
                         "and the recordings after it were not seen.\r\n"),
              std::string::npos)
        << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
    // What the list showed is archived whole; what it left out was never asked for.
    expectArchived();
    for (const FaultProxy::Connection &c : streams())
        EXPECT_EQ(c.request.find("4001"), std::string::npos) << c.request;
    EXPECT_FALSE(fs::exists(file("Newcomer.ty")));
    EXPECT_EQ(readFile(file("quillon-archive.tsv")).find("\t4001\t"), std::string::npos);
}

const Case kCases[] = {
    {"CutsInsideChunksResumeToExactFilesAndARerunAsksForNoStream",
     &Archive::CutsInsideChunksResumeToExactFilesAndARerunAsksForNoStream},
    {"AnOldServerSendsWholeStreamsAndTheFilesAreStillExact",
     &Archive::AnOldServerSendsWholeStreamsAndTheFilesAreStillExact},
    {"AStreamClosedOnAChunkBoundaryGoesOnFromThere", &Archive::AStreamClosedOnAChunkBoundaryGoesOnFromThere},
    {"AnEndNobodyConfirmsLeavesThePartForTheNextSync", &Archive::AnEndNobodyConfirmsLeavesThePartForTheNextSync},
    {"AKilledSyncIsResumedByTheNextOne", &Archive::AKilledSyncIsResumedByTheNextOne},
    {"APartThatIsNotOursIsLeftUntouched", &Archive::APartThatIsNotOursIsLeftUntouched},
    {"ADamagedIndexStopsTheRunBeforeAnythingIsAsked", &Archive::ADamagedIndexStopsTheRunBeforeAnythingIsAsked},
    {"ASecondSyncOnTheFolderEndsAtOnce", &Archive::ASecondSyncOnTheFolderEndsAtOnce},
    {"ARecordingThatNeverComesWholeFailsAndTheRestAreArchived",
     &Archive::ARecordingThatNeverComesWholeFailsAndTheRestAreArchived},
    {"AFullDiskStopsTheRun", &Archive::AFullDiskStopsTheRun},
    {"GetAfterACutThenGetAgainResumes", &Archive::GetAfterACutThenGetAgainResumes},
    {"SyncSplitGivesWhatALocalSplitOfTheArchivedTyGives", &Archive::SyncSplitGivesWhatALocalSplitOfTheArchivedTyGives},
    {"SyncMuxMkvTagsThePlayableFile", &Archive::SyncMuxMkvTagsThePlayableFile},
    {"SyncEncodeMakesATaggedMp4AndDropEsKeepsOnlyItAndTheTy",
     &Archive::SyncEncodeMakesATaggedMp4AndDropEsKeepsOnlyItAndTheTy},
    {"UsageErrorsAskNothing", &Archive::UsageErrorsAskNothing},
    {"ACutListIsArchivedAsFarAsItGoesAndTheRunFails", &Archive::ACutListIsArchivedAsFarAsItGoesAndTheRunFails},
};

TEST_P(Archive, Case)
{
    (this->*GetParam().run)();
}

INSTANTIATE_TEST_SUITE_P(Sync, Archive, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &param) { return std::string(param.param.name); });

} // namespace
