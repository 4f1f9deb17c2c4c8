// The subcommands of quillon-cli. Each lives in its own file and has one row in the
// table in main.cpp.
#pragma once

struct CliCommand {
    const char *name;
    const char *usage;                 // the argument synopsis and a short description, for the usage text
    int (*run)(int argc, char **argv); // argv[0] is the subcommand's name; returns the exit status
};

// Prints the usage text of every subcommand to standard output; returns 0, the status
// of a help request.
int printUsage();

int runSplitCommand(int argc, char **argv);
int runSyncCommand(int argc, char **argv);
extern const char kSyncUsage[];
