#include "show_list.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "connection.h"
#include "net_messages.h"
#include "tick_count.h"

namespace {

// Ties a tag name to the ShowRecord member that takes its value, so one assignment through a
// member pointer serves every known tag.
struct KnownTag {
    const char *name;
    // Characters in name without the terminator; the value's position is computed from it, so it
    // must match the text.
    size_t length;
    std::optional<std::string> ShowRecord::*field;
    bool dropFirst; // the TyStream value starts with a separator of its own
};

// In the order they are tried: a tag name counts as the first known name it begins with.
const KnownTag kKnownTags[] = {
    {"Title", 5, &ShowRecord::title, false},
    {"EpisodeTitle", 12, &ShowRecord::episodeTitle, false},
    {"Description", 11, &ShowRecord::description, false},
    {"TyStream", 8, &ShowRecord::tyStream, true},
    {"TotalSize", 9, &ShowRecord::totalSize, false},
    {"Date", 4, &ShowRecord::date, false},
    {"Day", 3, &ShowRecord::day, false},
    {"FSID", 4, &ShowRecord::fsid, false},
};

// Between a tag's name and its value: ">:<".
constexpr size_t kTagJoinLength = 3;

// Index of the first c in text[from, end), or end.
size_t findChar(const char *text, size_t from, size_t end, char c)
{
    for (size_t i = from; i < end; ++i) {
        if (text[i] == c)
            return i;
    }
    return end;
}

// Compares only when the whole known name fits in available, so a name cut off by the line's end
// is never read past it.
const KnownTag *matchKnownTag(const char *name, size_t available)
{
    for (const KnownTag &tag : kKnownTags) {
        if (tag.length <= available && std::char_traits<char>::compare(name, tag.name, tag.length) == 0)
            return &tag;
    }
    return nullptr;
}

// Walks the tags of text[start, end), start being a '<'.
void parseLine(const char *text, size_t start, size_t end, ShowRecord &record, WindowPort &window)
{
    size_t p = start;
    while (p < end) {
        const KnownTag *tag = matchKnownTag(text + p + 1, end - p - 1);
        // For "<Title>:<Nova>" with p at 0, nameEnd is 6, valueStart 9 and valueEnd 13, which
        // leaves "Nova".
        size_t nameEnd = tag ? p + 1 + tag->length : findChar(text, p + 1, end, '>');
        // Held at end, so a tag torn off early yields an empty value instead of a start beyond the
        // line.
        size_t valueStart = nameEnd + kTagJoinLength < end ? nameEnd + kTagJoinLength : end;
        size_t valueEnd = findChar(text, valueStart, end, '>');
        std::string value(text + valueStart, valueEnd - valueStart);
        if (tag) {
            // "/1234/1235" is stored as "1234/1235".
            if (tag->dropFirst && !value.empty())
                value.erase(0, 1);
            // A tag repeated within a line overwrites the earlier value.
            record.*(tag->field) = std::move(value);
        } else {
            std::string name(text + p + 1, nameEnd - p - 1);
            sendLog(&window, "Unknown tag <%s>\r\n", name.c_str());
            sendLog(&window, "\ttag data <%s>\r\n", value.c_str());
        }
        // valueEnd lies past p in every case, so the walk always moves on; a '<' inside a value is
        // not taken for a new tag.
        p = findChar(text, valueEnd, end, '<');
    }
}

// Shows received bytes in the log as they are, in texts no longer than a sink takes.
void logPiece(WindowPort &window, const char *data, size_t length)
{
    // Received bytes carry no terminator, so each piece leaves one byte of text free for it.
    char text[kMaxSinkText + 1];
    for (size_t at = 0; at < length;) {
        size_t n = length - at < static_cast<size_t>(kMaxSinkText) ? length - at : kMaxSinkText;
        std::memcpy(text, data + at, n);
        text[n] = '\0';
        window.logText(text);
        at += n;
    }
}

std::string addressOf(WindowPort &window)
{
    std::string address = window.addressText();
    if (address.size() > static_cast<size_t>(kMaxFieldText))
        address.resize(kMaxFieldText);
    return address;
}

} // namespace

bool parseShowList(const char *text, size_t length, ShowTable &table, WindowPort &window)
{
    size_t p = findChar(text, 0, length, '<');
    while (p < length) {
        // A listing of countless tiny lines must not grow the table without end.
        if (table.count() >= kMaxShowRecords) {
            sendLog(&window, kFormatListTooLong, kMaxShowRecords);
            return true;
        }
        size_t lineEnd = findChar(text, p, length, '\n');
        ShowRecord record;
        parseLine(text, p, lineEnd, record, window);
        window.addListLine(formatListLine(record).c_str());
        table.records.push_back(std::move(record));
        if (lineEnd >= length)
            break;
        p = findChar(text, lineEnd + 1, length, '<');
    }
    return false;
}

