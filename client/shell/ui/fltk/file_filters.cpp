/*
 * Turns the Open dialog's filter table into the single string FLTK's file chooser expects.
 * chooserFilter() walks the entries in order and uses chooserPattern() for the pattern it adds to
 * a name.
 */
#include "file_filters.h"

#include "layouts.h"

namespace {

std::string chooserPattern(const char *pattern)
{
    std::string p = pattern != nullptr ? pattern : "";
    // Files without a dot are files too; FLTK matches names without regard to case already.
    return p == "*.*" || p.empty() ? "*" : p;
}

} // namespace

std::string chooserFilter(const OpenFileLayout &layout)
{
    std::string filter;
    for (int i = 0; i < layout.filterCount; ++i) {
        const FileFilterLayout &f = layout.filters[i];
        std::string name = f.name != nullptr ? f.name : "";
        std::string pattern = chooserPattern(f.pattern);
        if (!filter.empty())
            filter += '\t';
        // "TyStream Files (*.TY)" already shows its pattern and stays as it is; "All Files" with
        // "*.*" becomes "All Files (*)".
        if (name.find("(" + std::string(f.pattern != nullptr ? f.pattern : "") + ")") != std::string::npos)
            filter += name;
        else
            filter += name + " (" + pattern + ")";
    }
    return filter;
}
