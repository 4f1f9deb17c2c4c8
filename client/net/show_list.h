// The recordings list: fetching it with SHOWING, parsing the listing text into the
// ShowTable and the list lines, deleting recordings, and Select All. All of it runs on
// the window's thread and blocks it until done.
#pragma once

#include <cstddef>

#include "show_record.h"
#include "window_port.h"

// Selections act on at most this many recordings, the first ones in list order.
constexpr int kMaxSelectedShows = 200;
// Horizontal scroll width of the recordings list, in pixels.
constexpr int kListExtentPixels = 1500;
// Bytes asked for by each receive of a listing or a delete reply.
constexpr size_t kListReceiveSize = 1024;
// A delete reply that starts so is the server's refusal, not a confirmation.
constexpr char kRefusalPrefix[] = "<ERROR>:<";
// A listing is kept whole up to this size; past it the rest is dropped with a log line.
constexpr size_t kMaxListingBytes = 16u * 1024 * 1024;
// The table keeps at most this many recordings; the rest are dropped with a log line.
constexpr int kMaxShowRecords = 4096;

// Appends one record and one list line per listing line that holds a '<', until the
// table holds kMaxShowRecords. Logs the tags of other names. Reads only text[0..length).
// True when lines were left out because the table was full.
bool parseShowList(const char *text, size_t length, ShowTable &table, WindowPort &window);

// Empties the list and the table, fetches the listing from the address in the window and
// fills both. 0 on success, -1 when the connection failed, the reply was empty, or it
// broke off (a reset, or the server's silence): then the whole lines that came are shown.
// *cut (when given) says whether the list was cut at kMaxShowRecords or kMaxListingBytes:
// the table then holds only the first recordings, and a caller that must see them all
// cannot count that as success.
int fetchShowList(WindowPort &window, ShowTable &table, bool *cut = nullptr);

// The Delete command: one DELETE per selected recording (at most kMaxSelectedShows), each
// over its own connection, then the list is fetched again. 0 when every selected delete
// was confirmed by a whole reply, -1 otherwise (nothing selected, a record without FSID,
// a failed connection, an empty, broken or silent reply, a refusal). A refusal leaves
// that recording and goes on with the next.
int deleteShows(WindowPort &window, ShowTable &table);

// Select All.
void selectAllShows(WindowPort &window);
