// The recorder's own database, as mfsimage writes it into an image: directories
// (tyDir) and database objects (tyDb) of recordings, programs, stations, the
// recordings index (plain or meta) and LocationConfig. Every integer big-endian.
//
// Low level: encode_directory and encode_object make the bytes of any directory
// or object (tests build odd ones with them). High level: add_database turns a
// tivo_database into the objects of an image_recipe, with damage where asked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>


namespace mfsimage {

// ---- low level ---------------------------------------------------------------

constexpr uint8_t dir_file = 1, dir_stream = 2, dir_directory = 4, dir_database = 8;
constexpr uint16_t dir_meta_flag = 0x200;

struct dir_entry {
    int32_t fsid = 0;
    uint8_t type = dir_database;
    std::string name;
};
// Entries sorted by name; each padded to a multiple of 4 bytes.
std::vector<uint8_t> encode_directory(std::vector<dir_entry> entries, uint16_t flags = 0);

constexpr unsigned kind_int = 0, kind_string = 1, kind_reference = 2, kind_file = 3;

struct db_attribute {
    unsigned kind = kind_int;
    uint8_t id = 0;
    std::vector<uint8_t> value; // the value bytes, padding not included
};
db_attribute int_attribute(uint8_t id, std::vector<int32_t> values);
db_attribute string_attribute(uint8_t id, std::vector<std::string> values);
db_attribute file_attribute(uint8_t id, std::vector<int32_t> fsids);
// Pairs of (fsid, subobject id); -1 names another object's primary subobject.
db_attribute reference_attribute(uint8_t id, std::vector<std::pair<int32_t, int32_t>> references);

struct db_subobject {
    uint16_t type = 0;
    bool primary = false;
    int32_t id = 0;
    std::vector<db_attribute> attributes;
};
std::vector<uint8_t> encode_object(const std::vector<db_subobject> &subobjects);

// Type ids and attribute ids of the schema.
namespace schema {
constexpr uint16_t program = 3, station = 5, showing = 7, recording = 14, recording_part = 39, location_config = 136;
constexpr uint8_t program_title = 17, program_description = 19, program_episode_title = 29;
constexpr uint8_t station_call_sign = 16, station_name = 17; // written, not listed
constexpr uint8_t showing_program = 16, showing_station = 17, showing_date = 18, showing_time = 19;
constexpr uint8_t recording_state = 16, recording_showing = 17, recording_start_date = 24, recording_start_time = 25,
                  recording_parts = 34;
constexpr uint8_t part_file = 18;
constexpr uint8_t location_time_zone_offset = 19, location_use_daylight_savings = 21;
constexpr int32_t state_recording = 3, state_complete = 4, state_deleted = 5;
} // namespace schema

// ---- high level ----------------------------------------------------------------

struct db_program {
    int32_t fsid = 0;
    std::string title, episode_title, description; // "" leaves the attribute out
};

struct db_station {
    int32_t fsid = 0;
    std::string call_sign, name;
};

// How a recording object is spoilt, as the recorder writing under a reader may.
enum class db_damage {
    none,
    cut,                // only the first half of its bytes are written
    total_too_long,     // its total length runs past its bytes
    total_too_short,    // its total length is under 8
    subobject_zero,     // a subobject length of 0
    subobject_past_end, // a subobject running past the object
    attribute_zero,     // an attribute length of 0
    attribute_past_end, // an attribute running past its subobject
    no_primary,         // no subobject is marked primary
};

struct db_recording {
    int32_t fsid = 0;
    int32_t state = schema::state_complete;
    std::vector<int32_t> parts; // stream fsids, each a RecordingPart subobject
    int32_t program = 0;        // Program object (0: the showing names none)
    int32_t station = 0;
    bool showing = true;                           // a Showing subobject
    std::optional<int32_t> date, time;             // the Showing's
    std::optional<int32_t> start_date, start_time; // the Recording's
    db_damage damage = db_damage::none;
    std::string name; // its index entry; default "FSID:<fsid>"
};

struct db_location {
    int32_t fsid = 0; // 0: chosen by add_database
    int32_t time_zone_offset = 0;
    int32_t use_daylight_savings = 0;
};

// How the index directory is spoilt.
enum class dir_damage {
    none,
    short_entry, // the second entry's length is 4
    used_cuts,   // the used length ends inside the last entry
};

struct tivo_database {
    std::string index = "NowShowingByClassic"; // the index's name in /Recording
    uint32_t meta = 0; // > 0: the index is a meta-directory of directories of at most this many recordings
    std::optional<db_location> location;
    std::vector<db_program> programs;
    std::vector<db_station> stations;
    std::vector<db_recording> recordings;       // in index order (the entries are sorted by name)
    std::vector<dir_entry> extra_index_entries; // more entries of the index (an fsid with no object, say)
    std::vector<std::string> empty_indexes;     // empty directories of these names beside the index
    bool meta_holds_itself = false;             // the meta-directory is one of its own entries
    dir_damage index_damage = dir_damage::none;
    int32_t directory_fsid = 2; // the first fsid of the directories but the root (1)
};

} // namespace mfsimage
