/*
 * Turns image recipes into disk files, mounts them either in the test process or in a probe child,
 * and works out the bytes and messages the reader should give. A test builds an image first, may
 * then spoil it with patch_be32, and passes its path in a MountEnv to mount or run_probe.
 * run_probe starts the child through spawn_program, with both outputs sent to scratch files that
 * are read once it has ended. mount changes this process's own environment and leaves it changed.
 */
#include "image_fixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "mfs.h"
#include "mfs_control.h"

namespace {

std::vector<std::string> split_list(const std::string &s)
{
    std::vector<std::string> out;
    std::string item;
    std::istringstream in(s);
    // Empty words are dropped, so an empty text gives no words and the program itself comes first
    // in argv.
    while (std::getline(in, item, '|'))
        if (!item.empty())
            out.push_back(item);
    return out;
}

} // namespace

mfsimage::build_result build_image(const mfsimage::image_recipe &recipe)
{
    mfsimage::build_result result;
    std::string error;
    int rc = mfsimage::build(recipe, &result, &error);
    EXPECT_EQ(rc, 0) << "image builder: " << error;
    return result;
}

mfsimage::image_recipe small_image(const std::string &path, uint32_t sectors)
{
    mfsimage::image_recipe recipe;
    recipe.devices.push_back(device(path, sectors));
    recipe.zones.push_back(zone(mfsimage::zone_inode, 64, 256));
    // The data zone ends at the last whole multiple of 1024: for 4096 or 5000 sectors it is 512 up
    // to 4096, 3584 long. The image needs at least 1024 sectors, or the unsigned subtraction
    // wraps.
    recipe.zones.push_back(zone(mfsimage::zone_media, 512, sectors / 1024 * 1024 - 512));
    return recipe;
}

std::vector<unsigned char> pattern_bytes(uint64_t seed, uint64_t offset, size_t length)
{
    std::vector<unsigned char> v(length);
    mfsimage::pattern_fill(seed, offset, v.data(), length);
    return v;
}

void mount(const MountEnv &env)
{
    mfs_reset();
    for (const char *name : {"MFS_DEVLIST", "MFS_DEVICE"}) {
        auto it = env.find(name);
        // A value left by an earlier mount must not reach this one.
        if (it == env.end())
            unsetenv(name);
        else
            setenv(name, it->second.c_str(), 1);
    }
    mfs_init();
}

int spawn_program(const std::vector<std::string> &program, const MountEnv &env, int out_fd, int err_fd)
{
    std::vector<std::string> argv = split_list(MFS_TEST_EMULATOR);
    argv.insert(argv.end(), program.begin(), program.end());
    std::vector<std::string> envs;
    // Inherited MFS_ variables are left out, so the child sees only those the test names.
    for (char **e = environ; *e != nullptr; ++e)
        if (strncmp(*e, "MFS_", 4) != 0)
            envs.push_back(*e);
    for (const auto &kv : env)
        envs.push_back(kv.first + "=" + kv.second);
    // These point into the strings of argv and envs, which must not change or go away before the
    // exec.
    std::vector<char *> cargv, cenv;
    for (std::string &s : argv)
        cargv.push_back(&s[0]);
    cargv.push_back(nullptr);
    for (std::string &s : envs)
        cenv.push_back(&s[0]);
    cenv.push_back(nullptr);

    // Output buffered so far goes out ahead of what the child writes to an inherited descriptor.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // The copies made by dup2 lack the close-on-exec flag, so 1 and 2 survive the exec while
        // the descriptors opened by run_probe close.
        if (out_fd >= 0)
            dup2(out_fd, 1);
        if (err_fd >= 0)
            dup2(err_fd, 2);
        execvpe(cargv[0], cargv.data(), cenv.data());
        // Reached only when the exec fails. _exit skips the parent's exit handlers and buffers
        // copied by the fork.
        _exit(127);
    }
    return pid;
}

ProbeResult run_probe(const MountEnv &env, const std::vector<std::string> &commands)
{
    TempDir io;
    const std::string out_path = io.file("out"), err_path = io.file("err");
    std::vector<std::string> argv = {MFS_PROBE_PATH};
    argv.insert(argv.end(), commands.begin(), commands.end());
    ProbeResult r;
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_t pid = out >= 0 && err >= 0 ? spawn_program(argv, env, out, err) : -1;
    if (out >= 0)
        close(out);
    if (err >= 0)
        close(err);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) < 0) {
        ADD_FAILURE() << "could not run the probe";
        return r;
    }
    // A child killed by signal 6 gives 134, which keeps signals apart from the reader's exit
    // status 1.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = readFile(out_path);
    r.err = readFile(err_path);
    return r;
}

void patch_be32(const std::string &path, uint64_t offset, uint32_t value)
{
    unsigned char b[4] = {(unsigned char)(value >> 24), (unsigned char)(value >> 16), (unsigned char)(value >> 8),
                          (unsigned char)value};
    int fd = open(path.c_str(), O_WRONLY);
    // ASSERT_GE returns from the function on failure, which gtest allows only in a void function.
    ASSERT_GE(fd, 0) << path;
    EXPECT_EQ(pwrite(fd, b, 4, off_t(offset)), 4);
    close(fd);
}

std::vector<unsigned char> file_bytes(const std::string &path, uint64_t offset, size_t length)
{
    std::vector<unsigned char> v(length);
    int fd = open(path.c_str(), O_RDONLY);
    ssize_t got = fd >= 0 ? pread(fd, v.data(), length, off_t(offset)) : -1;
    if (fd >= 0)
        close(fd);
    // A failed open or read gives an empty vector.
    v.resize(got > 0 ? size_t(got) : 0);
    return v;
}

std::string hex8(uint32_t v)
{
    char b[16];
    snprintf(b, sizeof b, "%08x", v);
    return b;
}

std::string crc_line(const std::string &path, uint64_t offset, uint32_t length, uint32_t crc_at, bool swap_halfwords)
{
    std::vector<unsigned char> r = file_bytes(path, offset, length);
    if (swap_halfwords)
        for (size_t i = 0; i + 1 < r.size(); i += 2)
            std::swap(r[i], r[i + 1]);
    // The record must reach at least four bytes past crc_at. The stored value is taken before the
    // fill overwrites it, as the checksum is computed with the fill in that field.
    uint32_t stored = uint32_t(r[crc_at]) << 24 | uint32_t(r[crc_at + 1]) << 16 | uint32_t(r[crc_at + 2]) << 8 |
                      uint32_t(r[crc_at + 3]);
    const unsigned char fill[4] = {0xDE, 0xAD, 0xF0, 0x0D};
    std::copy(fill, fill + 4, r.begin() + crc_at);
    return "crc mismatch len=" + std::to_string(length) + " 0x" + hex8(stored) + " 0x" +
           hex8(mfs_crc(r.data(), length)) + "\n";
}

bool host_is_big_endian()
{
    return __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;
}
