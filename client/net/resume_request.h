// The request that continues a stream from a whole chunk, and the marker that opens its
// reply: "TYRESUME <offset> <fsid list>", answered by "TYRESUME " and the offset served as
// 20 zero-padded decimal digits and a line end, then the stream from that offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr size_t kResumeMarkerSize = 30;

// The request text for offset (a multiple of the chunk size) and the fsid list as TYSTREAM
// sends it.
std::string resumeRequest(uint64_t offset, const std::string &fsids);

// The marker a server sends when it honours a resume from offset.
std::string resumeMarker(uint64_t offset);

// Whether the length bytes at data are exactly the marker for offset. Reads only
// data[0..length).
bool isResumeMarker(const char *data, size_t length, uint64_t offset);
