// Directories and database objects of the recorder, written into an image.
#include "big_endian.h"
#include "internal.h"

#include <algorithm>
#include <cstdio>

namespace mfsimage {

namespace {

constexpr uint32_t object_header = 8, subobject_header = 16, attribute_header = 4;

void append_be32(std::vector<uint8_t> *out, uint32_t v)
{
    unsigned char b[4];
    put_be32(b, v);
    out->insert(out->end(), b, b + 4);
}

size_t padded(size_t n)
{
    return (n + 3) / 4 * 4;
}

std::vector<uint8_t> encode_subobject(const db_subobject &s)
{
    std::vector<uint8_t> out(subobject_header, 0);
    for (const db_attribute &a : s.attributes) {
        const size_t at = out.size();
        out.resize(at + padded(attribute_header + a.value.size()), 0);
        out[at] = static_cast<uint8_t>(a.kind << 6);
        out[at + 1] = a.id;
        put_be16(&out[at + 2], static_cast<uint16_t>(attribute_header + a.value.size()));
        std::copy(a.value.begin(), a.value.end(), out.begin() + long(at + attribute_header));
    }
    put_be16(&out[0], static_cast<uint16_t>(out.size()));
    put_be16(&out[2], static_cast<uint16_t>(out.size()));
    put_be16(&out[4], s.type);
    put_be16(&out[6], s.primary ? 1 : 0);
    put_be32(&out[12], static_cast<uint32_t>(s.id));
    return out;
}

std::string index_name(size_t position, int32_t fsid)
{
    char name[32];
    std::snprintf(name, sizeof name, "%06zu:%d", position, int(fsid));
    return name;
}

std::vector<uint8_t> recording_bytes(const db_recording &r)
{
    db_subobject rec;
    rec.type = schema::recording;
    rec.primary = true;
    rec.id = 1;
    rec.attributes.push_back(int_attribute(schema::recording_state, {r.state}));
    std::vector<db_subobject> subs;
    if (r.showing) {
        db_subobject showing;
        showing.type = schema::showing;
        showing.id = 2;
        if (r.program != 0)
            showing.attributes.push_back(reference_attribute(schema::showing_program, {{r.program, -1}}));
        if (r.station != 0)
            showing.attributes.push_back(reference_attribute(schema::showing_station, {{r.station, -1}}));
        if (r.date)
            showing.attributes.push_back(int_attribute(schema::showing_date, {*r.date}));
        if (r.time)
            showing.attributes.push_back(int_attribute(schema::showing_time, {*r.time}));
        rec.attributes.push_back(reference_attribute(schema::recording_showing, {{r.fsid, showing.id}}));
        subs.push_back(showing);
    }
    if (r.start_date)
        rec.attributes.push_back(int_attribute(schema::recording_start_date, {*r.start_date}));
    if (r.start_time)
        rec.attributes.push_back(int_attribute(schema::recording_start_time, {*r.start_time}));
    std::vector<std::pair<int32_t, int32_t>> part_refs;
    for (size_t i = 0; i < r.parts.size(); i++) {
        db_subobject part;
        part.type = schema::recording_part;
        part.id = int32_t(10 + i);
        part.attributes.push_back(file_attribute(schema::part_file, {r.parts[i]}));
        part_refs.push_back({r.fsid, part.id});
        subs.push_back(part);
    }
    if (!part_refs.empty())
        rec.attributes.push_back(reference_attribute(schema::recording_parts, part_refs));
    if (r.damage == db_damage::no_primary)
        rec.primary = false;
    subs.insert(subs.begin(), rec);
    std::vector<uint8_t> bytes = encode_object(subs);
    // The first subobject (the recording) starts at 8, its first attribute at 24.
    switch (r.damage) {
    case db_damage::none:
    case db_damage::no_primary:
        break;
    case db_damage::cut:
        bytes.resize(bytes.size() / 2);
        break;
    case db_damage::total_too_long:
        put_be32(&bytes[4], uint32_t(bytes.size() + 4));
        break;
    case db_damage::total_too_short:
        put_be32(&bytes[4], 4);
        break;
    case db_damage::subobject_zero:
        put_be16(&bytes[object_header], 0);
        break;
    case db_damage::subobject_past_end:
        put_be16(&bytes[object_header], uint16_t(bytes.size()));
        break;
    case db_damage::attribute_zero:
        put_be16(&bytes[object_header + subobject_header + 2], 0);
        break;
    case db_damage::attribute_past_end:
        put_be16(&bytes[object_header + subobject_header + 2], 0x4000);
        break;
    }
    return bytes;
}

std::vector<uint8_t> program_bytes(const db_program &p)
{
    db_subobject s;
    s.type = schema::program;
    s.primary = true;
    s.id = 1;
    if (!p.title.empty())
        s.attributes.push_back(string_attribute(schema::program_title, {p.title}));
    if (!p.description.empty())
        s.attributes.push_back(string_attribute(schema::program_description, {p.description}));
    if (!p.episode_title.empty())
        s.attributes.push_back(string_attribute(schema::program_episode_title, {p.episode_title}));
    return encode_object({s});
}

std::vector<uint8_t> station_bytes(const db_station &st)
{
    db_subobject s;
    s.type = schema::station;
    s.primary = true;
    s.id = 1;
    if (!st.call_sign.empty())
        s.attributes.push_back(string_attribute(schema::station_call_sign, {st.call_sign}));
    if (!st.name.empty())
        s.attributes.push_back(string_attribute(schema::station_name, {st.name}));
    return encode_object({s});
}

} // namespace

std::vector<uint8_t> encode_directory(std::vector<dir_entry> entries, uint16_t flags)
{
    std::stable_sort(entries.begin(), entries.end(),
                     [](const dir_entry &a, const dir_entry &b) { return a.name < b.name; });
    std::vector<uint8_t> out(4, 0);
    for (const dir_entry &e : entries) {
        const size_t at = out.size();
        const size_t length = padded(6 + e.name.size() + 1);
        out.resize(at + length, 0);
        put_be32(&out[at], static_cast<uint32_t>(e.fsid));
        out[at + 4] = static_cast<uint8_t>(length);
        out[at + 5] = e.type;
        std::copy(e.name.begin(), e.name.end(), out.begin() + long(at + 6));
    }
    put_be16(&out[0], static_cast<uint16_t>(out.size()));
    put_be16(&out[2], flags);
    return out;
}

db_attribute int_attribute(uint8_t id, std::vector<int32_t> values)
{
    db_attribute a;
    a.kind = kind_int;
    a.id = id;
    for (int32_t v : values)
        append_be32(&a.value, static_cast<uint32_t>(v));
    return a;
}

db_attribute string_attribute(uint8_t id, std::vector<std::string> values)
{
    db_attribute a;
    a.kind = kind_string;
    a.id = id;
    for (const std::string &v : values) {
        a.value.insert(a.value.end(), v.begin(), v.end());
        a.value.push_back(0);
    }
    return a;
}

db_attribute file_attribute(uint8_t id, std::vector<int32_t> fsids)
{
    db_attribute a = int_attribute(id, fsids);
    a.kind = kind_file;
    return a;
}

db_attribute reference_attribute(uint8_t id, std::vector<std::pair<int32_t, int32_t>> references)
{
    db_attribute a;
    a.kind = kind_reference;
    a.id = id;
    for (const auto &r : references) {
        append_be32(&a.value, static_cast<uint32_t>(r.first));
        append_be32(&a.value, static_cast<uint32_t>(r.second));
    }
    return a;
}

std::vector<uint8_t> encode_object(const std::vector<db_subobject> &subobjects)
{
    std::vector<uint8_t> out(object_header, 0);
    for (const db_subobject &s : subobjects) {
        std::vector<uint8_t> bytes = encode_subobject(s);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    put_be32(&out[4], static_cast<uint32_t>(out.size()));
    return out;
}

object_recipe bytes_object(int32_t fsid, uint8_t type, std::vector<uint8_t> bytes)
{
    object_recipe o;
    o.fsid = fsid;
    o.type = type;
    o.in_inode = bytes.size() <= inode_data_max;
    o.data.kind = data_source::bytes;
    o.data.data = std::move(bytes);
    return o;
}

int add_database(const tivo_database &db, image_recipe *recipe, std::string *error)
{
    if (db.index.empty() || db.index.size() > 200)
        return fail(error, "the index needs a name of 1 to 200 bytes");
    int32_t next = db.directory_fsid;
    const int32_t recording_dir = next++;
    const int32_t index_dir = next++;
    const int32_t state_dir = next++;
    std::vector<object_recipe> &objects = recipe->objects;

    std::vector<dir_entry> index;
    for (size_t i = 0; i < db.recordings.size(); i++) {
        const db_recording &r = db.recordings[i];
        index.push_back({r.fsid, dir_database, r.name.empty() ? index_name(i, r.fsid) : r.name});
    }
    index.insert(index.end(), db.extra_index_entries.begin(), db.extra_index_entries.end());
    if (db.meta > 0) {
        // Each directory of the meta-directory takes the next `meta` entries in order.
        std::vector<dir_entry> directories;
        for (size_t first = 0; first < index.size(); first += db.meta) {
            const int32_t fsid = next++;
            char name[32];
            std::snprintf(name, sizeof name, "%06zu", first / db.meta);
            std::vector<dir_entry> part(index.begin() + long(first),
                                        index.begin() + long(std::min(index.size(), first + db.meta)));
            objects.push_back(bytes_object(fsid, type_tydir, encode_directory(part)));
            directories.push_back({fsid, dir_directory, name});
        }
        if (db.meta_holds_itself)
            directories.push_back({index_dir, dir_directory, "~itself"});
        objects.push_back(bytes_object(index_dir, type_tydir, encode_directory(directories, dir_meta_flag)));
    } else {
        std::vector<uint8_t> bytes = encode_directory(index);
        if (bytes.size() > 0xFFFF)
            return fail(error, "the index holds more than a directory's 65535 bytes: give it a meta-directory");
        if (db.index_damage != dir_damage::none && index.size() < 2)
            return fail(error, "a damaged index needs two entries at least");
        if (db.index_damage == dir_damage::short_entry)
            bytes[4 + bytes[4 + 4] + 4] = 4;
        if (db.index_damage == dir_damage::used_cuts)
            put_be16(&bytes[0], static_cast<uint16_t>(bytes.size() - 4));
        objects.push_back(bytes_object(index_dir, type_tydir, bytes));
    }
    std::vector<dir_entry> recording_entries = {{index_dir, dir_directory, db.index}};
    for (const std::string &name : db.empty_indexes) {
        const int32_t fsid = next++;
        objects.push_back(bytes_object(fsid, type_tydir, encode_directory({})));
        recording_entries.push_back({fsid, dir_directory, name});
    }
    objects.push_back(bytes_object(recording_dir, type_tydir, encode_directory(recording_entries)));

    std::vector<dir_entry> root = {{recording_dir, dir_directory, "Recording"}};
    if (db.location) {
        const int32_t location = db.location->fsid != 0 ? db.location->fsid : next++;
        db_subobject s;
        s.type = schema::location_config;
        s.primary = true;
        s.id = 1;
        s.attributes = {int_attribute(schema::location_time_zone_offset, {db.location->time_zone_offset}),
                        int_attribute(schema::location_use_daylight_savings, {db.location->use_daylight_savings})};
        objects.push_back(bytes_object(location, type_tydb, encode_object({s})));
        objects.push_back(
            bytes_object(state_dir, type_tydir, encode_directory({{location, dir_database, "LocationConfig"}})));
        root.push_back({state_dir, dir_directory, "State"});
    }
    objects.push_back(bytes_object(1, type_tydir, encode_directory(root)));

    for (const db_recording &r : db.recordings)
        objects.push_back(bytes_object(r.fsid, type_tydb, recording_bytes(r)));
    for (const db_program &p : db.programs)
        objects.push_back(bytes_object(p.fsid, type_tydb, program_bytes(p)));
    for (const db_station &s : db.stations)
        objects.push_back(bytes_object(s.fsid, type_tydb, station_bytes(s)));
    return 0;
}

} // namespace mfsimage
