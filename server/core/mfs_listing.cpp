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

// errno of the first write that failed, 0 while none has: a listing that could
// not be written out must not end as if it had been.
int g_stdout_error = 0;

int to_stdout(void *, const char *data, size_t length)
{
    if (fwrite(data, 1, length, stdout) == length)
        return 0;
    g_stdout_error = errno != 0 ? errno : EIO;
    return -1;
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
    if (g_stdout_error == 0 && fflush(stdout) != 0)
        g_stdout_error = errno != 0 ? errno : EIO;
    if (g_stdout_error != 0) {
        fprintf(stderr, MSG_LISTING_WRITE_FAILED, strerror(g_stdout_error));
        return 1;
    }
    return 0;
}
