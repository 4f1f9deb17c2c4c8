// The catalog of recordings that the listing script (NowShowing.tcl) reads.
//
// File NowShowing.catalog: text, UTF-8, LF line ends. Lines starting with '#' and
// empty lines are ignored; the first line is "# quillon catalog 1". Every other
// line is one recording: eight fields separated by a TAB, in this order:
//   FSID, Title, EpisodeTitle, Description, Date, Day, TotalSize, TyStream
// TyStream is the recording's part fsids joined by "/" (e.g. "1234/1235"). An
// empty field means the tag is absent from the listing. No field may contain a
// TAB, CR, LF, '<' or '>'.
#include "internal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_map>

namespace mfsimage {

namespace {

const char *const field_names[8] = {"FSID", "Title", "EpisodeTitle", "Description",
                                    "Date", "Day",   "TotalSize",    "TyStream"};

bool valid_utf8(const std::string &s)
{
    size_t i = 0, n = s.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t extra;
        uint32_t cp;
        if (c < 0x80) {
            i++;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (n - i <= extra)
            return false;
        for (size_t k = 1; k <= extra; k++) {
            unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // Overlong forms, surrogates and values beyond Unicode are not UTF-8.
        static const uint32_t least[4] = {0, 0x80, 0x800, 0x10000};
        if (cp < least[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

} // namespace

bool catalog_text_ok(const std::string &value, std::string *problem)
{
    for (char c : value) {
        const char *what = nullptr;
        switch (c) {
        case '\t':
            what = "a TAB";
            break;
        case '\r':
            what = "a CR";
            break;
        case '\n':
            what = "a line end";
            break;
        case '<':
            what = "'<'";
            break;
        case '>':
            what = "'>'";
            break;
        default:
            break;
        }
        if (what) {
            *problem = std::string("may not contain ") + what;
            return false;
        }
    }
    if (!valid_utf8(value)) {
        *problem = "is not UTF-8 text";
        return false;
    }
    return true;
}

int write_catalog(const image_recipe &recipe, const std::string &path, std::string *error)
{
    std::unordered_map<int32_t, const object_recipe *> objects;
    for (const object_recipe &o : recipe.objects)
        objects[o.fsid] = &o;

    std::string text = "# quillon catalog 1\n";
    for (const recording_recipe &r : recipe.recordings) {
        std::string tystream;
        uint64_t bytes = 0;
        for (int32_t part : r.parts) {
            tystream += (tystream.empty() ? "" : "/") + std::to_string(part);
            auto it = objects.find(part);
            if (it == objects.end())
                continue; // a part MFS does not hold is allowed: tests aim at it
            uint64_t length = 0;
            uint32_t size = 0;
            if (data_length(*it->second, &length, error) != 0)
                return -1;
            if (size_field(*it->second, length, &size, error) != 0)
                return -1;
            bytes += reader_size(it->second->units, size);
        }
        std::string fields[8];
        fields[0] = r.fsid ? *r.fsid : (r.parts.empty() ? "" : std::to_string(r.parts[0]));
        fields[1] = r.title.value_or("");
        fields[2] = r.episode_title.value_or("");
        fields[3] = r.description.value_or("");
        fields[4] = r.date.value_or("");
        fields[5] = r.day.value_or("");
        fields[6] = r.total_size ? *r.total_size : std::to_string((bytes + (1u << 20) - 1) >> 20);
        fields[7] = tystream;
        for (int i = 0; i < 8; i++) {
            std::string problem;
            if (!catalog_text_ok(fields[i], &problem))
                return fail(error, at_line(r.line) + "recording field " + field_names[i] + ": " + problem);
            text += fields[i];
            text += i < 7 ? '\t' : '\n';
        }
    }

    // Written beside and renamed into place, so a reader never sees half a catalog.
    std::string temp = path + ".tmp";
    FILE *f = std::fopen(temp.c_str(), "wb");
    if (!f)
        return fail(error, "cannot create " + temp + ": " + std::strerror(errno));
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = (std::fclose(f) == 0) && ok;
    if (!ok) {
        std::remove(temp.c_str());
        return fail(error, "cannot write " + temp);
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        int e = errno;
        std::remove(temp.c_str());
        return fail(error, "cannot rename " + temp + " to " + path + ": " + std::strerror(e));
    }
    return 0;
}

} // namespace mfsimage
