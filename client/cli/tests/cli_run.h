// quillon-cli run from a test as a real process, its output captured.
#pragma once

#include <string>
#include <vector>

#include "support/process.h"

struct CliRun {
    int status = -1;
    std::string out, err;
};

// `args` are a shell's words, quoted by the caller where a path needs it; env entries
// ("NAME=value") are added to its environment. A run that has not ended after 60 s is killed
// and has status -1, so a hang fails the test instead of stalling it.
inline CliRun runCli(const std::string &args, const std::vector<std::string> &env = {})
{
    quillontest::ProcessResult r = quillontest::runProcess(
        {"/bin/sh", "-c", std::string("exec \"") + QUILLON_CLI_PATH + "\" " + args}, ".", env, 60);
    return {r.status, r.out, r.err};
}
