#include "protocol.h"

#include <cstdio>
#include <cstring>

#include "export.h"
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

void serve_tystream(int connection, const char *request)
{
    RequestPieces pieces;
    fsid_tokens(request, &pieces);
    for (size_t i = 0; i < pieces.count; ++i) {
        printf(MSG_TOKEN, pieces.piece[i]);
        if (export_fsid(connection, parse_fsid(pieces.piece[i])) == 0)
            return;
    }
}

void serve_showing(int connection)
{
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

void serve_delete(int connection, const char *request)
{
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
    char discard[SCRIPT_PIECE_SIZE];
    while (reader.next(discard, sizeof discard) > 0) {
    }
    send_text(connection, REPLY_DELETE_DONE);
    finish_script(&child);
}

} // namespace

void handle_request(int connection, const char *request)
{
    if (has_prefix(request, COMMAND_TYSTREAM)) {
        serve_tystream(connection, request);
    } else if (has_prefix(request, COMMAND_SHOWING)) {
        serve_showing(connection);
    } else if (has_prefix(request, COMMAND_DELETE)) {
        serve_delete(connection, request);
    } else {
        printf(MSG_BOGUS, request);
    }
}
