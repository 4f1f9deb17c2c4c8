// The texts of the error numbers, for strerror and perror.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

namespace {

// One error number and its message, a string literal that needs no freeing.
struct ErrorText {
    int number;
    const char *text;
};

// Pairs rather than an array indexed by number, because the numbers have gaps: ERANGE is 34,
// ENAMETOOLONG 36, and EOVERFLOW 75 is followed by ENOTSOCK 88. The order of entries does not
// matter to the search. EWOULDBLOCK has no entry of its own, being the same number as EAGAIN.
const ErrorText kTexts[] = {
    {0, "Success"},
    {EPERM, "Operation not permitted"},
    {ENOENT, "No such file or directory"},
    {ESRCH, "No such process"},
    {EINTR, "Interrupted system call"},
    {EIO, "Input/output error"},
    {ENXIO, "No such device or address"},
    {E2BIG, "Argument list too long"},
    {ENOEXEC, "Exec format error"},
    {EBADF, "Bad file descriptor"},
    {ECHILD, "No child processes"},
    {EAGAIN, "Resource temporarily unavailable"},
    {ENOMEM, "Cannot allocate memory"},
    {EACCES, "Permission denied"},
    {EFAULT, "Bad address"},
    {ENOTBLK, "Block device required"},
    {EBUSY, "Device or resource busy"},
    {EEXIST, "File exists"},
    {EXDEV, "Invalid cross-device link"},
    {ENODEV, "No such device"},
    {ENOTDIR, "Not a directory"},
    {EISDIR, "Is a directory"},
    {EINVAL, "Invalid argument"},
    {ENFILE, "Too many open files in system"},
    {EMFILE, "Too many open files"},
    {ENOTTY, "Inappropriate ioctl for device"},
    {ETXTBSY, "Text file busy"},
    {EFBIG, "File too large"},
    {ENOSPC, "No space left on device"},
    {ESPIPE, "Illegal seek"},
    {EROFS, "Read-only file system"},
    {EMLINK, "Too many links"},
    {EPIPE, "Broken pipe"},
    {EDOM, "Numerical argument out of domain"},
    {ERANGE, "Numerical result out of range"},
    {ENAMETOOLONG, "File name too long"},
    {ENOSYS, "Function not implemented"},
    {EOVERFLOW, "Value too large for defined data type"},
    {ENOTSOCK, "Socket operation on non-socket"},
    {EDESTADDRREQ, "Destination address required"},
    {EMSGSIZE, "Message too long"},
    {EPROTOTYPE, "Protocol wrong type for socket"},
    {ENOPROTOOPT, "Protocol not available"},
    {EPROTONOSUPPORT, "Protocol not supported"},
    {EOPNOTSUPP, "Operation not supported"},
    {EAFNOSUPPORT, "Address family not supported by protocol"},
    {EADDRINUSE, "Address already in use"},
    {EADDRNOTAVAIL, "Cannot assign requested address"},
    {ENETDOWN, "Network is down"},
    {ENETUNREACH, "Network is unreachable"},
    {ECONNABORTED, "Software caused connection abort"},
    {ECONNRESET, "Connection reset by peer"},
    {ENOBUFS, "No buffer space available"},
    {EISCONN, "Transport endpoint is already connected"},
    {ENOTCONN, "Transport endpoint is not connected"},
    {ETIMEDOUT, "Connection timed out"},
    {ECONNREFUSED, "Connection refused"},
    {EHOSTDOWN, "Host is down"},
    {EHOSTUNREACH, "No route to host"},
    {EALREADY, "Operation already in progress"},
    {EINPROGRESS, "Operation now in progress"},
};

// Shared by all calls with an unlisted number. The longest text is 14 characters plus the 11 of
// -2147483648, so 26 bytes with the terminator fit in the 32.
char unknown_text[32];

} // namespace

extern "C" {

// Searches the table from the top and never returns null. For 2 it gives "No such file or
// directory"; 35 is not listed and gives "Unknown error 35". That second kind of text lasts only
// until the next unlisted number is asked for, so a caller that keeps it must copy it.
char *strerror(int number)
{
    for (const ErrorText &e : kTexts) {
        // The cast only meets the standard signature; callers must not write to the text, which is
        // a literal.
        if (e.number == number)
            return const_cast<char *>(e.text);
    }
    snprintf(unknown_text, sizeof unknown_text, "Unknown error %d", number);
    return unknown_text;
}

void perror(const char *label)
{
    // errno is read before any output, since the writing itself may change it.
    const char *text = strerror(errno);
    // A null or empty label drops the colon as well, leaving the message alone on its line.
    if (label != nullptr && *label != '\0') {
        fprintf(stderr, "%s: %s\n", label, text);
    } else {
        fprintf(stderr, "%s\n", text);
    }
}

} // extern "C"
