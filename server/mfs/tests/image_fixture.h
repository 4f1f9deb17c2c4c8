// Helpers of the MFS reader's tests: scratch directories, images made by the
// builder, mounting in this process, and the probe program run as a child.
#ifndef QUILLON_SERVER_MFS_TESTS_IMAGE_FIXTURE_H
#define QUILLON_SERVER_MFS_TESTS_IMAGE_FIXTURE_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "mfsimage.h"
#include "support/files.h"
#include "support/temp_dir.h"

using quillontest::readFile;
using quillontest::TempDir;

// Builds an image; a failure of the builder fails the test with its message.
mfsimage::build_result build_image(const mfsimage::image_recipe &recipe);

using mfsimage::device;
using mfsimage::partition;
using mfsimage::pattern_object;
using mfsimage::zone;

// A typical small image: one device of `sectors` sectors, an inode zone of 256
// sectors (128 slots) at sector 64 and a data zone filling the rest.
mfsimage::image_recipe small_image(const std::string &device, uint32_t sectors = 4096);

// The expected bytes of a pattern object.
std::vector<unsigned char> pattern_bytes(uint64_t seed, uint64_t offset, size_t length);

// Environment for a mount: MFS_DEVLIST and MFS_DEVICE (an absent key is unset).
using MountEnv = std::map<std::string, std::string>;

// Forgets any earlier mount, sets the environment and mounts in this process.
void mount(const MountEnv &env);

struct ProbeResult {
    int status = -1; // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// Runs the probe program (through the emulator in a cross build) with the
// environment and the probe's commands: it mounts, then runs each command.
ProbeResult run_probe(const MountEnv &env, const std::vector<std::string> &commands = {});

// Overwrites a big-endian 32-bit word of a file, to spoil a built image.
void patch_be32(const std::string &path, uint64_t offset, uint32_t value);

// Starts a program (through the emulator in a cross build) with extra
// environment entries; its standard output and error go to the descriptors
// given (-1: inherited). Returns the process id or -1.
int spawn_program(const std::vector<std::string> &argv, const MountEnv &env, int out_fd, int err_fd);

// Bytes of a file from a byte offset (fewer at its end).
std::vector<unsigned char> file_bytes(const std::string &path, uint64_t offset, size_t length);

// Eight lower-case hex digits.
std::string hex8(uint32_t v);

// The "crc mismatch" line the reader prints for a record as it lies in a file
// (halfwords swapped first, as the reader does in swap16 mode on a
// little-endian host).
std::string crc_line(const std::string &path, uint64_t offset, uint32_t length, uint32_t crc_at,
                     bool swap_halfwords = false);

bool host_is_big_endian();

#endif
