// handle_request in this process, on a packet socket that keeps the boundary of
// every send, so that the pieces of a relayed listing can be seen one by one.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "protocol.h"
#include "server_test_support.h"

using namespace servertest;

namespace {

// Checks request handling by direct calls: parse_fsid on single tokens, and handle_request on one
// end of a socket pair whose other end the test reads. The fixture moves the process into a
// temporary folder, where script writes a shell script under the name the handler starts, and
// serve collects the reply send by send. The last test calls the handler itself, because it must
// use up the descriptors first. Token parsing is decimal, so 0x10 stops at the x and gives 0, and
// values beyond 32 bits are held at the nearer limit.
TEST(ParseFsid, ReadsATokenAsStrtolDoesHeldToThirtyTwoBits)
{
    struct Case {
        const char *token;
        int32_t value;
    };
    const Case cases[] = {
        {"1234", 1234},
        {"  \t42", 42},
        {"-7", -7},
        {"+9", 9},
        {"1234\r\n", 1234},
        {"12ab", 12},
        {"abc", 0},
        {"", 0},
        {"0x10", 0},
        {"2147483647", INT32_MAX},
        {"2147483648", INT32_MAX},
        {"99999999999999999999999", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"-2147483649", INT32_MIN},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parse_fsid(c.token), c.value) << "'" << c.token << "'";
}

class ScriptRequestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char here[4096];
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        previous_ = here;
        // The handler starts the script by a relative path, so the whole process has to move;
        // TearDown moves back before dir_ is destroyed.
        ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    }
    void TearDown() override { EXPECT_EQ(chdir(previous_.c_str()), 0); }

    void script(const std::string &body) { ASSERT_TRUE(writeFile(dir_.file("NowShowing.tcl"), body, 0755)); }

    // Serves request and returns the sends it made, one string per send.
    std::vector<std::string> serve(const char *request)
    {
        int fds[2];
        std::vector<std::string> sends;
        if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds) != 0) {
            ADD_FAILURE() << "socketpair: " << strerror(errno);
            return sends;
        }
        // Reads while the handler runs, since a long reply could otherwise fill the socket buffer
        // and block its sends.
        std::thread reader([&sends, fd = fds[1]] {
            char buffer[65536];
            ssize_t n;
            while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0)
                sends.emplace_back(buffer, static_cast<size_t>(n));
        });
        handle_request(fds[0], request);
        // Closing this end lets recv return 0 and the reader finish; joining before that would
        // wait forever.
        close(fds[0]);
        reader.join();
        close(fds[1]);
        return sends;
    }

    TempDir dir_;
    std::string previous_;
};

TEST_F(ScriptRequestTest, ShowingSendsEachPieceAsItIsRead)
{
    const std::string line300 = std::string(299, 'a') + "\n";
    const std::string tail600 = std::string(600, 'b');
    script("#!/bin/sh\nprintf '%s' '" + line300 + "'\necho short\nprintf '%s' '" + tail600 + "'\n");
    const std::vector<std::string> sends = serve("SHOWING");
    std::vector<size_t> sizes;
    std::string joined;
    for (const std::string &s : sends) {
        sizes.push_back(s.size());
        joined += s;
    }
    // The 300-byte line splits into 254 + 46, the 6 bytes of the next line go alone, and the 600
    // bytes without a line end give 254 + 254 + 92.
    EXPECT_EQ(sizes, (std::vector<size_t>{254, 46, 6, 254, 254, 92}));
    EXPECT_EQ(joined, line300 + "short\n" + tail600);
}

TEST_F(ScriptRequestTest, ShowingRelaysNulBytesToo)
{
    script("#!/bin/sh\nprintf 'a\\000b\\nc\\000\\n'\n");
    // Explicit lengths keep the NUL bytes, at which a plain literal would be cut short.
    EXPECT_EQ(serve("SHOWING"), (std::vector<std::string>{std::string("a\0b\n", 4), std::string("c\0\n", 3)}));
}

TEST_F(ScriptRequestTest, NoPipeForTheScriptGivesTheErrorLine)
{
    // The script does exist, so the error line must come from the failed pipe.
    script("#!/bin/sh\necho '<Title>:<x>'\n");
    const std::string error_line = "<ERROR>:<Error: Could not find the NowShowing.tcl file...>\r\n";
    for (const char *request : {"SHOWING", "DELETE 5"}) {
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
        // Fill the descriptor table so that the pipe cannot be made.
        struct rlimit saved;
        ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
        struct rlimit tight = saved;
        // Only the soft limit drops, so it can be raised again afterwards, and the low value keeps
        // the filling loop short.
        tight.rlim_cur = static_cast<rlim_t>(fds[1] + 64);
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
        std::vector<int> filler;
        int fd;
        while ((fd = dup(0)) >= 0)
            filler.push_back(fd);
        handle_request(fds[0], request);
        for (int f : filler)
            close(f);
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
        close(fds[0]);
        char buffer[1024];
        ssize_t n = recv(fds[1], buffer, sizeof buffer, 0);
        EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0), error_line) << request;
        // End of stream here shows that the error line was the only send.
        EXPECT_EQ(recv(fds[1], buffer, sizeof buffer, 0), 0) << request;
        close(fds[1]);
    }
}

} // namespace
