// Real children: what they are given arrives as it was, both their outputs come back in one
// stream, their status is theirs, a kill from another thread ends one at once, and a silent
// or lingering one is noticed within the time given.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"

namespace {

// Far longer than any of these children takes to write or to end.
constexpr int kPatienceMs = 20000;

struct ChildRun {
    bool started = false;
    std::string output;
    int status = -100;
};

ChildRun run(const std::vector<std::string> &argv)
{
    ChildRun r;
    ChildProcess *child = childStart(argv);
    if (child == nullptr)
        return r;
    r.started = true;
    char buffer[7]; // small on purpose: output arrives in many reads
    long n;
    while ((n = childRead(child, buffer, sizeof buffer, kPatienceMs)) > 0)
        r.output.append(buffer, static_cast<size_t>(n));
    r.status = childFinish(child);
    return r;
}

TEST(ChildProcess, ArgumentsArriveAsTheyStandWithNoShellInBetween)
{
    const std::vector<std::string> tricky = {
        "-name starting with a dash", "it's \"quoted\"", "$(echo no); rm -rf x", "*", "back\\slash", "", "two\nlines"};
    std::vector<std::string> argv = {"/usr/bin/printf", "[%s]\\n"};
    argv.insert(argv.end(), tricky.begin(), tricky.end());
    ChildRun r = run(argv);
    ASSERT_TRUE(r.started);
    std::string expected;
    for (const std::string &arg : tricky)
        expected += "[" + arg + "]\n";
    EXPECT_EQ(r.output, expected);
    EXPECT_EQ(r.status, 0);
}

TEST(ChildProcess, BothOutputsInOneStreamAndTheExitStatus)
{
    ChildRun r = run({"/bin/sh", "-c", "echo out; echo err >&2; exit 3"});
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.output, "out\nerr\n");
    EXPECT_EQ(r.status, 3);
    // Standard input is the null device: a reader of it ends at once.
    ChildRun cat = run({"/bin/cat"});
    EXPECT_EQ(cat.output, "");
    EXPECT_EQ(cat.status, 0);
}

TEST(ChildProcess, AProgramThatIsNotThereIsNotStarted)
{
    EXPECT_FALSE(run({"/nonexistent/ffmpeg", "-version"}).started);
    EXPECT_FALSE(run({}).started);
    EXPECT_FALSE(isRunnableFile("/nonexistent/ffmpeg"));
    EXPECT_FALSE(isRunnableFile("/tmp"));
    EXPECT_TRUE(isRunnableFile("/bin/sh"));
}

TEST(ChildProcess, AKillFromAnotherThreadEndsItAtOnce)
{
    ChildProcess *child = childStart({"/bin/sh", "-c", "echo started; exec sleep 60"});
    ASSERT_NE(child, nullptr);
    auto begin = std::chrono::steady_clock::now();
    std::thread killer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        childKill(child);
    });
    std::string output;
    char buffer[64];
    long n;
    while ((n = childRead(child, buffer, sizeof buffer, kPatienceMs)) > 0)
        output.append(buffer, static_cast<size_t>(n));
    killer.join();
    EXPECT_EQ(childFinish(child), -1) << "a killed child has no exit status";
    EXPECT_EQ(output, "started\n");
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(30));
}

TEST(ChildProcess, SilenceAndALingeringEndAreNoticedInTheTimeGiven)
{
    struct Case {
        const char *name;
        const char *script;
        std::string output; // what comes before the silence or the end
        bool silent;        // childRead gives kChildSilent after the output
        bool ends;          // it ends by itself, with status 4
    };
    const Case cases[] = {
        {"writes, then says nothing", "echo started; exec sleep 60", "started\n", true, false},
        {"closes its output and goes on", "echo started; exec sleep 60 >/dev/null 2>&1", "started\n", false, false},
        {"writes after a pause shorter than the time given", "sleep 0.1; echo late; exit 4", "late\n", false, true},
    };
    for (const Case &c : cases) {
        ChildProcess *child = childStart({"/bin/sh", "-c", c.script});
        ASSERT_NE(child, nullptr) << c.name;
        std::string output;
        char buffer[64];
        long n;
        while (output.size() < c.output.size() && (n = childRead(child, buffer, sizeof buffer, kPatienceMs)) > 0)
            output.append(buffer, static_cast<size_t>(n));
        EXPECT_EQ(output, c.output) << c.name;
        EXPECT_EQ(childRead(child, buffer, sizeof buffer, c.silent ? 200 : kPatienceMs), c.silent ? kChildSilent : 0)
            << c.name;
        EXPECT_EQ(childWaitEnd(child, c.ends ? kPatienceMs : 200), c.ends) << c.name;
        if (!c.ends) {
            childKill(child);
            EXPECT_TRUE(childWaitEnd(child, kPatienceMs)) << c.name;
        }
        // Waiting for the end leaves the status to be had.
        EXPECT_EQ(childFinish(child), c.ends ? 4 : -1) << c.name;
    }
}

TEST(ChildProcess, OwnFolderIsThisTestsFolder)
{
    std::string folder = ownProgramFolder();
    EXPECT_FALSE(folder.empty());
    EXPECT_TRUE(isRunnableFile(folder + "/mux_test"));
}

} // namespace
