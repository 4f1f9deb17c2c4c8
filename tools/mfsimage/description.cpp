// The text description the `mfsimage` program reads.
//
// One statement a line; words are separated by spaces or tabs; '#' at the start of
// a word begins a comment. A value with spaces is written in double quotes, where
// \" and \\ stand for a quote and a backslash. Numbers are decimal or 0x hex;
// `length` also takes the suffixes k, M and G (1024-based). Paths are used as
// written (relative ones from the current directory).
//
//   device PATH [sectors=N]            a device file; several are concatenated in order.
//                                      The last may leave out its size (then: as needed)
//   partition TYPE sectors=N [start=N] [name=TEXT] [signature=N]
//                                      an entry of the disk's partition map; type MFS
//                                      holds MFS. Any partition makes a whole disk
//   swap16                             write every 16-bit halfword byte-swapped
//   superblock [magic=N] [crc=bad] [total=N] [devlist=TEXT] [zonemap=none]
//   zone TYPE start=N sectors=N [map=N] [mapsectors=N] [crc=bad] [sectorfield=N]
//        [startfield=N]                TYPE: inode, app, media or a number. Zones chain in
//                                      the order given; map= places the zone's map;
//                                      startfield= stores another start in the map
//   object FSID [type=T] [units=U] [size=N] [runcount=N]
//          [file=PATH | pattern[=SEED] length=N | bytes=HEX | text=TEXT]
//          [inode] [runs=SECTOR:COUNT,...] [runlimit=N] [zone=INDEX] [slot=N] [chain=0|1]
//                                      T: NULL, tyFile, tyStream, tyDir, tyDb or a number;
//                                      U: bytes, chunks (0x20000) or a number; INDEX counts
//                                      the zone statements from 0
//   recording parts=FSID/FSID... [FSID=TEXT] [Title=TEXT] [EpisodeTitle=TEXT]
//          [Description=TEXT] [Date=TEXT] [Day=TEXT] [TotalSize=TEXT]
//   catalog PATH                       where the catalog goes
//   tivodb [index=NAME] [meta=N] [timezone=SECONDS] [dst=N] [dirfsid=N]
//                                      the recorder's database: root (fsid 1), /Recording
//                                      and its index NAME (default NowShowingByClassic), a
//                                      meta-directory of directories of N recordings when
//                                      meta= is given, /State/LocationConfig when timezone=
//                                      or dst= is; other directories from fsid dirfsid= (2)
//   program FSID [Title=TEXT] [EpisodeTitle=TEXT] [Description=TEXT]
//   station FSID [CallSign=TEXT] [Name=TEXT]
//   show FSID [parts=FSID/FSID...] [state=N] [program=FSID] [station=FSID] [date=DAYS]
//        [time=SECONDS] [startdate=DAYS] [starttime=SECONDS] [showing=0|1] [name=TEXT]
//        [damage=KIND]                 a Recording object in the index, in the order given;
//                                      KIND: cut, longtotal, shorttotal, subzero, subpast,
//                                      attrzero, attrpast, noprimary
#include "internal.h"

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>

namespace mfsimage {

namespace {

// One piece of a statement line, as split() cuts it. `sectors=100` becomes key "sectors" and value
// "100". A bare word, or one that opens with a quote, goes whole into key.
struct word {
    std::string key;   // the word, or the part before '='
    std::string value; // the part after '=' (unquoted)
    // Tells `Title=`, an option with an empty value, from `Title`, a bare word; value is empty in
    // both cases.
    bool has_value = false;
};

// The state one parse_description() call shares among its statement parsers: the name and line
// that open each error message, and where that message goes. The methods hold the grammar common
// to all statements, and the free functions below use them for one statement type each.
struct parser {
    std::string name;
    int line = 0;
    // Has to point at a string, because err() writes through it untested; parse_description()
    // supplies one of its own when its caller passes null.
    std::string *error;
    bool superblock_seen = false;

    // The constant -1 lets a parser or an option handler report and fail with a single `return
    // ps.err(...)`. Callers pass the -1 up without calling err() again, so the message that
    // survives is the one closest to the fault.
    int err(const std::string &message)
    {
        *error = name + ":" + std::to_string(line) + ": " + message;
        return -1;
    }

