#include "show_record.h"

#include <cstdio>

std::string displayName(const ShowRecord &record)
{
    std::string name = fieldText(record.title);
    if (record.episodeTitle && !record.episodeTitle->empty()) {
        name += '-';
        name += *record.episodeTitle;
    }
    return name;
}

std::vector<std::string> splitFsidList(const std::string &fsids)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start < fsids.size()) {
        size_t end = fsids.find_first_of("/,", start);
        if (end == std::string::npos)
            end = fsids.size();
        if (end > start)
            parts.push_back(fsids.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

namespace {

// printf's "%W.Ws" / "%-W.Ws": cut to width, then padded to width.
void appendColumn(std::string &line, const char *text, size_t width, bool leftAligned)
{
    std::string cut(text);
    if (cut.size() > width)
        cut.resize(width);
    std::string pad(width - cut.size(), ' ');
    if (leftAligned)
        line += cut + pad;
    else
        line += pad + cut;
}

} // namespace

std::string formatListLine(const ShowRecord &record)
{
    // The columns of "%5.5s %-3.3s %-30.30s  %-25.25s  %4.4sm  %s", built without a
    // fixed buffer so that a long fsid list in the last column is kept whole.
    std::string line;
    appendColumn(line, fieldText(record.date), 5, false);
    line += ' ';
    appendColumn(line, fieldText(record.day), 3, true);
    line += ' ';
    appendColumn(line, fieldText(record.title), 30, true);
    line += "  ";
    appendColumn(line, record.episodeTitle ? record.episodeTitle->c_str() : "(N/A)", 25, true);
    line += "  ";
    appendColumn(line, fieldText(record.totalSize), 4, false);
    line += "m  ";
    line += fieldText(record.tyStream);
    return line;
}
