// Record-by-record listings of a chunk for the .txt log at the high verbose levels.
#include "chunk_dumps.h"

#include <cstdio>

#include "mpeg_headers.h"

namespace {

// Builds one line from pieces so that each line reaches the printer in one call.
class LineBuilder {
public:
    // Appends text until the buffer is full and silently drops the rest. The result stays
    // terminated, so calls can be chained without checking for room.
    void addText(const char *text)
    {
        // The spare byte is kept for the terminator, so a line holds at most 127 characters.
        while (*text != '\0' && used_ + 1 < sizeof text_)
            text_[used_++] = *text++;
        text_[used_] = '\0';
    }
    // Values are padded with a space, not a zero: 0x0a gives " a", with one more space in front
    // unless it is the first byte.
    void addByte(bool first, unsigned char value)
    {
        char piece[8];
        std::snprintf(piece, sizeof piece, first ? "%2x" : " %2x", value);
        addText(piece);
    }
    const char *text() const { return text_; }

private:
    // The longest line built here is the data line: 16 characters of label, 16 times 3 for the
    // bytes and 2 for the line end make 66.
    char text_[128] = {0};
    size_t used_ = 0;
};

} // namespace

void ChunkDumps::dumpRecordTable(const char *label, const unsigned char *chunk)
{
    unsigned n = chunkRecordCount(chunk);
    printer_.logPrint("\r\n%s: Number of Records: %3d (%2x %2x %2x %2x)\r\n", label, static_cast<int>(n), chunk[0],
                      chunk[1], chunk[2], chunk[3]);
    for (unsigned i = 0; i < n && i < static_cast<unsigned>(kCheckedRecords); ++i) {
        const unsigned char *e = chunk + kChunkHeadSize + kRecordEntrySize * i;
        int size = static_cast<int>(recordSize(e));
        unsigned type = recordType(e);
        if (type == kVideoRecord || type == kAudioRecord)
            printer_.logPrint("%s: #%4d %s (%8d): %2x %2x %2x %2x %2x %2x %2x %2x %2x %2x %2x %2x %2x %2x %2x %2x\r\n",
                              label, static_cast<int>(i), type == kVideoRecord ? "vid" : "aud", size, e[0], e[1], e[2],
                              e[3], e[4], e[5], e[6], e[7], e[8], e[9], e[10], e[11], e[12], e[13], e[14], e[15]);
        else
            printer_.logPrint("%s: #%4d %3d (%8d): %2x %2x %2x %2x %2x %2x %2x %2x %2x %2x %2x %2x %2x %2x %2x %2x\r\n",
                              label, static_cast<int>(i), static_cast<int>(type), size, e[0], e[1], e[2], e[3], e[4],
                              e[5], e[6], e[7], e[8], e[9], e[10], e[11], e[12], e[13], e[14], e[15]);
        std::fflush(stdout);
    }
}

void ChunkDumps::dumpChunk(const char *label, const unsigned char *chunk)
{
    unsigned n = chunkRecordCount(chunk);
    printer_.logPrint("\r\n%s: Number of Records: %3d (%2x %2x %2x %2x)\r\n", label, static_cast<int>(n), chunk[0],
                      chunk[1], chunk[2], chunk[3]);

    RecordWalk walk(chunk);
    TyRecordView r;
    while (walk.next(r)) {
        const unsigned char *e = r.entry;
        unsigned number = r.type;
        if (r.type == kVideoRecord)
            number = ++dumpVideoCount_;
        else if (r.type == kAudioRecord)
            number = ++dumpAudioCount_;

        printer_.logPrint("                %2d %2d %2d %2d %2d %2d %2d %2d %2d %2d %2d %2d %2d %2d %2d %2d\r\n", 0, 1,
                          2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        printer_.logPrint("                ===============================================\r\n");
        printer_.logPrint("#%6d (%8d): %2x %2x %2x %2x %2x %2x %2x %2x %2x %2x %2x %2x %2x %2x %2x %2x\r\n",
                          static_cast<int>(number), static_cast<int>(r.size), e[0], e[1], e[2], e[3], e[4], e[5], e[6],
                          e[7], e[8], e[9], e[10], e[11], e[12], e[13], e[14], e[15]);
        std::fflush(stdout);

        if (r.type == kVideoRecord || r.type == kAudioRecord) {
            LineBuilder data;
            data.addText("  Data Start:   ");
            size_t shown = r.available < 16 ? r.available : 16;
            for (size_t k = 0; k < shown; ++k) {
                data.addByte(true, r.body[k]);
                data.addText(" ");
            }
            data.addText("\r\n");
            printer_.logPrintText(data.text());

            // The 16 bytes behind the payload; near the chunk end only those that exist.
            LineBuilder next;
            next.addText("  Next Start:   ");
            size_t after = r.offset + r.size;
            for (size_t k = 0; k < 16 && after + k < kTyChunkSize; ++k)
                next.addByte(k == 0, chunk[after + k]);
            next.addText("\r\n");
            printer_.logPrintText(next.text());

            if (r.type == kVideoRecord && r.size == kPesRecordSize && r.subtype == kVideoPesSubtype &&
                r.available >= kPesHeaderBytes) {
                uint32_t t = parsePesHeader(r.body, printer_.verboseLevel());
                printer_.logPrint("Video Embedded PES Header: (%d) ", static_cast<int>(t));
                printer_.logTicksLine(t);
            } else if (r.type == kAudioRecord && r.body != nullptr) {
                size_t window = r.toChunkEnd < 16 ? r.toChunkEnd : 16;
                int start = findAudioPesStart(r.body, window);
                if (start >= 0 && static_cast<size_t>(start) + verdict_.kind->audioPtsReach <= r.toChunkEnd) {
                    uint32_t t = verdict_.kind->audioPts(r.body + start, printer_.verboseLevel());
                    printer_.logPrint("#2 Audio Embedded PES Header: (%d) ", static_cast<int>(t));
                    printer_.logTicksLine(t);
                }
            }
        }

        if (!isOtherRecordType(r.type) && r.body != nullptr) {
            // Start codes may run on into the next record's bytes, never past the chunk.
            size_t end = r.offset + r.size;
            size_t o = r.offset;
            while (o < end && o + 4 <= kTyChunkSize) {
                const unsigned char *p = chunk + o;
                if (p[0] == 0 && p[1] == 0 && p[2] == 1 && (p[3] == 0xB3 || p[3] == 0xB8)) {
                    bool whole = o + kSeqHeaderBytes <= kTyChunkSize;
                    if (p[3] == 0xB3) {
                        printer_.logPrint("*%2X %2X %2X %2X*", p[0], p[1], p[2], p[3]);
                        printer_.logPrint("\r\n");
                        if (whole)
                            parseSeqHeader(p);
                        printer_.logPrint(
                            "#%2d (%8d): %2x %2x %2x %2x %2x %2x %2x %2x %2x %2x %2x %2x %2x %2x %2x %2x\r\n", r.index,
                            static_cast<int>(r.size), e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7], e[8], e[9], e[10],
                            e[11], e[12], e[13], e[14], e[15]);
                    } else {
                        printer_.logPrint("*%2X %2X %2X %2X*", p[0], p[1], p[2], p[3]);
                        if (whole)
                            parseGopHeader(p);
                    }
                    o += 5;
                } else {
                    ++o;
                }
            }
        }
        printer_.logPrint("\r\n");
    }
    printer_.logPrint("*****DONE with HEADERS!!!!!\r\n");
}
