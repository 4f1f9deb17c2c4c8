// The recordings list from the recorder's own database in MFS: one line per
// complete recording of the index, in the index's order, in the form the client
// parses. Fixed buffers only; each directory is read at most once per listing,
// and each object (but a program that several recordings share) once.
#ifndef QUILLON_SERVER_TIVODB_LISTING_H
#define QUILLON_SERVER_TIVODB_LISTING_H

#include <cstddef>
#include <cstdint>

// Where the lines go: write() returns 0, or -1 to end the listing (a client gone).
struct ListingSink {
    int (*write)(void *context, const char *data, size_t length);
    void *context;
};

struct ListingStats {
    uint32_t recordings = 0;  // lines written
    uint32_t directories = 0; // directories read
    uint32_t objects = 0;     // database objects read
};

// Lists MFS (mounted by mfs_init) into the sink. Returns the number of lines,
// or -1 when MFS holds no index (after printing why on standard error).
// Recordings that cannot be listed are left out with a line on standard error.
int tivodb_list(const ListingSink &sink, ListingStats *stats);

// Called with the fsid of each directory and object a listing reads (tests and
// benchmarks count them); null for none.
typedef void (*listing_read_observer)(int32_t fsid);
void tivodb_set_read_observer(listing_read_observer observer);

// Directories and objects of a listing are held in buffers of these sizes; a
// longer object is read up to its buffer's end (and then cannot be parsed).
constexpr uint32_t TIVODB_DIRECTORY_BUFFER = 65536; // a directory's used length is 16 bits
constexpr uint32_t TIVODB_OBJECT_BUFFER = 32768;
constexpr uint32_t TIVODB_MAX_DIRECTORIES = 256;
constexpr uint32_t TIVODB_MAX_PENDING = 8192; // directories of meta-directories waiting to be read
constexpr uint32_t TIVODB_MAX_RECORDINGS = 12288;
constexpr uint32_t TIVODB_MAX_PARTS = 256;

#endif
