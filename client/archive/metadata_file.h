// The metadata beside an archived FILE.ty: FILE.ty.txt, one "key : value" line each for the
// title, the episode title (when there is one), the description and the listing's date and
// day, as far as the listing has them.
#pragma once

#include <string>

struct ShowRecord;

// The file's text. Line ends inside a value become spaces: one line per key.
std::string metadataText(const ShowRecord &record);

// Writes tyName + ".txt" through a .part name; an existing file is never replaced. 0, or -1
// with the system's text in *error.
int writeMetadataFile(const std::string &tyName, const ShowRecord &record, std::string *error);
