#include "metadata_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "file_system.h"
#include "part_file.h"
#include "show_record.h"

namespace {

void addLine(std::string &text, const char *key, const std::optional<std::string> &value)
{
    if (!value)
        return;
    std::string clean = *value;
    for (char &c : clean) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    text += std::string(key) + " : " + clean + "\n";
}

} // namespace

std::string metadataText(const ShowRecord &record)
{
    std::string text;
    addLine(text, "title", record.title);
    if (record.episodeTitle && !record.episodeTitle->empty())
        addLine(text, "episodeTitle", record.episodeTitle);
    addLine(text, "description", record.description);
    addLine(text, "date", record.date);
    addLine(text, "day", record.day);
    return text;
}

int writeMetadataFile(const std::string &tyName, const ShowRecord &record, std::string *error)
{
    std::string name = tyName + ".txt";
    std::string part = name + kPartSuffix;
    bool taken = false;
    std::FILE *file = createNewFile(part, &taken, error);
    if (file == nullptr)
        return -1;
    if (writeWholeAndClose(file, metadataText(record), error) == 0 && renameToFreeName(part, name, &taken, error) == 0)
        return 0;
    if (taken)
        *error = "a file of that name exists";
    std::remove(part.c_str());
    return -1;
}