int fetchShowList(WindowPort &window, ShowTable &table, bool *cut)
{
    if (cut != nullptr)
        *cut = false;
    window.setListExtent(kListExtentPixels);
    sendLog(&window, "Clear Now Showing List...\r\n");
    window.clearList();
    table.clear();

    std::string address = addressOf(window);
    sendLog(&window, "Connecting to '%s'\r\n", address.c_str());
    SocketHandle socket = connectToServer(address.c_str(), kServerPort);
    if (socket == kInvalidSocket) {
        sendLog(&window, "ERROR: Failed to Connect!\r\n");
        return -1;
    }
    sendLog(&window, "Connected...\r\n");
    sendLog(&window, "Getting NowShowing data...\r\n");
    sendRequest(socket, "SHOWING");
    uint32_t startTick = tickCount();

    std::string reply;
    reply.reserve(102400);
    char piece[kListReceiveSize];
    unsigned long count = 0;
    bool cutAtBytes = false;
    bool broken = false;
    for (;;) {
        long n = receiveReply(socket, piece, sizeof piece);
        if (n == kReplyTimedOut)
            sendLog(&window, kTextServerStopped);
        if (n < 0)
            broken = true;
        if (n <= 0)
            break;
        if (reply.size() + static_cast<size_t>(n) > kMaxListingBytes) {
            cutAtBytes = true;
            break;
        }
        reply.append(piece, static_cast<size_t>(n));
        count += static_cast<unsigned long>(n);
        if (count % 1024 == 0)
            sendStatus(&window, "Read %lu kbytes", count / 1024);
    }
    std::fputs("Got a null read... Leaving!\n", stdout);
    uint32_t endTick = tickCount();
    sendStatus(&window, "Done... Read %lu kbytes", count / 1024);
    if (count == 0) {
        sendLog(&window, "Sorry.. Could not obtain the list.\r\n");
        closeConnection(socket);
        return -1;
    }
    sendLog(&window, "Total Size = %lukbytes in %f seconds...\r\n", count / 1024,
            static_cast<double>(endTick - startTick) * 0.001);
    if (cutAtBytes) {
        sendLog(&window, "WARNING: The list is longer than %lu kbytes; the recordings after that are not shown.\r\n",
                static_cast<unsigned long>(kMaxListingBytes / 1024));
    } else if (broken) {
        sendLog(&window, kTextListBrokeOff);
    }
    if (cutAtBytes || broken) {
        // Cut here, or broken off by the server: the last line, without its LF, may end
        // anywhere, even inside an fsid, and would give a record with a wrong fsid list.
        // Only whole lines are shown.
        size_t lastEnd = reply.rfind('\n');
        reply.resize(lastEnd == std::string::npos ? 0 : lastEnd + 1);
    }
    bool cutAtCount = parseShowList(reply.data(), reply.size(), table, window);
    if (cut != nullptr)
        *cut = cutAtBytes || cutAtCount;
    closeConnection(socket);
    return broken ? -1 : 0;
}

int deleteShows(WindowPort &window, ShowTable &table)
{
    window.showWaitCursor();
    sendLog(&window, "Deleting list from the server...\r\n");
    std::vector<int> selected = window.selectedItems();
    if (selected.empty()) {
        sendLog(&window, "Sorry... You must select at least 1 show first...\r\n");
        window.showArrowCursor();
        return -1;
    }
    if (selected.size() > static_cast<size_t>(kMaxSelectedShows))
        selected.resize(kMaxSelectedShows);

    bool allConfirmed = true;
    for (int index : selected) {
        if (index < 0 || index >= table.count())
            continue;
        const ShowRecord &record = table.records[static_cast<size_t>(index)];
        // "DELETE (null)" would ask the script to delete something no one chose.
        if (!record.fsid || record.fsid->empty()) {
            sendLog(&window, kFormatNoFsid, displayName(record).c_str());
            allConfirmed = false;
            continue;
        }
        std::string address = addressOf(window);
        sendLog(&window, "Connecting to '%s'\r\n", address.c_str());
        SocketHandle socket = connectToServer(address.c_str(), kServerPort);
        if (socket == kInvalidSocket) {
            sendLog(&window, "ERROR: Failed to Connect!\r\n");
            allConfirmed = false;
            break;
        }
        sendLog(&window, "Connected...\r\n");
        sendLog(&window, "Deleting '%s'... ", displayName(record).c_str());
        std::string request = "DELETE " + *record.fsid;
        sendRequest(socket, request.c_str());

        char piece[kListReceiveSize];
        unsigned long count = 0;
        bool broken = false;
        // The reply's first bytes, enough to tell a refusal.
        std::string head;
        for (;;) {
            long n = receiveReply(socket, piece, sizeof piece);
            if (n == kReplyTimedOut) {
                sendLog(&window, "\r\n");
                sendLog(&window, kTextServerStopped);
            }
            if (n < 0)
                broken = true;
            if (n <= 0)
                break;
            logPiece(window, piece, static_cast<size_t>(n));
            count += static_cast<unsigned long>(n);
            if (head.size() < sizeof kRefusalPrefix - 1)
                head.append(piece, std::min(static_cast<size_t>(n), sizeof kRefusalPrefix - 1 - head.size()));
        }
        sendStatus(&window, "Done... Read %lu kbytes", count / 1024);
        sendLog(&window, "\r\n");
        closeConnection(socket);
        // A reply cut off by a reset or by silence does not confirm the delete.
        if (count == 0 || broken) {
            sendLog(&window, "Sorry.. Could not delete the show.\r\n");
            allConfirmed = false;
            break;
        }
        // The server could not delete this one (its text is in the log); the others are
        // still asked for.
        if (head == kRefusalPrefix) {
            sendLog(&window, "Sorry.. Could not delete the show.\r\n");
            allConfirmed = false;
        }
    }
    fetchShowList(window, table);
    window.showArrowCursor();
    return allConfirmed ? 0 : -1;
}

void selectAllShows(WindowPort &window)
{
    window.selectAllItems();
}
