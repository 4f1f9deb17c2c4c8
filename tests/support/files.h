// Whole files read and written by tests.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quillontest {

// The whole file (empty when it cannot be read).
std::string readFile(const std::string &path);
std::vector<uint8_t> readBytes(const std::string &path);
// Writes the file whole and gives it mode; false on any failure.
bool writeFile(const std::string &path, const std::string &data, mode_t mode = 0644);
bool writeFile(const std::string &path, const std::vector<uint8_t> &data, mode_t mode = 0644);
bool fileExists(const std::string &path);

} // namespace quillontest
