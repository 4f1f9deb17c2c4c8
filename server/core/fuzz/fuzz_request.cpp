// Any bytes as a request: cutting it into fsid tokens and words, reading the
// tokens as fsids and taking it as a resume request stays inside the request
// and keeps its promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "request_words.h"
#include "server_constants.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The serving loop hands over at most one read, terminated.
    if (size > REQUEST_SIZE)
        size = REQUEST_SIZE;
    char *request = static_cast<char *>(malloc(size + 1));
    memcpy(request, data, size);
    request[size] = '\0';
    const size_t length = strlen(request);

    static RequestPieces pieces;
    size_t covered = 0;
    const size_t tokens = fsid_tokens(request, &pieces);
    if (tokens != pieces.count || pieces.piece[tokens] != nullptr)
        abort();
    for (size_t i = 0; i < tokens; ++i) {
        const std::string token = pieces.piece[i];
        if (token.empty() || token.find_first_of(FSID_SEPARATORS) != std::string::npos)
            abort();
        covered += token.size();
        (void)parse_fsid(token.c_str());
    }
    if (covered > length)
        abort();

    covered = 0;
    const size_t words = request_words(request, &pieces);
    if (words != pieces.count || pieces.piece[words] != nullptr)
        abort();
    for (size_t i = 0; i < words; ++i) {
        const std::string word = pieces.piece[i];
        if (word.empty() || word.find_first_of(WORD_SEPARATORS) != std::string::npos)
            abort();
        covered += word.size();
    }
    if (covered > length)
        abort();

    // A resume request is taken only in its one form, and then its offset is
    // the digits it holds.
    uint64_t offset = 0;
    const int resumed = resume_request(request, &offset, &pieces);
    if (resumed >= 0) {
        const size_t word = strlen(COMMAND_TYRESUME);
        if (resumed == 0 || size_t(resumed) != pieces.count || pieces.piece[resumed] != nullptr)
            abort();
        if (strncmp(request, COMMAND_TYRESUME, word) != 0 || request[word] != ' ')
            abort();
        const char *digits = request + word + 1;
        const size_t n = strspn(digits, "0123456789");
        if (n == 0 || n > RESUME_OFFSET_MAX_DIGITS || digits[n] != ' ' || offset % RESUME_OFFSET_UNIT != 0)
            abort();
        if (std::stoull(std::string(digits, n)) != offset)
            abort();
        covered = 0;
        for (int i = 0; i < resumed; ++i) {
            const std::string token = pieces.piece[i];
            if (token.empty() || token.find_first_of(FSID_SEPARATORS) != std::string::npos)
                abort();
            covered += token.size();
        }
        if (covered > length - (word + 2 + n))
            abort();
    }

    free(request);
    return 0;
}
