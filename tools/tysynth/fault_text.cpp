// Faults as the command line names them: "kind:N[:M]".
#include <cstdlib>
#include <cstring>

#include "synth.h"

namespace tysynth {

namespace {

// A decimal number that fills the text up to `end` or a ':'.
bool number(const char *text, const char **rest, uint64_t *value)
{
    // strtoull would also take leading blanks and a sign, turning "-1" into a huge value, so the
    // first character must be a digit.
    if (*text < '0' || *text > '9')
        return false;
    char *end = nullptr;
    *value = std::strtoull(text, &end, 10);
    if (*end != '\0' && *end != ':')
        return false;
    *rest = end;
    return true;
}

} // namespace

// Writes *fault only on success; a failed parse leaves the caller's value as it was.
bool parseFault(const char *text, Fault *fault)
{
    static const struct {
        const char *name;
        FaultKind kind;
        int numbers; // 1 or 2
    } kKinds[] = {
        {"dup", FaultKind::Duplicate, 1},
        {"hole", FaultKind::Hole, 2},
        {"oos", FaultKind::OutOfSequence, 2},
        {"bad-count", FaultKind::BadCount, 1},
        {"bad-count-high", FaultKind::BadCountHigh, 1},
        {"bad-size", FaultKind::BadSize, 1},
        {"short-audio", FaultKind::ShortAudio, 2},
        {"stray", FaultKind::Stray, 2},
        {"long-hole", FaultKind::LongHole, 2},
        {"audio-jump", FaultKind::AudioJump, 2},
        {"back-jump", FaultKind::BackJump, 2},
        {"stale-tail", FaultKind::StaleTail, 2},
    };
    const char *colon = std::strchr(text, ':');
    if (!colon)
        return false;
    size_t nameLength = static_cast<size_t>(colon - text);
    for (const auto &k : kKinds) {
        // Comparing lengths first keeps "bad-count" from matching the start of "bad-count-high".
        if (std::strlen(k.name) != nameLength || std::strncmp(text, k.name, nameLength) != 0)
            continue;
        Fault f{};
        f.kind = k.kind;
        const char *rest = colon + 1;
        if (!number(rest, &rest, &f.at))
            return false;
        if (k.numbers == 2) {
            if (*rest != ':')
                return false;
            uint64_t second;
            if (!number(rest + 1, &rest, &second))
                return false;
            // The second number's meaning depends on the kind: a source position, a count or, for
            // the others, a time in ms.
            if (f.kind == FaultKind::OutOfSequence)
                f.from = second;
            else if (f.kind == FaultKind::ShortAudio || f.kind == FaultKind::Hole)
                f.count = second;
            else
                f.ms = second;
            // Here the first number is a count, not a position: "stale-tail:5:200" ends with count
            // 5, ms 200 and at 0.
            if (f.kind == FaultKind::StaleTail) {
                f.count = f.at;
                f.at = 0;
            }
        }
        // number() also stops at a ':', so a surplus number as in "dup:3:4" is caught here.
        if (*rest != '\0')
            return false;
        *fault = f;
        return true;
    }
    return false;
}

} // namespace tysynth
