#include "resume_request.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

std::string resumeRequest(uint64_t offset, const std::string &fsids)
{
    return "TYRESUME " + std::to_string(offset) + " " + fsids;
}

std::string resumeMarker(uint64_t offset)
{
    char text[kResumeMarkerSize + 1];
    std::snprintf(text, sizeof text, "TYRESUME %020" PRIu64 "\n", offset);
    return std::string(text, kResumeMarkerSize);
}

bool isResumeMarker(const char *data, size_t length, uint64_t offset)
{
    std::string expected = resumeMarker(offset);
    return length == expected.size() && std::memcmp(data, expected.data(), length) == 0;
}
