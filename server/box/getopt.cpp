// Short-option parsing: flags and options with an argument (a letter
// followed by ':'), clusters such as -ab, and "--" ending the options.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

char *optarg = nullptr;
int optind = 1;
int opterr = 1;
int optopt = 0;

namespace {
// Kept between calls so that a cluster gives one letter per call. It is 1 whenever a new word is
// due, just past the dash.
int cluster_position = 1; // within argv[optind]
}

// With options "ab:" and the word -abfile, the first call returns 'a' and the second 'b' with
// optarg at "file"; optind moves on only then.
extern "C" int getopt(int argc, char *const argv[], const char *options)
{
    optarg = nullptr;
    if (optind >= argc || argv[optind] == nullptr)
        return -1;
    const char *word = argv[optind];
    if (cluster_position == 1) {
        if (word[0] != '-' || word[1] == '\0')
            return -1;
        if (strcmp(word, "--") == 0) {
            ++optind;
            return -1;
        }
    }
    const char c = word[cluster_position];
    // A colon is markup in the options string, so it must not be found there as a letter.
    const char *known = c != ':' ? strchr(options, c) : nullptr;
    ++cluster_position;
    const bool last_in_word = word[cluster_position] == '\0';
    if (known == nullptr) {
        optopt = c;
        if (opterr && options[0] != ':')
            fprintf(stderr, "%s: invalid option -- '%c'\n", argv[0], c);
        if (last_in_word) {
            ++optind;
            cluster_position = 1;
        }
        return '?';
    }
    if (known[1] == ':') {
        if (!last_in_word) {
            optarg = const_cast<char *>(word + cluster_position);
        } else if (optind + 1 < argc) {
            // Steps onto the argument here and past it below: for "-b x" at optind 1, optind
            // becomes 2, then 3.
            optarg = argv[++optind];
        } else {
            optopt = c;
            ++optind;
            cluster_position = 1;
            if (opterr && options[0] != ':')
                fprintf(stderr, "%s: option requires an argument -- '%c'\n", argv[0], c);
            // A leading colon in options silences the messages and tells a missing argument, ':',
            // from an unknown letter, '?'.
            return options[0] == ':' ? ':' : '?';
        }
        ++optind;
        cluster_position = 1;
        return c;
    }
    if (last_in_word) {
        ++optind;
        cluster_position = 1;
    }
    return c;
}
