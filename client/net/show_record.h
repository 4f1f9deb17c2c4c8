// One recording of the listing, and the table of them that the client indexes by list
// position: record i is item i of the recordings list.
#pragma once

#include <optional>
#include <string>
#include <vector>

// Every field is absent until a tag of the listing sets it; an empty value is present.
struct ShowRecord {
    std::optional<std::string> title;
    std::optional<std::string> episodeTitle;
    std::optional<std::string> description;
    std::optional<std::string> tyStream; // fsids separated by '/' or ','
    std::optional<std::string> totalSize;
    std::optional<std::string> date;
    std::optional<std::string> day;
    std::optional<std::string> fsid; // what DELETE takes
};

// Holds every recording the server lists, however many.
struct ShowTable {
    std::vector<ShowRecord> records;

    int count() const { return static_cast<int>(records.size()); }
    void clear() { records.clear(); }
};

// How an absent field prints, wherever a field is printed.
inline const char *fieldText(const std::optional<std::string> &field)
{
    return field ? field->c_str() : "(null)";
}

// The fsids of a TyStream value, in order: '/' and ',' separate them, a run of separators
// counts as one and empty pieces are skipped.
std::vector<std::string> splitFsidList(const std::string &fsids);

// "Title-EpisodeTitle" when the episode title is present and not empty, else "Title".
std::string displayName(const ShowRecord &record);

// The record's line in the recordings list (fixed columns for a fixed-pitch font).
std::string formatListLine(const ShowRecord &record);
