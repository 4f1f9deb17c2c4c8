#include "child_process.h"

#include <windows.h>

#include <chrono>

#include "command_line.h"

struct ChildProcess {
    HANDLE process = nullptr;
    HANDLE output = nullptr;
    HANDLE job = nullptr; // the child and what it starts, when it has a group of its own
};

namespace {

// What the child's exit code reads when the close path ended it.
constexpr UINT kKilledExitCode = 0xC000013A;
// How often childRead looks whether the child has written something.
constexpr DWORD kPeekIntervalMs = 10;

} // namespace

ChildProcess *childStart(const std::vector<std::string> &argv, const ChildSetup &setup)
{
    if (argv.empty())
        return nullptr;
    std::string line = setup.commandLine.empty() ? windowsCommandLine(argv) : setup.commandLine;
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0))
        return nullptr;
    // Only the child's end is inherited.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    HANDLE nul =
        CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nul;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION info = {};
    std::vector<char> commandLine(line.begin(), line.end());
    commandLine.push_back('\0');
    // Held until it is in its job, so that nothing it starts escapes the job.
    HANDLE job = setup.ownGroup ? CreateJobObjectA(nullptr, nullptr) : nullptr;
    DWORD flags = CREATE_NO_WINDOW | (job != nullptr ? CREATE_SUSPENDED : 0);
    // The program is named by its path: no search.
    BOOL started = CreateProcessA(argv[0].c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                                  &startup, &info);
    CloseHandle(writeEnd);
    if (nul != INVALID_HANDLE_VALUE)
        CloseHandle(nul);
    if (!started) {
        CloseHandle(readEnd);
        if (job != nullptr)
            CloseHandle(job);
        return nullptr;
    }
    // Without a job (a system that refuses one) only the child itself can be ended.
    if (job != nullptr && !AssignProcessToJobObject(job, info.hProcess)) {
        CloseHandle(job);
        job = nullptr;
    }
    if ((flags & CREATE_SUSPENDED) != 0)
        ResumeThread(info.hThread);
    CloseHandle(info.hThread);
    ChildProcess *child = new ChildProcess;
    child->process = info.hProcess;
    child->output = readEnd;
    child->job = job;
    return child;
}

long childRead(ChildProcess *child, char *buffer, size_t size, int timeoutMs)
{
    // An anonymous pipe has no timed read: it is looked at until something is there.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    DWORD available = 0;
    for (;;) {
        // A broken pipe: the child's end closed, and the output is over.
        if (!PeekNamedPipe(child->output, nullptr, 0, nullptr, &available, nullptr))
            return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
        if (available > 0)
            break;
        if (std::chrono::steady_clock::now() >= deadline)
            return kChildSilent;
        Sleep(kPeekIntervalMs);
    }
    DWORD got = 0;
    DWORD ask = size > 65536 ? 65536 : static_cast<DWORD>(size);
    if (ask > available)
        ask = available;
    if (ReadFile(child->output, buffer, ask, &got, nullptr))
        return static_cast<long>(got);
    return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
}

bool childWaitEnd(ChildProcess *child, int timeoutMs)
{
    return WaitForSingleObject(child->process, static_cast<DWORD>(timeoutMs)) != WAIT_TIMEOUT;
}

int childFinish(ChildProcess *child)
{
    if (child == nullptr)
        return -1;
    CloseHandle(child->output);
    WaitForSingleObject(child->process, INFINITE);
    DWORD code = 0;
    bool exited = GetExitCodeProcess(child->process, &code) != 0;
    CloseHandle(child->process);
    // What the child left running goes on: only childKill ends the whole job.
    if (child->job != nullptr)
        CloseHandle(child->job);
    delete child;
    // TerminateProcess leaves the code it was given.
    if (!exited || code == kKilledExitCode)
        return -1;
    return static_cast<int>(code);
}

void childKill(ChildProcess *child)
{
    if (child == nullptr || child->process == nullptr)
        return;
    if (child->job != nullptr)
        TerminateJobObject(child->job, kKilledExitCode);
    TerminateProcess(child->process, kKilledExitCode);
}

bool isRunnableFile(const std::string &path)
{
    DWORD attributes = GetFileAttributesA(path.c_str());
    return !path.empty() && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string ownProgramFolder()
{
    char path[MAX_PATH + 1];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return std::string();
    std::string self(path, n);
    size_t slash = self.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : self.substr(0, slash);
}
