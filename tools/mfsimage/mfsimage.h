// mfsimage: builds MFS disk images for tests, demos and benchmarks.
//
// An image is described by an image_recipe (filled in code, or parsed from the text
// description the `mfsimage` program reads) and written by mfsimage::build().
// Everything is written in the recorder's own big-endian order, whatever the host.
//
// Address spaces, as the reader sees them:
//   - device files are concatenated in list order; each one contributes its size
//     rounded down to a multiple of 1024 sectors (the tail beyond is unreachable);
//   - with a partition map (any partition given) that concatenation is the whole
//     disk: disk sector 0 carries the map signature, sectors 1..N the map entries,
//     and MFS is the concatenation of the partitions of type "MFS", each rounded
//     down to a multiple of 1024 sectors;
//   - without one, MFS sector numbers are disk sector numbers.
// MFS sector 0 holds the super block. Zone maps, zones, inodes and the object
// data are placed by MFS sector number.
//
// Files are written sparse and data is streamed, so a 1 GiB object costs no
// more memory than a tiny one. All functions return 0 (or a count) on success
// and -1 on failure with a one-line message in *error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tivo_database.h"

namespace mfsimage {

constexpr uint32_t sector_bytes = 512;
constexpr uint32_t super_magic = 0xABBAFEED;
constexpr uint32_t units_bytes = 0;         // inode `size` counts bytes
constexpr uint32_t units_chunks = 0x20000;  // inode `size` counts 131072-byte units
constexpr uint32_t chain_bit = 0x80000000u; // inode `flags`: the hash probe goes on
constexpr uint32_t inode_data_max = 452;    // bytes of data an inode can hold
constexpr uint32_t inode_runs_max = 56;     // runs an inode can hold

// Zone types; any other number may be used too.
constexpr uint32_t zone_inode = 0;
constexpr uint32_t zone_app = 1;
constexpr uint32_t zone_media = 2;

// Object types.
constexpr uint8_t type_null = 0;
constexpr uint8_t type_tyfile = 1;
constexpr uint8_t type_tystream = 2;
constexpr uint8_t type_tydir = 4;
constexpr uint8_t type_tydb = 8;

struct device_recipe {
    std::string path;
    uint32_t sectors = 0; // file size in sectors; 0 = as much as needed, rounded up to
                          // 1024 (only the last device may leave it 0)
    int line = 0;         // description line, for messages (0 = none)
};

struct partition_recipe {
    std::string type = "MFS";    // text at byte 48 of the map entry
    std::string name;            // text at byte 16
    uint32_t start = 0;          // first disk sector; 0 = right after the previous one
                                 // (the first one then starts at 64, after the map)
    uint32_t sectors = 0;        // size in sectors, as stored in the map
    uint16_t signature = 0x504D; // "PM"; anything else to provoke the reader
    int line = 0;
};

struct superblock_recipe {
    std::optional<uint32_t> magic;      // raw value of `magic` (default 0xABBAFEED)
    bool bad_crc = false;               // store a CRC that does not match
    std::optional<uint32_t> total_secs; // default: the size of MFS as the reader computes it
    std::optional<std::string> devlist; // default: the device paths joined by single spaces
    bool no_zonemap = false;            // zonemap_ptr = 0: the chain is not referenced
};

struct zone_recipe {
    uint32_t type = zone_inode;
    uint32_t start = 0;                    // first MFS sector of the zone
    uint32_t sectors = 0;                  // zone size; an inode zone has sectors / 2 slots
    uint32_t map_sector = 0;               // where its zone map goes; 0 = next free place from sector 1
    uint32_t map_sectors = 1;              // size of the zone map (the CRC covers all of it)
    bool bad_crc = false;                  // store a CRC that does not match
    std::optional<uint32_t> stored_sector; // value of the map's `sector` field (default: map_sector)
    std::optional<uint32_t> stored_start;  // value of the map's `start` field (default: start); the
                                           // zone's contents are still placed at start
    int line = 0;
};

struct run {
    uint32_t sector = 0; // first MFS sector
    uint32_t count = 0;  // length in sectors
};

struct data_source {
    enum kind_t { none, bytes, file, pattern };
    kind_t kind = none;
    std::vector<uint8_t> data; // bytes
    std::string path;          // file: all of it, streamed
    uint64_t length = 0;       // pattern: length in bytes
    uint64_t seed = 0;         // pattern: see pattern_fill()
};

struct object_recipe {
    int32_t fsid = 0;
    uint8_t type = type_tystream;
    uint32_t units = units_bytes;
    data_source data;
    bool in_inode = false;             // data held in the inode (runs = 0), at most 452 bytes
    std::vector<run> runs;             // explicit placement; empty = allocate from the data zones
    uint32_t run_limit = 0;            // allocated runs are at most this many sectors (0 = no limit)
    int zone = -1;                     // allocate from this zone (index in the zone list) first
    std::optional<uint32_t> size;      // value of `size` (default: the data length in units)
    std::optional<uint32_t> run_count; // value of `runs` (default: the number of runs)
    std::optional<uint32_t> slot;      // inode slot (default: by hash, probing on)
    std::optional<bool> chain;         // chain bit (default: set when a later object probes past)
    int line = 0;
};

// One recording of the catalog. Unset fields take defaults (FSID: the first part;
// TotalSize: the parts' size in MiB, rounded up); a field set to "" is absent from
// the listing.
struct recording_recipe {
    std::optional<std::string> fsid, title, episode_title, description, date, day, total_size;
    std::vector<int32_t> parts; // TyStream: the part fsids, in order
    int line = 0;
};

struct image_recipe {
    std::vector<device_recipe> devices;       // at least one
    std::vector<partition_recipe> partitions; // non-empty: a whole disk with a partition map
    bool swap16 = false;                      // write every 16-bit halfword byte-swapped
    superblock_recipe superblock;
    std::vector<zone_recipe> zones; // in chain order
    std::vector<object_recipe> objects;
    std::vector<recording_recipe> recordings;
    std::optional<tivo_database> database; // written as objects beside those given
    std::string catalog_path;              // default: NowShowing.catalog beside the first device;
                                           // written when set or when there are recordings
};

// Where build() put things, so tests can aim at them.
struct built_object {
    int32_t fsid = 0;
    uint32_t slot = 0;
    uint32_t inode_sector = 0; // MFS sector
    uint32_t chain_flags = 0;  // the `flags` word written
    std::vector<run> runs;     // as written in the inode
    uint64_t data_bytes = 0;   // bytes of data written
};

struct build_result {
    uint32_t mfs_sectors = 0; // size of MFS as the reader computes it
    uint32_t inode_count = 0;
    std::vector<uint32_t> zone_map_sectors; // in chain order
    std::vector<built_object> objects;      // in object_recipe order
    std::string catalog_path;               // empty when none was written
};

// Writes the image (all device files and the catalog). result may be null.
int build(const image_recipe &recipe, build_result *result, std::string *error);

// Appends the database's objects to recipe->objects: the root directory (fsid 1),
// /Recording, the index, /State with LocationConfig, the recordings, programs and
// stations. Small objects are held in their inodes. build() does it for
// recipe.database.
int add_database(const tivo_database &db, image_recipe *recipe, std::string *error);

// An object of these bytes, held in its inode when they fit.
object_recipe bytes_object(int32_t fsid, uint8_t type, std::vector<uint8_t> bytes);

// Parses the text description (see description.cpp for its grammar). name is used
// in messages ("name:line: message"). Appends to *recipe.
int parse_description(const std::string &text, const std::string &name, image_recipe *recipe, std::string *error);

// Writes the catalog of the listing script. Refuses fields holding TAB, CR, LF, '<'
// or '>', or text that is not UTF-8.
int write_catalog(const image_recipe &recipe, const std::string &path, std::string *error);

// The generated data of a pattern object: byte i of the object is a function of
// (seed, i) only, so any stretch can be computed without the rest.
void pattern_fill(uint64_t seed, uint64_t offset, void *buffer, size_t length);

// The checksum written in the super block and zone maps, and the inode hash.
uint32_t crc(const void *data, size_t length);
uint32_t hash_slot(int32_t fsid, uint32_t inode_count);

// Shorthands for the recipes written most: the fields that say where, the rest as default.
zone_recipe zone(uint32_t type, uint32_t start, uint32_t sectors);
device_recipe device(const std::string &path, uint32_t sectors);
partition_recipe partition(const char *type, uint32_t start, uint32_t sectors);
// An object whose data is pattern_fill(seed, ...), length bytes of it.
object_recipe pattern_object(int32_t fsid, uint64_t length, uint64_t seed);

// The address mapping the builder writes by (also used by the sector server):
// device sizes (already as files), the MFS partitions in map order (start, size).
struct disk_map {
    std::vector<uint32_t> device_sectors; // file sizes
    std::vector<run> mfs_partitions;      // empty: MFS sectors are disk sectors
    bool partitioned = false;
};
uint32_t map_total(const disk_map &map); // MFS sectors reachable
// Disk sector -> device index and sector within it; -1 if beyond the devices.
int map_disk_sector(const disk_map &map, uint32_t disk_sector, uint32_t *device, uint32_t *device_sector,
                    uint32_t *contiguous);
// MFS sector -> device index and sector within the device; -1 if unreachable.
// *contiguous gets the number of sectors from there on before a boundary.
int map_sector(const disk_map &map, uint32_t mfs_sector, uint32_t *device, uint32_t *device_sector,
               uint32_t *contiguous);

} // namespace mfsimage