    // Reads a possibly quoted text from s at i.
    int text(const std::string &s, size_t &i, std::string *out)
    {
        // Without an opening quote nothing is special except the blanks that end the word: quotes,
        // backslashes and '#' inside it are kept as they are. In both forms i is left on the blank
        // after the text or at the end of s, where split() carries on.
        if (s[i] != '"') {
            while (i < s.size() && s[i] != ' ' && s[i] != '\t')
                out->push_back(s[i++]);
            return 0;
        }
        for (i++; i < s.size(); i++) {
            if (s[i] == '"') {
                i++;
                // A closing quote has to end the word. Otherwise `name="a"b` would silently become
                // two words, or one word joined in a way the writer may not have meant.
                if (i < s.size() && s[i] != ' ' && s[i] != '\t')
                    return err("text after a closing quote");
                return 0;
            }
            // Stepping over the backslash here makes the next line store the escaped character,
            // and keeps an escaped quote from being taken for the closing one. Before any other
            // character a backslash is ordinary text, so "a\b" keeps all three characters.
            if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == '"' || s[i + 1] == '\\'))
                i++;
            out->push_back(s[i]);
        }
        // parse_description() passes in one line at a time, so a quoted text cannot run on to the
        // next line.
        return err("unterminated quote");
    }

    // Cuts a line into words and appends them to *words. A blank line or one holding just a
    // comment adds nothing and still returns 0, which parse_description() relies on to skip it.
    int split(const std::string &s, std::vector<word> *words)
    {
        size_t i = 0;
        for (;;) {
            while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
                i++;
            // This test runs only where a word could start, so '#' begins a comment there and
            // nowhere else: `text=a#b` keeps its '#', while `text=a #b` ends after "a".
            if (i >= s.size() || s[i] == '#')
                return 0;
            word w;
            // A word that opens with a quote is not searched for '='. That is how a path
            // containing '=' is given: "a=b.img" arrives whole in key with has_value false, which
            // positional() requires.
            if (s[i] == '"') {
                if (text(s, i, &w.key) != 0)
                    return -1;
            } else {
                while (i < s.size() && s[i] != ' ' && s[i] != '\t' && s[i] != '=')
                    w.key.push_back(s[i++]);
                if (i < s.size() && s[i] == '=') {
                    i++;
                    w.has_value = true;
                    // When a blank or the line end follows '=', the value stays empty and text()
                    // is not called. `Title= x` is therefore an empty Title followed by a separate
                    // word "x".
                    if (i < s.size() && s[i] != ' ' && s[i] != '\t' && text(s, i, &w.value) != 0)
                        return -1;
                }
            }
            words->push_back(w);
        }
    }

    // Converts the whole of v or fails; *out is written only on success. max bounds the result
    // after any suffix has been applied. The base is 10 unless a 0x prefix is followed by
    // something, so a leading zero does not mean octal: "010" is ten.
    int number(const std::string &what, const std::string &v, uint64_t max, uint64_t *out, bool suffixes = false)
    {
        const char *p = v.c_str();
        int base = 10;
        if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
            base = 16;
            p += 2;
        }
        // strtoull alone would take signs and leading blanks.
        bool digit = (*p >= '0' && *p <= '9') || (base == 16 && ((*p >= 'a' && *p <= 'f') || (*p >= 'A' && *p <= 'F')));
        if (!digit)
            return err("bad number '" + v + "' for " + what);
        // strtoull reports overflow through errno but does not reset it on success, so a value
        // left over from an earlier call would look like an overflow if it were not cleared first.
        char *end = nullptr;
        errno = 0;
        unsigned long long n = std::strtoull(p, &end, base);
        bool overflow = errno == ERANGE;
        uint64_t scale = 1;
        // A recognised suffix moves end past its letter, and the check for leftover text then
        // covers every case: "10k" ends cleanly, while "10kB" and "10x" both leave characters
        // behind and are refused.
        if (suffixes && *end) {
            if (*end == 'k' || *end == 'K')
                scale = 1ull << 10;
            else if (*end == 'M')
                scale = 1ull << 20;
            else if (*end == 'G')
                scale = 1ull << 30;
            if (scale > 1)
                end++;
        }
        if (*end)
            return err("bad number '" + v + "' for " + what);
        // Dividing max rather than multiplying n keeps the test itself from wrapping. For
        // length=5G, n is 5 and scale is 2^30; with a max of 2^63-1 the limit is 8589934591, so 5
        // passes and the result is 5368709120.
        if (overflow || n > max / scale)
            return err(what + " " + v + " is too large (at most " + std::to_string(max) + ")");
        *out = uint64_t(n) * scale;
        return 0;
    }

    // The range check happens in 64 bits, so 4294967296 is reported as too large instead of being
    // cut down to 0 by the cast.
    int u32(const std::string &what, const std::string &v, uint32_t *out)
    {
        uint64_t n = 0;
        if (number(what, v, 0xFFFFFFFFull, &n) != 0)
            return -1;
        *out = static_cast<uint32_t>(n);
        return 0;
    }

    // number() refuses signs, so the minus is taken off here and the magnitude gets its own limit:
    // 0x80000000 for negatives, one more than for positives, which admits -2147483648. The
    // negation is done in 64 bits because 2^31 does not fit in int32_t. A lone "-" leaves an empty
    // text, which number() refuses.
    int fsid(const std::string &what, const std::string &v, int32_t *out)
    {
        bool negative = !v.empty() && v[0] == '-';
        uint64_t n = 0;
        if (number(what, negative ? v.substr(1) : v, negative ? 0x80000000ull : 0x7FFFFFFFull, &n) != 0)
            return -1;
        *out = negative ? static_cast<int32_t>(-int64_t(n)) : static_cast<int32_t>(n);
        return 0;
    }

    // Accepts one of the listed names, matched exactly and with regard to case, or else a number
    // up to max. max must fit in 32 bits, since the result is cast to uint32_t.
    int named(const std::string &what, const std::string &v,
              const std::vector<std::pair<const char *, uint32_t>> &names, uint64_t max, uint32_t *out)
    {
        for (const auto &n : names)
            if (v == n.first) {
                *out = n.second;
                return 0;
            }
        uint64_t x = 0;
        // A text that does not start with a digit is taken for a misspelt name, so the message
        // lists the accepted names instead of complaining about a bad number.
        if (v.empty() || v[0] < '0' || v[0] > '9') {
            std::string list;
            for (const auto &n : names)
                list += std::string(list.empty() ? "" : ", ") + n.first;
            return err("unknown " + what + " '" + v + "' (" + list + " or a number)");
        }
        if (number(what, v, max, &x) != 0)
            return -1;
        *out = static_cast<uint32_t>(x);
        return 0;
    }

    // write_catalog() applies the same test to every field later on. Testing here as well stops
    // the parse at the offending statement, with the description's name and line in the message.
    int catalog_field(const std::string &field, const std::string &v)
    {
        std::string problem;
        if (!catalog_text_ok(v, &problem))
            return err("recording field " + field + ": " + problem);
        return 0;
    }
};

