// Layouts and numbers of the recorder's own database in MFS: directories (tyDir)
// and database objects (tyDb). Offsets in bytes; every integer big-endian.
#ifndef QUILLON_SERVER_TIVODB_TIVODB_LAYOUT_H
#define QUILLON_SERVER_TIVODB_TIVODB_LAYOUT_H

#include <cstdint>

// Directory: a header, then entries sorted by name.
constexpr uint32_t TYDIR_USED = 0;  // u16: header plus entries
constexpr uint32_t TYDIR_FLAGS = 2; // u16
constexpr uint32_t TYDIR_HEADER_SIZE = 4;
constexpr uint16_t TYDIR_FLAG_META = 0x200; // its entries are directories
// Entry: u32 fsid, u8 entry length (from the fsid, padding included), u8 type,
// then the name, a NUL and zero padding.
constexpr uint32_t TYDIR_ENTRY_FSID = 0;
constexpr uint32_t TYDIR_ENTRY_LENGTH = 4;
constexpr uint32_t TYDIR_ENTRY_TYPE = 5;
constexpr uint32_t TYDIR_ENTRY_NAME = 6;
constexpr uint32_t TYDIR_ENTRY_MIN = 8;
constexpr uint8_t TYDIR_TYPE_FILE = 1;
constexpr uint8_t TYDIR_TYPE_STREAM = 2;
constexpr uint8_t TYDIR_TYPE_DIRECTORY = 4;
constexpr uint8_t TYDIR_TYPE_DATABASE = 8;
constexpr int32_t TYDIR_ROOT_FSID = 1;

// Object: u32 (not used), u32 total length including this header; subobjects follow.
constexpr uint32_t TYDB_OBJECT_LENGTH = 4;
constexpr uint32_t TYDB_OBJECT_HEADER_SIZE = 8;
// Subobject: u16 length (its header included), u16 the same again, u16 type id,
// u16 flags (nonzero: the object's primary subobject), two u16 not used, u32 id.
constexpr uint32_t TYDB_SUB_LENGTH = 0;
constexpr uint32_t TYDB_SUB_TYPE = 4;
constexpr uint32_t TYDB_SUB_FLAGS = 6;
constexpr uint32_t TYDB_SUB_ID = 12;
constexpr uint32_t TYDB_SUB_HEADER_SIZE = 16;
// Attribute, on a 4-byte boundary: u8 kind (bits 7-6), u8 id, u16 length (4 plus
// the value bytes, padding not counted).
constexpr uint32_t TYDB_ATTR_KIND = 0;
constexpr uint32_t TYDB_ATTR_ID = 1;
constexpr uint32_t TYDB_ATTR_LENGTH = 2;
constexpr uint32_t TYDB_ATTR_HEADER_SIZE = 4;
constexpr uint32_t TYDB_ATTR_KIND_SHIFT = 6;
constexpr uint32_t TYDB_ALIGN = 4;
constexpr unsigned TYDB_KIND_INT = 0;
constexpr unsigned TYDB_KIND_STRING = 1;
constexpr unsigned TYDB_KIND_REFERENCE = 2;
constexpr unsigned TYDB_KIND_FILE = 3;
constexpr uint32_t TYDB_REFERENCE_SIZE = 8; // u32 fsid, i32 subobject id

// Type ids and the attributes the listing uses.
constexpr uint16_t TYDB_TYPE_PROGRAM = 3;
constexpr uint8_t TYDB_PROGRAM_TITLE = 17;
constexpr uint8_t TYDB_PROGRAM_DESCRIPTION = 19;
constexpr uint8_t TYDB_PROGRAM_EPISODE_TITLE = 29;
constexpr uint16_t TYDB_TYPE_SHOWING = 7;
constexpr uint8_t TYDB_SHOWING_PROGRAM = 16;
constexpr uint8_t TYDB_SHOWING_DATE = 18;
constexpr uint8_t TYDB_SHOWING_TIME = 19;
constexpr uint16_t TYDB_TYPE_RECORDING = 14;
constexpr uint8_t TYDB_RECORDING_STATE = 16;
constexpr uint8_t TYDB_RECORDING_SHOWING = 17;
constexpr uint8_t TYDB_RECORDING_START_DATE = 24;
constexpr uint8_t TYDB_RECORDING_START_TIME = 25;
constexpr uint8_t TYDB_RECORDING_PART = 34;
constexpr uint16_t TYDB_TYPE_RECORDING_PART = 39;
constexpr uint8_t TYDB_PART_FILE = 18;
constexpr uint16_t TYDB_TYPE_LOCATION_CONFIG = 136;
constexpr uint8_t TYDB_LOCATION_TIME_ZONE_OFFSET = 19;
constexpr uint8_t TYDB_LOCATION_USE_DAYLIGHT_SAVINGS = 21;

// Recording states: only complete recordings are listed.
constexpr int32_t TYDB_STATE_COMPLETE = 4;
// UseDaylightSavings: the US rules apply.
constexpr int32_t TYDB_DAYLIGHT_SAVINGS_US = 2;

// Paths of the listing. The index is the first of these that exists.
constexpr const char *TIVODB_RECORDING_DIR = "Recording";
constexpr const char *const TIVODB_INDEX_NAMES[] = {"NowShowingByClassic", "NowShowing", "Complete"};
constexpr unsigned TIVODB_INDEX_NAME_COUNT = 3;
constexpr const char *TIVODB_STATE_DIR = "State";
constexpr const char *TIVODB_LOCATION_CONFIG = "LocationConfig";

#endif
