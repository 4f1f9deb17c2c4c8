// Which file names the platform refuses, for the output names: the POSIX rules in
// file_name_rules_posix.cpp, the Windows ones in file_name_rules_win32.cpp.
#pragma once

// Whether output names also avoid what Windows refuses in a file name (cleanOutputName's
// windowsRules); the build's platform sets it.
extern const bool kWindowsNameRules;