// Options of a statement: each handler takes the value; flags take none.
struct option {
    bool flag; // true: written without a value
    // Returns 0, or -1 after reporting through err(). Handlers for flags are called too, with an
    // empty text. Most handlers capture locals of the statement parser by reference, so the option
    // table must not outlive that call.
    std::function<int(const std::string &)> take;
};

// Handles words[first] onward: first is 2 for statements with a positional word and 1 for those
// without. Handlers run in the order written on the line, so a rule that involves two options has
// to wait until this returns. The keys seen are left in *given, for has().
int take_options(parser &ps, const std::string &statement, const std::vector<word> &words, size_t first,
                 const std::map<std::string, option> &options, std::vector<std::string> *given)
{
    for (size_t i = first; i < words.size(); i++) {
        const word &w = words[i];
        auto it = options.find(w.key);
        if (it == options.end()) {
            if (!w.has_value)
                return ps.err(statement + ": unexpected word '" + w.key + "'");
            return ps.err(statement + ": unknown option '" + w.key + "'");
        }
        // Besides catching contradictions, refusing repeats means that handlers which append, such
        // as those for `runs`, `bytes` and `parts`, run at most once per statement and never add
        // to an earlier value.
        for (const std::string &g : *given)
            if (g == w.key)
                return ps.err(statement + ": " + w.key + " given twice");
        if (it->second.flag && w.has_value)
            return ps.err(statement + ": " + w.key + " takes no value");
        if (!it->second.flag && !w.has_value)
            return ps.err(statement + ": " + w.key + " needs a value (" + w.key + "=...)");
        given->push_back(w.key);
        if (it->second.take(w.value) != 0)
            return -1;
    }
    return 0;
}

// Lets a parser tell an option that was left out from one given as 0, which the parsed number
// alone may not show.
bool has(const std::vector<std::string> &given, const char *key)
{
    for (const std::string &g : given)
        if (g == key)
            return true;
    return false;
}

// Takes the word right after the statement name. An option in that place counts as a missing word,
// so `device sectors=100` reports a missing path instead of using "sectors" as one.
int positional(parser &ps, const std::string &statement, const std::vector<word> &words, const char *what,
               std::string *out)
{
    if (words.size() < 2 || words[1].has_value)
        return ps.err(statement + ": missing " + what);
    *out = words[1].key;
    return 0;
}

int parse_runs(parser &ps, const std::string &v, std::vector<run> *runs)
{
    size_t i = 0;
    // The loop also runs with i equal to the size, so an empty text or a trailing comma yields an
    // empty item, which fails for want of a colon. "8:2,20:4" gives the runs {8, 2} and {20, 4};
    // "8:2," is refused.
    while (i <= v.size()) {
        size_t comma = v.find(',', i);
        std::string item = v.substr(i, comma == std::string::npos ? std::string::npos : comma - i);
        size_t colon = item.find(':');
        if (colon == std::string::npos)
            return ps.err("bad run '" + item + "' (want SECTOR:COUNT)");
        run r;
        if (ps.u32("a run's sector", item.substr(0, colon), &r.sector) != 0)
            return -1;
        if (ps.u32("a run's length", item.substr(colon + 1), &r.count) != 0)
            return -1;
        runs->push_back(r);
        if (comma == std::string::npos)
            break;
        i = comma + 1;
    }
    return 0;
}

