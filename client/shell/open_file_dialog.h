// The Open dialog of Process File.
#pragma once

#include <string>

#include "ui.h"

// 1 with the full path of the chosen .ty file, 0 when the user cancelled, -1 when the
// dialog failed (after a message box saying so).
int chooseTyFile(UiWindow owner, std::string *path);
