#include "protocol.h"

#include <cstdio>
#include <cstring>

#include "export.h"
#include "mfs.h"
#include "mfs_listing.h"
#include "request_words.h"
#include "script_child.h"
#include "send_all.h"
#include "server_constants.h"
#include "server_messages.h"

namespace {

bool has_prefix(const char *text, const char *prefix)
{
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

void send_text(int connection, const char *text)
{
    send_all(connection, text, strlen(text));
}

// The script's path as its own first argument; exec only reads it.
char *script_argument()
{
    return const_cast<char *>(SCRIPT_PATH);
}

// The objects' bytes back to back, from stream byte `skip` on (0 for all of
// them). Objects wholly before it are only looked up, so a token that MFS
// cannot serve ends the stream wherever it starts. A stream stopped by an
// object it could not send ends in a reset; one whose client has gone ends as
// any other reply.
reply_end stream_objects(int connection, const RequestPieces &pieces, uint64_t skip)
{
    for (size_t i = 0; i < pieces.count; ++i) {
        printf(MSG_TOKEN, pieces.piece[i]);
        const int32_t fsid = parse_fsid(pieces.piece[i]);
        if (skip > 0) {
            const int64_t length = fsid_stream_size(fsid);
            if (length < 0)
                return reply_end::reset; // the reader said why
            if (skip >= static_cast<uint64_t>(length)) {
                skip -= static_cast<uint64_t>(length);
                continue;
            }
        }
        const export_end end = export_fsid(connection, fsid, skip);
        if (end != export_end::sent)
            return end == export_end::unservable ? reply_end::reset : reply_end::orderly;
        skip = 0;
    }
    return reply_end::orderly;
}

reply_end serve_tystream(int connection, const char *request)
{
    RequestPieces pieces;
    fsid_tokens(request, &pieces);
    return stream_objects(connection, pieces, 0);
}

// The TYSTREAM reply of the list from byte `offset` on, after a marker that
// names the offset.
reply_end serve_tyresume(int connection, const char *request)
{
    RequestPieces pieces;
    uint64_t offset = 0;
    if (resume_request(request, &offset, &pieces) < 0) {
        printf(MSG_BOGUS, request);
        return reply_end::orderly;
    }
    char marker[RESUME_MARKER_SIZE + 1];
    snprintf(marker, sizeof marker, REPLY_RESUME_MARKER, static_cast<unsigned long long>(offset));
    if (send_all(connection, marker, RESUME_MARKER_SIZE) != 0)
        return reply_end::orderly;
    return stream_objects(connection, pieces, offset);
}

void serve_showing(int connection)
{
    // A script wins; without one the list comes from the recorder's database.
    if (!script_exists(SCRIPT_PATH)) {
        serve_mfs_listing(connection);
        return;
    }
    char *argv[] = {script_argument(), nullptr};
    ScriptChild child;
    if (start_script(SCRIPT_PATH, argv, &child) != 0) {
        send_text(connection, REPLY_NO_SCRIPT);
        return;
    }
    PieceReader reader(child.output);
    char piece[SCRIPT_PIECE_SIZE];
    long length;
    // A client that has gone only loses the rest of the reply: the script's
    // output is still read to its end so that the script can finish.
    while ((length = reader.next(piece, sizeof piece)) > 0) {
        send_all(connection, piece, static_cast<size_t>(length));
    }
    finish_script(&child);
}

// What a DELETE answers once its script has ended: "Done." for status 0 only;
// otherwise the script's own first line when it is an error line, else the
// plain refusal. first holds the first piece of its output.
void send_delete_outcome(int connection, int status, const char *first, long first_length)
{
    if (script_succeeded(status)) {
        send_text(connection, REPLY_DELETE_DONE);
        return;
    }
    const size_t prefix = strlen(REPLY_ERROR_PREFIX);
    size_t length = first_length > 0 ? static_cast<size_t>(first_length) : 0;
    if (length < prefix || memcmp(first, REPLY_ERROR_PREFIX, prefix) != 0) {
        send_text(connection, REPLY_DELETE_REFUSED);
        return;
    }
    // The line without its end (and without what a NUL would hide), then CR LF.
    const void *nul = memchr(first, '\0', length);
    if (nul != nullptr)
        length = static_cast<size_t>(static_cast<const char *>(nul) - first);
    while (length > 0 && (first[length - 1] == '\n' || first[length - 1] == '\r'))
        --length;
    send_all(connection, first, length);
    send_text(connection, REPLY_LINE_END);
}

void serve_delete(int connection, const char *request)
{
    // Without the script nothing could delete: say so, and start nothing.
    if (!script_exists(SCRIPT_PATH)) {
        send_text(connection, REPLY_DELETE_NO_SCRIPT);
        return;
    }
    // The request's words become the script's arguments one for one; no shell
    // ever sees them.
    RequestPieces pieces;
    request_words(request, &pieces);
    char *argv[REQUEST_MAX_PIECES + 2];
    argv[0] = script_argument();
    for (size_t i = 0; i <= pieces.count; ++i)
        argv[i + 1] = pieces.piece[i]; // with the null pointer

    ScriptChild child;
    if (start_script(SCRIPT_PATH, argv, &child) != 0) {
        send_text(connection, REPLY_NO_SCRIPT);
        return;
    }
    PieceReader reader(child.output);
    char first[SCRIPT_PIECE_SIZE];
    const long first_length = reader.next(first, sizeof first);
    char discard[SCRIPT_PIECE_SIZE];
    if (first_length > 0) {
        while (reader.next(discard, sizeof discard) > 0) {
        }
    }
    // Only the script's end tells whether it deleted.
    const int status = finish_script(&child);
    send_delete_outcome(connection, status, first, first_length);
}

} // namespace

reply_end handle_request(int connection, const char *request)
{
    if (has_prefix(request, COMMAND_TYSTREAM))
        return serve_tystream(connection, request);
    if (has_prefix(request, COMMAND_TYRESUME))
        return serve_tyresume(connection, request);
    if (has_prefix(request, COMMAND_SHOWING)) {
        serve_showing(connection);
    } else if (has_prefix(request, COMMAND_DELETE)) {
        serve_delete(connection, request);
    } else {
        printf(MSG_BOGUS, request);
    }
    return reply_end::orderly;
}
