#include "listing.h"

#include <cstdio>
#include <cstring>

#include "local_time.h"
#include "mfs.h"
#include "tivodb_layout.h"
#include "tivodb_messages.h"
#include "tydb.h"
#include "tydir.h"

namespace {

constexpr size_t OUTPUT_BUFFER = 4096;
constexpr uint32_t SEEN_SLOTS = 16384; // a power of two, well above TIVODB_MAX_RECORDINGS
constexpr uint64_t MIB = 1024 * 1024;

unsigned char g_directory[TIVODB_DIRECTORY_BUFFER];
unsigned char g_recording[TIVODB_OBJECT_BUFFER];
unsigned char g_other[TIVODB_OBJECT_BUFFER];

struct Listing {
    ListingSink sink;
    ListingStats *stats;
    bool stopped;
    TimeZone zone;
    int32_t visited[TIVODB_MAX_DIRECTORIES];
    uint32_t visited_count;
    int32_t pending[TIVODB_MAX_PENDING];
    uint32_t pending_count;
    uint32_t seen_count;
    TyDbObject recording;
    // g_other holds the object other_fsid (0: none); other_ok when it parsed.
    int32_t other_fsid;
    bool other_ok;
    TyDbObject other;
    char out[OUTPUT_BUFFER];
    size_t out_length;
};

Listing g;
listing_read_observer g_observer = nullptr;
int32_t g_seen[SEEN_SLOTS];
unsigned char g_seen_used[SEEN_SLOTS];

// ---- output ----------------------------------------------------------------

void flush_output()
{
    if (g.out_length > 0 && !g.stopped && g.sink.write(g.sink.context, g.out, g.out_length) != 0)
        g.stopped = true;
    g.out_length = 0;
}

void put(const char *data, size_t length)
{
    while (length > 0) {
        if (g.out_length == OUTPUT_BUFFER)
            flush_output();
        size_t n = OUTPUT_BUFFER - g.out_length;
        if (n > length)
            n = length;
        memcpy(g.out + g.out_length, data, n);
        g.out_length += n;
        data += n;
        length -= n;
    }
}

void put_text(const char *text)
{
    put(text, strlen(text));
}

// A value never holds what would end its tag or its line.
void put_escaped(const unsigned char *text, uint32_t length)
{
    for (uint32_t i = 0; i < length; ++i) {
        char c = static_cast<char>(text[i]);
        if (c == '\r' || c == '\n' || c == '\t' || c == '>')
            c = ' ';
        put(&c, 1);
    }
}

// One tag. Our own values (dates, numbers) hold nothing to escape; the
// database's may.
void put_tag(const char *name, const unsigned char *value, uint32_t length)
{
    put_text("<");
    put_text(name);
    put_text(">:<");
    put_escaped(value, length);
    put_text(">");
}

void put_tag(const char *name, const char *value)
{
    put_tag(name, reinterpret_cast<const unsigned char *>(value), uint32_t(strlen(value)));
}

// ---- reading ---------------------------------------------------------------

// Reads an object's first bytes, at most capacity of them. Returns the bytes
// held, or -1 when MFS has no such object (the reader said why).
int64_t read_object(int32_t fsid, unsigned char *buffer, uint32_t capacity)
{
    const int64_t size = fsid_size(fsid);
    if (size < 0)
        return -1;
    if (g_observer != nullptr)
        g_observer(fsid);
    const uint32_t wanted = size < int64_t(capacity) ? uint32_t(size) : capacity;
    return int64_t(fsid_read(fsid, buffer, 0, wanted));
}

bool visited(int32_t fsid)
{
    for (uint32_t i = 0; i < g.visited_count; ++i)
        if (g.visited[i] == fsid)
            return true;
    return false;
}

// Reads a directory into g_directory, once per listing. Returns the bytes held,
// or -1.
int64_t read_directory(int32_t fsid)
{
    if (visited(fsid))
        return -1;
    if (g.visited_count == TIVODB_MAX_DIRECTORIES) {
        fprintf(stderr, MSG_TOO_MANY_DIRECTORIES, int(fsid), TIVODB_MAX_DIRECTORIES);
        return -1;
    }
    g.visited[g.visited_count++] = fsid;
    const int64_t held = read_object(fsid, g_directory, sizeof g_directory);
    if (held >= 0)
        ++g.stats->directories;
    return held;
}

// The object an other fsid names, in g_other; null when it is missing or torn.
const TyDbObject *load_other(int32_t fsid)
{
    if (fsid == g.other_fsid)
        return g.other_ok ? &g.other : nullptr;
    g.other_fsid = fsid;
    g.other_ok = false;
    const int64_t held = read_object(fsid, g_other, sizeof g_other);
    if (held < 0)
        return nullptr;
    ++g.stats->objects;
    if (tydb_check(fsid, g_other, uint32_t(held), &g.other) != 0) {
        fprintf(stderr, MSG_OBJECT_TORN, int(fsid));
        return nullptr;
    }
    g.other_ok = true;
    return &g.other;
}

// The subobject a reference held in `holder` names, when it is of the given type.
// The holder's own fsid names one of its subobjects; another fsid that object's
// primary subobject. Loading another object may replace the holder's bytes when
// they are in g_other: callers take what they need from it first.
bool resolve(const TyDbObject &holder, const TyDbReference &reference, uint16_t type, const TyDbObject **object,
             int32_t *subobject)
{
    const TyDbObject *in = nullptr;
    int32_t sub = -1;
    if (reference.fsid == holder.fsid) {
        in = &holder;
        sub = tydb_subobject(holder, reference.subobject_id);
    } else if (reference.fsid == g.recording.fsid) {
        in = &g.recording;
        sub = tydb_primary(g.recording);
    } else {
        in = load_other(reference.fsid);
        if (in != nullptr)
            sub = tydb_primary(*in);
    }
    if (in == nullptr || sub < 0 || tydb_subobject_type(*in, sub) != type)
        return false;
    *object = in;
    *subobject = sub;
    return true;
}

void read_time_zone(int32_t fsid)
{
    const TyDbObject *config = load_other(fsid);
    if (config == nullptr)
        return;
    const int32_t sub = tydb_primary(*config);
    if (sub < 0 || tydb_subobject_type(*config, sub) != TYDB_TYPE_LOCATION_CONFIG)
        return;
    int32_t value = 0;
    if (tydb_int(*config, sub, TYDB_LOCATION_TIME_ZONE_OFFSET, &value) == 0)
        g.zone.offset_seconds = value;
    if (tydb_int(*config, sub, TYDB_LOCATION_USE_DAYLIGHT_SAVINGS, &value) == 0)
        g.zone.us_daylight_saving = value == TYDB_DAYLIGHT_SAVINGS_US;
}

// Whether the recording was met before in this listing; else it is noted.
// Returns -1 when no more can be noted.
int seen_before(int32_t fsid)
{
    uint32_t h = (uint32_t(fsid) * 2654435761u) & (SEEN_SLOTS - 1);
    while (g_seen_used[h]) {
        if (g_seen[h] == fsid)
            return 1;
        h = (h + 1) & (SEEN_SLOTS - 1);
    }
    if (g.seen_count == TIVODB_MAX_RECORDINGS)
        return -1;
    g_seen_used[h] = 1;
    g_seen[h] = fsid;
    ++g.seen_count;
    return 0;
}

// ---- one recording -----------------------------------------------------------

void put_program(const TyDbObject &object, int32_t sub)
{
    static const struct {
        const char *tag;
        uint8_t id;
    } fields[] = {{"Title", TYDB_PROGRAM_TITLE},
                  {"EpisodeTitle", TYDB_PROGRAM_EPISODE_TITLE},
                  {"Description", TYDB_PROGRAM_DESCRIPTION}};
    for (const auto &field : fields) {
        const unsigned char *text = nullptr;
        uint32_t length = 0;
        if (tydb_string(object, sub, field.id, &text, &length) == 0 && length > 0)
            put_tag(field.tag, text, length);
    }
}

struct Moment {
    bool known = false;
    int32_t days = 0;
    int32_t seconds = 0;
};

Moment moment_of(const TyDbObject &object, int32_t sub, uint8_t date_id, uint8_t time_id)
{
    Moment m;
    m.known = tydb_int(object, sub, date_id, &m.days) == 0 && tydb_int(object, sub, time_id, &m.seconds) == 0;
    return m;
}

void list_recording(int32_t fsid)
{
    const int seen = seen_before(fsid);
    if (seen > 0)
        return;
    if (seen < 0) {
        fprintf(stderr, MSG_TOO_MANY_RECORDINGS, int(fsid), TIVODB_MAX_RECORDINGS);
        return;
    }
    const int64_t held = read_object(fsid, g_recording, sizeof g_recording);
    if (held < 0)
        return; // an entry without an object
    ++g.stats->objects;
    const TyDbObject &rec = g.recording;
    int32_t primary = -1;
    if (tydb_check(fsid, g_recording, uint32_t(held), &g.recording) == 0)
        primary = tydb_primary(rec);
    if (primary < 0 || tydb_subobject_type(rec, primary) != TYDB_TYPE_RECORDING) {
        g.recording.fsid = 0;
        fprintf(stderr, MSG_RECORDING_TORN, int(fsid));
        return;
    }
    int32_t state = 0;
    if (tydb_int(rec, primary, TYDB_RECORDING_STATE, &state) != 0 || state != TYDB_STATE_COMPLETE)
        return;

    // What the showing gives is taken before its program may replace its bytes.
    Moment when;
    bool have_program = false;
    TyDbReference program_ref = {0, 0};
    TyDbObject showing_holder = {0, nullptr, 0};
    TyDbReference ref;
    const TyDbObject *in = nullptr;
    int32_t sub = -1;
    if (tydb_reference(rec, primary, TYDB_RECORDING_SHOWING, 0, &ref) == 0 &&
        resolve(rec, ref, TYDB_TYPE_SHOWING, &in, &sub)) {
        when = moment_of(*in, sub, TYDB_SHOWING_DATE, TYDB_SHOWING_TIME);
        have_program = tydb_reference(*in, sub, TYDB_SHOWING_PROGRAM, 0, &program_ref) == 0;
        showing_holder = *in;
    }
    if (!when.known)
        when = moment_of(rec, primary, TYDB_RECORDING_START_DATE, TYDB_RECORDING_START_TIME);
    if (have_program && resolve(showing_holder, program_ref, TYDB_TYPE_PROGRAM, &in, &sub))
        put_program(*in, sub);
    if (when.known) {
        char date[LOCAL_DATE_SIZE];
        char day[LOCAL_DAY_SIZE];
        format_local_time(when.days, when.seconds, g.zone, date, day);
        put_tag("Date", date);
        put_tag("Day", day);
    }

    int32_t parts[TIVODB_MAX_PARTS];
    uint32_t part_count = 0;
    uint64_t bytes = 0;
    for (uint32_t i = 0; tydb_reference(rec, primary, TYDB_RECORDING_PART, i, &ref) == 0; ++i) {
        if (part_count == TIVODB_MAX_PARTS) {
            fprintf(stderr, MSG_TOO_MANY_PARTS, int(fsid), TIVODB_MAX_PARTS);
            break;
        }
        int32_t file = 0;
        if (!resolve(rec, ref, TYDB_TYPE_RECORDING_PART, &in, &sub) || tydb_file(*in, sub, TYDB_PART_FILE, &file) != 0)
            continue;
        parts[part_count++] = file;
        const int64_t length = fsid_stream_size(file);
        if (length > 0)
            bytes += uint64_t(length);
    }
    char number[24];
    snprintf(number, sizeof number, "%llu", static_cast<unsigned long long>((bytes + MIB - 1) / MIB));
    put_tag("TotalSize", number);
    put_text("<TyStream>:<");
    for (uint32_t i = 0; i < part_count; ++i) {
        snprintf(number, sizeof number, "/%d", int(parts[i]));
        put_text(number);
    }
    put_text(">");
    snprintf(number, sizeof number, "%d", int(fsid));
    put_tag("FSID", number);
    put_text("\n");
    ++g.stats->recordings;
}

// ---- the index -----------------------------------------------------------------

// Lists the directory last read into g_directory; a meta-directory's
// directories are queued so that they are listed next, in its order.
void list_directory(uint32_t held)
{
    TyDirWalk walk(g_directory, held);
    TyDirEntry entry;
    if (!walk.is_meta()) {
        while (!g.stopped && walk.next(&entry))
            list_recording(entry.fsid);
        return;
    }
    uint32_t count = 0;
    while (walk.next(&entry))
        ++count;
    const uint32_t room = TIVODB_MAX_PENDING - g.pending_count;
    const uint32_t pushed = count < room ? count : room;
    // A stack: the first entry goes on top.
    const uint32_t base = g.pending_count;
    TyDirWalk again(g_directory, held);
    for (uint32_t i = 0; again.next(&entry); ++i) {
        if (i == pushed) {
            fprintf(stderr, MSG_TOO_MANY_PENDING, int(entry.fsid), TIVODB_MAX_PENDING);
            break;
        }
        g.pending[base + pushed - 1 - i] = entry.fsid;
    }
    g.pending_count = base + pushed;
}

} // namespace

