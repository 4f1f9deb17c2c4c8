// The Open dialog's filters as FLTK's file chooser takes them.
#pragma once

#include <string>

struct OpenFileLayout;

// "Name (pattern)" for each filter, tab-separated, in order. A name that already shows its
// pattern in parentheses is kept as it is; "*.*" means every file, as it does on Windows.
std::string chooserFilter(const OpenFileLayout &layout);
