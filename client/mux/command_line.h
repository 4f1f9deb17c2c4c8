// A Win32 child gets one command line, which its C runtime splits back into arguments: this
// is the line that splits into exactly the given vector, whatever spaces and quotes it holds.
#pragma once

#include <string>
#include <vector>

std::string windowsCommandLine(const std::vector<std::string> &argv);
