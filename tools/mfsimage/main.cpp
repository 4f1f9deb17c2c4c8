// mfsimage DESCRIPTION: writes the MFS image (and catalog) a text description gives.
#include "mfsimage.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Returns status 2 for a wrong command line, which keeps it apart from the 1 that main() returns
// when reading, parsing or building fails.
int usage()
{
    std::fprintf(stderr, "usage: mfsimage [-q] DESCRIPTION\n"
                         "  writes the device files, zones, objects and catalog the description names\n"
                         "  (DESCRIPTION \"-\" reads standard input); -q prints nothing on success\n");
    return 2;
}

// Appends everything up to end of file to *out. fread gives 0 both at the end and on an error, so
// ferror decides the result; after -1, *out may hold part of the text.
int read_all(FILE *f, std::string *out)
{
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        out->append(buffer, n);
    return std::ferror(f) ? -1 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    bool quiet = false;
    int i = 1;
    // The argv[i][1] test ends the options at a lone "-", which is the operand for standard input.
    for (; i < argc && argv[i][0] == '-' && argv[i][1]; i++) {
        if (std::strcmp(argv[i], "-q") == 0)
            quiet = true;
        else if (std::strcmp(argv[i], "--") == 0) {
            // Step past "--" by hand, since break skips the loop's own i++. What follows is then
            // the operand even if it begins with '-'.
            i++;
            break;
        } else
            return usage();
    }
    if (argc - i != 1)
        return usage();
    std::string name = argv[i];
    std::string text;
    FILE *f = name == "-" ? stdin : std::fopen(name.c_str(), "rb");
    if (!f) {
        std::fprintf(stderr, "mfsimage: cannot read %s: %s\n", name.c_str(), std::strerror(errno));
        return 1;
    }
    int status = read_all(f, &text);
    if (f != stdin)
        std::fclose(f);
    if (status != 0) {
        std::fprintf(stderr, "mfsimage: cannot read %s\n", name.c_str());
        return 1;
    }
    mfsimage::image_recipe recipe;
    std::string error;
    // A parse message already starts with "name:line:", so it is printed as it is. A build message
    // knows at most the line, so the description's name is put in front of it below.
    if (mfsimage::parse_description(text, name, &recipe, &error) != 0) {
        std::fprintf(stderr, "mfsimage: %s\n", error.c_str());
        return 1;
    }
    mfsimage::build_result result;
    if (mfsimage::build(recipe, &result, &error) != 0) {
        std::fprintf(stderr, "mfsimage: %s: %s\n", name.c_str(), error.c_str());
        return 1;
    }
    if (!quiet) {
        std::printf("MFS of %u sectors, %u inode slots, %zu zones, %zu objects\n", result.mfs_sectors,
                    result.inode_count, result.zone_map_sectors.size(), result.objects.size());
        for (const mfsimage::built_object &o : result.objects) {
            std::printf("object %d: slot %u (sector %u)%s, %llu bytes", o.fsid, o.slot, o.inode_sector,
                        o.chain_flags & mfsimage::chain_bit ? ", chain" : "",
                        static_cast<unsigned long long>(o.data_bytes));
            // Each run prints as first sector:length, both in sectors; an object without runs ends
            // its line after the byte count.
            for (const mfsimage::run &r : o.runs)
                std::printf(" %u:%u", r.sector, r.count);
            std::printf("\n");
        }
        if (!result.catalog_path.empty())
            std::printf("catalog %s\n", result.catalog_path.c_str());
    }
    return 0;
}
