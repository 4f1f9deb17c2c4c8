// The network subcommands of quillon-cli: list, get, parts, delete. They run the
// window's own code (the list, the deletes, the downloads) with the console as the window.
#pragma once

int runListCommand(int argc, char **argv);
int runGetCommand(int argc, char **argv);
int runPartsCommand(int argc, char **argv);
int runDeleteCommand(int argc, char **argv);

extern const char kListUsage[];
extern const char kGetUsage[];
extern const char kPartsUsage[];
extern const char kDeleteUsage[];