void tivodb_set_read_observer(listing_read_observer observer)
{
    g_observer = observer;
}

int tivodb_list(const ListingSink &sink, ListingStats *stats)
{
    ListingStats ignored;
    // Each listing sees the database as it is now, inodes included.
    fsid_forget_cached_inode();
    g.stopped = false;
    g.zone = TimeZone();
    g.visited_count = 0;
    g.pending_count = 0;
    g.seen_count = 0;
    g.recording = TyDbObject{0, nullptr, 0};
    g.other_fsid = 0;
    g.other_ok = false;
    g.out_length = 0;
    memset(g_seen_used, 0, sizeof g_seen_used);
    g.sink = sink;
    g.stats = stats != nullptr ? stats : &ignored;
    *g.stats = ListingStats();

    int32_t recording_dir = 0;
    int32_t state_dir = 0;
    int64_t held = read_directory(TYDIR_ROOT_FSID);
    if (held >= 0) {
        recording_dir = tydir_find(g_directory, uint32_t(held), TIVODB_RECORDING_DIR);
        state_dir = tydir_find(g_directory, uint32_t(held), TIVODB_STATE_DIR);
    }
    if (state_dir != 0 && (held = read_directory(state_dir)) >= 0) {
        const int32_t config = tydir_find(g_directory, uint32_t(held), TIVODB_LOCATION_CONFIG);
        if (config != 0)
            read_time_zone(config);
    }
    int32_t index = 0;
    if (recording_dir != 0 && (held = read_directory(recording_dir)) >= 0) {
        for (unsigned i = 0; i < TIVODB_INDEX_NAME_COUNT && index == 0; ++i)
            index = tydir_find(g_directory, uint32_t(held), TIVODB_INDEX_NAMES[i]);
    }
    if (index == 0 || (held = read_directory(index)) < 0) {
        fputs(MSG_NO_INDEX, stderr);
        fflush(stderr);
        return -1;
    }
    list_directory(uint32_t(held));
    while (!g.stopped && g.pending_count > 0) {
        const int32_t next = g.pending[--g.pending_count];
        held = read_directory(next);
        if (held >= 0)
            list_directory(uint32_t(held));
    }
    flush_output();
    fflush(stderr);
    return int(g.stats->recordings);
}
