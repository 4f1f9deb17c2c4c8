#include "mfs_listing.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "listing.h"
#include "mfs.h"
#include "send_all.h"
#include "tivodb_messages.h"

namespace {

int to_connection(void *context, const char *data, size_t length)
{
    return send_all(*static_cast<int *>(context), data, length);
}

int to_stdout(void *, const char *data, size_t length)
{
    return fwrite(data, 1, length, stdout) == length ? 0 : -1;
}

} // namespace

void serve_mfs_listing(int connection)
{
    ListingSink sink = {to_connection, &connection};
    tivodb_list(sink, nullptr);
}

int print_mfs_listing(void)
{
    mfs_init();
    ListingSink sink = {to_stdout, nullptr};
    if (tivodb_list(sink, nullptr) < 0)
        return 1;
    if (fflush(stdout) != 0) {
        fprintf(stderr, MSG_LISTING_WRITE_FAILED, strerror(errno));
        return 1;
    }
    return 0;
}
