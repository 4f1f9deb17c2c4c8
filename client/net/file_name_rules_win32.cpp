/*
 * Turns on the Windows file name rules as the build's default.
 */
#include "file_name_rules.h"

const bool kWindowsNameRules = true;
