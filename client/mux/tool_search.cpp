/*
 * Finds a program's path by trying up to three places in order, the first hit winning. findTool
 * reads them from the environment and the program's own folder; findToolIn searches using only the
 * values it is given.
 */
#include "tool_search.h"

#include <cstdlib>

#include "child_process.h"

namespace {

std::string inFolder(const std::string &folder, const char *name)
{
    return folder + kFolderSeparator + name + kProgramSuffix;
}

} // namespace

std::string findToolIn(const char *name, const char *variableValue, const std::string &programFolder,
                       const char *pathList)
{
    // A variable set to empty text counts as unset, and the search goes on.
    if (variableValue != nullptr && *variableValue != '\0')
        return isRunnableFile(variableValue) ? std::string(variableValue) : std::string();
    if (!programFolder.empty() && isRunnableFile(inFolder(programFolder, name)))
        return inFolder(programFolder, name);
    std::string list = pathList != nullptr ? pathList : "";
    size_t from = 0;
    // With two one-letter folders the list has size 3: from goes 0, 2, 4 and the loop ends.
    while (from <= list.size()) {
        size_t end = list.find(kPathListSeparator, from);
        if (end == std::string::npos)
            end = list.size();
        // An empty entry would mean the current folder: never searched.
        std::string folder = list.substr(from, end - from);
        if (!folder.empty() && isRunnableFile(inFolder(folder, name)))
            return inFolder(folder, name);
        from = end + 1;
    }
    return std::string();
}

std::string findTool(const char *name, const char *variable)
{
    return findToolIn(name, std::getenv(variable), ownProgramFolder(), std::getenv("PATH"));
}