int parse_hex(parser &ps, const std::string &v, std::vector<uint8_t> *out)
{
    auto digit = [](char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    // The even length is what makes reading v[i + 1] in the loop valid. An empty value passes and
    // gives no bytes.
    if (v.size() % 2)
        return ps.err("bytes: odd number of hex digits");
    for (size_t i = 0; i < v.size(); i += 2) {
        int hi = digit(v[i]), lo = digit(v[i + 1]);
        if (hi < 0 || lo < 0)
            return ps.err("bytes: '" + v.substr(i, 2) + "' is not hex");
        // For "1f", hi is 1 and lo is 15, giving 31.
        out->push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    return 0;
}

int parse_device(parser &ps, const std::vector<word> &words, image_recipe *recipe)
{
    device_recipe d;
    d.line = ps.line;
    if (positional(ps, "device", words, "path", &d.path) != 0)
        return -1;
    std::vector<std::string> given;
    std::map<std::string, option> options = {
        {"sectors", {false, [&](const std::string &v) { return ps.u32("sectors", v, &d.sectors); }}}};
    if (take_options(ps, "device", words, 2, options, &given) != 0)
        return -1;
    // The test asks whether the option was written, because leaving the size out is allowed for a
    // device while writing sectors=0 is not.
    if (has(given, "sectors") && d.sectors == 0)
        return ps.err("device: sectors must not be 0");
    recipe->devices.push_back(d);
    return 0;
}

int parse_partition(parser &ps, const std::vector<word> &words, image_recipe *recipe)
{
    partition_recipe p;
    p.line = ps.line;
    if (positional(ps, "partition", words, "type", &p.type) != 0)
        return -1;
    std::vector<std::string> given;
    std::map<std::string, option> options = {
        {"sectors", {false, [&](const std::string &v) { return ps.u32("sectors", v, &p.sectors); }}},
        {"start", {false, [&](const std::string &v) { return ps.u32("start", v, &p.start); }}},
        {"name",
         {false,
          [&](const std::string &v) {
              p.name = v;
              return 0;
          }}},
        {"signature", {false, [&](const std::string &v) {
                           uint64_t n = 0;
                           // The limit of 0xFFFF makes the cast to 16 bits below lossless; a
                           // larger signature is an error rather than a truncated value.
                           if (ps.number("signature", v, 0xFFFF, &n) != 0)
                               return -1;
                           p.signature = static_cast<uint16_t>(n);
                           return 0;
                       }}}};
    if (take_options(ps, "partition", words, 2, options, &given) != 0)
        return -1;
    if (!has(given, "sectors"))
        return ps.err("partition: missing sectors=");
    if (p.sectors == 0)
        return ps.err("partition: sectors must not be 0");
    // The limit counts bytes, not characters, so a name with non-ASCII UTF-8 letters reaches it
    // sooner.
    if (p.type.size() > 31 || p.name.size() > 31)
        return ps.err("partition: type and name hold at most 31 bytes");
    recipe->partitions.push_back(p);
    return 0;
}

// Writes straight into the recipe, whereas the other statement parsers fill a local and append it
// once all checks have passed. A statement that fails halfway therefore leaves the options before
// the error set. parse_description() sees to it that this runs at most once per description.
int parse_superblock(parser &ps, const std::vector<word> &words, image_recipe *recipe)
{
    superblock_recipe &sb = recipe->superblock;
    std::vector<std::string> given;
    std::map<std::string, option> options = {{"magic",
                                              {false,
                                               [&](const std::string &v) {
                                                   uint32_t m = 0;
                                                   if (ps.u32("magic", v, &m) != 0)
                                                       return -1;
                                                   sb.magic = m;
                                                   return 0;
                                               }}},
                                             {"crc",
                                              {false,
                                               [&](const std::string &v) {
                                                   if (v != "bad")
                                                       return ps.err("superblock: crc takes only the value bad");
                                                   sb.bad_crc = true;
                                                   return 0;
                                               }}},
                                             {"total",
                                              {false,
                                               [&](const std::string &v) {
                                                   uint32_t t = 0;
                                                   if (ps.u32("total", v, &t) != 0)
                                                       return -1;
                                                   sb.total_secs = t;
                                                   return 0;
                                               }}},
                                             {"devlist",
                                              {false,
                                               [&](const std::string &v) {
                                                   if (v.size() > 127)
                                                       return ps.err("superblock: devlist holds at most 127 bytes");
                                                   sb.devlist = v;
                                                   return 0;
                                               }}},
                                             {"zonemap", {false, [&](const std::string &v) {
                                                              if (v != "none")
                                                                  return ps.err(
                                                                      "superblock: zonemap takes only the value none");
                                                              sb.no_zonemap = true;
                                                              return 0;
                                                          }}}};
    return take_options(ps, "superblock", words, 1, options, &given);
}

int parse_zone(parser &ps, const std::vector<word> &words, image_recipe *recipe)
{
    zone_recipe z;
    z.line = ps.line;
    std::string type;
    if (positional(ps, "zone", words, "type", &type) != 0)
        return -1;
    // Any 32-bit number is accepted as a type, so a description can ask for zones of a type that
    // has no name here.
    if (ps.named("zone type", type, {{"inode", zone_inode}, {"app", zone_app}, {"media", zone_media}}, 0xFFFFFFFFull,
                 &z.type) != 0)
        return -1;
    std::vector<std::string> given;
    std::map<std::string, option> options = {
        {"start", {false, [&](const std::string &v) { return ps.u32("start", v, &z.start); }}},
        {"sectors", {false, [&](const std::string &v) { return ps.u32("sectors", v, &z.sectors); }}},
        {"map", {false, [&](const std::string &v) { return ps.u32("map", v, &z.map_sector); }}},
        {"mapsectors", {false, [&](const std::string &v) { return ps.u32("mapsectors", v, &z.map_sectors); }}},
        {"crc",
         {false,
          [&](const std::string &v) {
              if (v != "bad")
                  return ps.err("zone: crc takes only the value bad");
              z.bad_crc = true;
              return 0;
          }}},
        {"sectorfield",
         {false,
          [&](const std::string &v) {
              uint32_t s = 0;
              if (ps.u32("sectorfield", v, &s) != 0)
                  return -1;
              z.stored_sector = s;
              return 0;
          }}},
        {"startfield", {false, [&](const std::string &v) {
                            uint32_t s = 0;
                            if (ps.u32("startfield", v, &s) != 0)
                                return -1;
                            z.stored_start = s;
                            return 0;
                        }}}};
    if (take_options(ps, "zone", words, 2, options, &given) != 0)
        return -1;
    if (!has(given, "start"))
        return ps.err("zone: missing start=");
    if (!has(given, "sectors"))
        return ps.err("zone: missing sectors=");
    if (z.sectors == 0)
        return ps.err("zone: sectors must not be 0");
    // Asks has() first because map= is optional: a zone without it must get through, while an
    // explicit 0 would put the map on top of the super block.
    if (has(given, "map") && z.map_sector == 0)
        return ps.err("zone: map must not be 0 (the super block's sector)");
    if (z.map_sectors == 0)
        return ps.err("zone: mapsectors must not be 0");
    recipe->zones.push_back(z);
    return 0;
}

// Works in two stages: the option handlers fill o and a few locals in whatever order the line
// gives them, then the checks after take_options() test the combinations. Only an object that
// passes them all is appended to the recipe.
int parse_object(parser &ps, const std::vector<word> &words, image_recipe *recipe)
{
    object_recipe o;
    o.line = ps.line;
    std::string id;
    if (positional(ps, "object", words, "fsid", &id) != 0)
        return -1;
    if (ps.fsid("fsid", id, &o.fsid) != 0)
        return -1;
    bool have_length = false;
    uint64_t length = 0;
    // Counts how many of file, pattern, bytes and text were given. The handlers overwrite one
    // another's kind, so this count is what reveals a second source; zero sources is accepted.
    int sources = 0;
    std::vector<std::string> given;
    // Builds a handler for an optional number, which stays unset unless the option is written, so
    // an explicit 0 remains distinct from no value. The inner lambda copies `what` and `out`
    // because these parameters are gone by the time take_options() calls it.
    auto value = [&](const char *what, std::optional<uint32_t> *out) {
        return [&ps, what, out](const std::string &v) {
            uint32_t n = 0;
            if (ps.u32(what, v, &n) != 0)
                return -1;
            *out = n;
            return 0;
        };
    };
    std::map<std::string, option> options = {
        {"type",
         {false,
          [&](const std::string &v) {
              uint32_t t = 0;
              if (ps.named("object type", v,
                           {{"NULL", type_null},
                            {"tyFile", type_tyfile},
                            {"tyStream", type_tystream},
                            {"tyDir", type_tydir},
                            {"tyDb", type_tydb}},
                           0xFF, &t) != 0)
                  return -1;
              // Lossless, since named() was given 0xFF as its limit.
              o.type = static_cast<uint8_t>(t);
              return 0;
          }}},
        {"units",
         {false,
          [&](const std::string &v) {
              return ps.named("units", v, {{"bytes", units_bytes}, {"chunks", units_chunks}}, 0xFFFFFFFFull, &o.units);
          }}},
        {"size", {false, value("size", &o.size)}},
        {"runcount", {false, value("runcount", &o.run_count)}},
        {"slot", {false, value("slot", &o.slot)}},
        {"file",
         {false,
          [&](const std::string &v) {
              sources++;
              o.data.kind = data_source::file;
              o.data.path = v;
              return v.empty() ? ps.err("object: file needs a path") : 0;
          }}},
        {"pattern",
         {false,
          [&](const std::string &v) {
              sources++;
              o.data.kind = data_source::pattern;
              return ps.number("pattern", v, UINT64_MAX >> 40, &o.data.seed);
          }}},
        {"bytes",
         {false,
          [&](const std::string &v) {
              sources++;
              o.data.kind = data_source::bytes;
              return parse_hex(ps, v, &o.data.data);
          }}},
        {"text",
         {false,
          [&](const std::string &v) {
              sources++;
              o.data.kind = data_source::bytes;
              o.data.data.assign(v.begin(), v.end());
              return 0;
          }}},
        {"length",
         {false,
          [&](const std::string &v) {
              // length is held in a local because `length` may come before or after `pattern` on
              // the line; it is moved into o.data once both have been seen.
              have_length = true;
              return ps.number("length", v, UINT64_MAX >> 1, &length, true);
          }}},
        {"inode",
         {true,
          [&](const std::string &) {
              o.in_inode = true;
              return 0;
          }}},
        {"runs", {false, [&](const std::string &v) { return parse_runs(ps, v, &o.runs); }}},
        {"runlimit", {false, [&](const std::string &v) { return ps.u32("runlimit", v, &o.run_limit); }}},
        {"zone",
         {false,
          [&](const std::string &v) {
              uint32_t z = 0;
              if (ps.u32("zone", v, &z) != 0)
                  return -1;
              // Keeps the conversion to int from turning negative. Whether such a zone exists is
              // not tested at this point, because zone statements may still follow the object.
              if (z > 0x7FFFFFFF)
                  return ps.err("zone index " + v + " is too large");
              o.zone = int(z);
              return 0;
          }}},
        {"chain", {false, [&](const std::string &v) {
                       if (v != "0" && v != "1")
                           return ps.err("object: chain is 0 or 1");
                       o.chain = v == "1";
                       return 0;
                   }}}};
    // `pattern` alone takes the fsid as its seed.
    std::vector<word> w = words;
    for (word &x : w)
        if (x.key == "pattern" && !x.has_value) {
            // take_options() refuses an option that lacks a value, so the bare word is turned into
            // the full form beforehand, on a copy because words is const. For `object 1234 pattern
            // length=1k` the handler sees "1234".
            x.has_value = true;
            x.value = std::to_string(static_cast<uint32_t>(o.fsid));
        }
    if (take_options(ps, "object", w, 2, options, &given) != 0)
        return -1;
    if (sources > 1)
        return ps.err("object: give only one of file, pattern, bytes and text");
    if (o.data.kind == data_source::pattern) {
        if (!have_length)
            return ps.err("object: pattern needs length=");
        o.data.length = length;
    } else if (have_length) {
        return ps.err("object: length goes with pattern only");
    }
    if (o.in_inode && !o.runs.empty())
        return ps.err("object: data in the inode has no runs");
    // A file's size is not known while parsing, so it is left out of this check. For the other
    // sources the size is at hand: the requested length for a pattern, the stored bytes for bytes
    // and text.
    if (o.in_inode && o.data.kind != data_source::file) {
        uint64_t n = o.data.kind == data_source::pattern ? o.data.length : o.data.data.size();
        if (n > inode_data_max)
            return ps.err("object: " + std::to_string(n) + " bytes do not fit in the inode (at most 452)");
    }
    if (o.runs.size() > inode_runs_max)
        return ps.err("object: an inode holds at most 56 runs");
    recipe->objects.push_back(o);
    return 0;
}

int parse_recording(parser &ps, const std::vector<word> &words, image_recipe *recipe)
{
    recording_recipe r;
    r.line = ps.line;
    std::vector<std::string> given;
    // Makes the option for one catalog text. The value is checked before it is stored, and a field
    // not given stays unset rather than empty, which lets write_catalog() work out FSID and
    // TotalSize itself when they are absent.
    auto text_field = [&](const char *field, std::optional<std::string> *out) {
        return option{false, [&ps, field, out](const std::string &v) {
                          if (ps.catalog_field(field, v) != 0)
                              return -1;
                          *out = v;
                          return 0;
                      }};
    };
    std::map<std::string, option> options = {
        {"FSID", text_field("FSID", &r.fsid)},
        {"Title", text_field("Title", &r.title)},
        {"EpisodeTitle", text_field("EpisodeTitle", &r.episode_title)},
        {"Description", text_field("Description", &r.description)},
        {"Date", text_field("Date", &r.date)},
        {"Day", text_field("Day", &r.day)},
        {"TotalSize", text_field("TotalSize", &r.total_size)},
        {"parts", {false, [&](const std::string &v) {
                       size_t i = 0;
                       // Accepts '/' and ',' alike as separators. "1234/1235" gives end = 4, then
                       // i = 5, then end = 9, the size of the text, after which i is 10 and the
                       // loop stops.
                       while (i < v.size()) {
                           size_t end = v.find_first_of("/,", i);
                           if (end == std::string::npos)
                               end = v.size();
                           if (end == i)
                               return ps.err("recording: empty part in parts '" + v + "'");
                           int32_t f = 0;
                           if (ps.fsid("a part", v.substr(i, end - i), &f) != 0)
                               return -1;
                           r.parts.push_back(f);
                           i = end + 1;
                           // A separator as the last character would end the loop with nothing
                           // after it, so it is caught here: for "1234/" end is 4 and end + 1
                           // equals the size, 5. Without a final separator end is already the size
                           // and the test is false.
                           if (end + 1 == v.size())
                               return ps.err("recording: empty part in parts '" + v + "'");
                       }
                       return 0;
                   }}}};
    if (take_options(ps, "recording", words, 1, options, &given) != 0)
        return -1;
    if (!has(given, "parts"))
        return ps.err("recording: missing parts=");
    // Catches `parts=` with an empty value, for which the handler's loop does not run at all.
    if (r.parts.empty())
        return ps.err("recording: parts names no fsid");
    recipe->recordings.push_back(r);
    return 0;
}


tivo_database &database_of(image_recipe *recipe)
{
    if (!recipe->database)
        recipe->database = tivo_database();
    return *recipe->database;
}

int parse_tivodb(parser &ps, const std::vector<word> &words, image_recipe *recipe)
{
    tivo_database &db = database_of(recipe);
    std::vector<std::string> given;
    int32_t offset = 0, dst = 0;
    std::map<std::string, option> options = {
        {"index",
         {false,
          [&](const std::string &v) {
              db.index = v;
              return v.empty() || v.size() > 200 ? ps.err("tivodb: index needs a name of 1 to 200 bytes") : 0;
          }}},
        {"meta", {false, [&](const std::string &v) { return ps.u32("meta", v, &db.meta); }}},
        {"timezone", {false, [&](const std::string &v) { return ps.fsid("timezone", v, &offset); }}},
        {"dst", {false, [&](const std::string &v) { return ps.fsid("dst", v, &dst); }}},
        {"dirfsid", {false, [&](const std::string &v) { return ps.fsid("dirfsid", v, &db.directory_fsid); }}}};
    if (take_options(ps, "tivodb", words, 1, options, &given) != 0)
        return -1;
    if (has(given, "timezone") || has(given, "dst")) {
        db_location location;
        location.time_zone_offset = offset;
        location.use_daylight_savings = dst;
        db.location = location;
    }
    return 0;
}

std::function<int(const std::string &)> keep_text(std::string *out)
{
    return [out](const std::string &v) {
        *out = v;
        return 0;
    };
}

int parse_program(parser &ps, const std::vector<word> &words, image_recipe *recipe)
{
    db_program p;
    std::string id;
    if (positional(ps, "program", words, "fsid", &id) != 0 || ps.fsid("fsid", id, &p.fsid) != 0)
        return -1;
    std::vector<std::string> given;
    std::map<std::string, option> options = {{"Title", {false, keep_text(&p.title)}},
                                             {"EpisodeTitle", {false, keep_text(&p.episode_title)}},
                                             {"Description", {false, keep_text(&p.description)}}};
    if (take_options(ps, "program", words, 2, options, &given) != 0)
        return -1;
    database_of(recipe).programs.push_back(p);
    return 0;
}

int parse_station(parser &ps, const std::vector<word> &words, image_recipe *recipe)
{
    db_station st;
    std::string id;
    if (positional(ps, "station", words, "fsid", &id) != 0 || ps.fsid("fsid", id, &st.fsid) != 0)
        return -1;
    std::vector<std::string> given;
    std::map<std::string, option> options = {{"CallSign", {false, keep_text(&st.call_sign)}},
                                             {"Name", {false, keep_text(&st.name)}}};
    if (take_options(ps, "station", words, 2, options, &given) != 0)
        return -1;
    database_of(recipe).stations.push_back(st);
    return 0;
}

int parse_show(parser &ps, const std::vector<word> &words, image_recipe *recipe)
{
    db_recording r;
    std::string id;
    if (positional(ps, "show", words, "fsid", &id) != 0 || ps.fsid("fsid", id, &r.fsid) != 0)
        return -1;
    auto signed_value = [&ps](const char *what, std::optional<int32_t> *out) {
        return option{false, [&ps, what, out](const std::string &v) {
                          int32_t n = 0;
                          if (ps.fsid(what, v, &n) != 0)
                              return -1;
                          *out = n;
                          return 0;
                      }};
    };
    const std::vector<std::pair<const char *, db_damage>> damages = {{"cut", db_damage::cut},
                                                                     {"longtotal", db_damage::total_too_long},
                                                                     {"shorttotal", db_damage::total_too_short},
                                                                     {"subzero", db_damage::subobject_zero},
                                                                     {"subpast", db_damage::subobject_past_end},
                                                                     {"attrzero", db_damage::attribute_zero},
                                                                     {"attrpast", db_damage::attribute_past_end},
                                                                     {"noprimary", db_damage::no_primary}};
    std::vector<std::string> given;
    std::map<std::string, option> options = {
        {"parts",
         {false,
          [&](const std::string &v) {
              size_t i = 0;
              while (i <= v.size()) {
                  size_t end = v.find_first_of("/,", i);
                  if (end == std::string::npos)
                      end = v.size();
                  int32_t f = 0;
                  if (ps.fsid("a part", v.substr(i, end - i), &f) != 0)
                      return -1;
                  r.parts.push_back(f);
                  i = end + 1;
              }
              return 0;
          }}},
        {"state", {false, [&](const std::string &v) { return ps.fsid("state", v, &r.state); }}},
        {"program", {false, [&](const std::string &v) { return ps.fsid("program", v, &r.program); }}},
        {"station", {false, [&](const std::string &v) { return ps.fsid("station", v, &r.station); }}},
        {"date", signed_value("date", &r.date)},
        {"time", signed_value("time", &r.time)},
        {"startdate", signed_value("startdate", &r.start_date)},
        {"starttime", signed_value("starttime", &r.start_time)},
        {"showing",
         {false,
          [&](const std::string &v) {
              if (v != "0" && v != "1")
                  return ps.err("show: showing is 0 or 1");
              r.showing = v == "1";
              return 0;
          }}},
        {"name", {false, keep_text(&r.name)}},
        {"damage", {false, [&](const std::string &v) {
                        for (const auto &d : damages)
                            if (v == d.first) {
                                r.damage = d.second;
                                return 0;
                            }
                        return ps.err("show: unknown damage '" + v + "'");
                    }}}};
    if (take_options(ps, "show", words, 2, options, &given) != 0)
        return -1;
    database_of(recipe).recordings.push_back(r);
    return 0;
}

} // namespace

int parse_description(const std::string &text, const std::string &name, image_recipe *recipe, std::string *error)
{
    std::string scratch;
    parser ps{name, 0, error ? error : &scratch, false};
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        ps.line++;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.find('\0') != std::string::npos)
            return ps.err("NUL byte in the description");
        std::vector<word> words;
        if (ps.split(line, &words) != 0)
            return -1;
        if (words.empty())
            continue;
        const word &head = words[0];
        const std::string &s = head.key;
        int status;
        if (head.has_value) {
            status = ps.err("a line begins with a statement, not '" + s + "='");
        } else if (s == "device") {
            status = parse_device(ps, words, recipe);
        } else if (s == "partition") {
            status = parse_partition(ps, words, recipe);
        } else if (s == "swap16") {
            status = words.size() > 1 ? ps.err("swap16 takes nothing more") : 0;
            recipe->swap16 = true;
        } else if (s == "superblock") {
            status = ps.superblock_seen ? ps.err("superblock given twice") : parse_superblock(ps, words, recipe);
            ps.superblock_seen = true;
        } else if (s == "zone") {
            status = parse_zone(ps, words, recipe);
        } else if (s == "object") {
            status = parse_object(ps, words, recipe);
        } else if (s == "recording") {
            status = parse_recording(ps, words, recipe);
        } else if (s == "tivodb") {
            status = parse_tivodb(ps, words, recipe);
        } else if (s == "program") {
            status = parse_program(ps, words, recipe);
        } else if (s == "station") {
            status = parse_station(ps, words, recipe);
        } else if (s == "show") {
            status = parse_show(ps, words, recipe);
        } else if (s == "catalog") {
            std::string path;
            status = positional(ps, "catalog", words, "path", &path);
            if (status == 0 && words.size() > 2)
                status = ps.err("catalog takes only a path");
            if (status == 0 && !recipe->catalog_path.empty())
                status = ps.err("catalog given twice");
            recipe->catalog_path = path;
        } else {
            status = ps.err("unknown statement '" + s + "'");
        }
        if (status != 0)
            return -1;
    }
    return 0;
}

} // namespace mfsimage
