// Every text the Post Process step logs. printf-style where they carry conversions.
#pragma once

// Before it starts: the command as the user gave it.
constexpr char kPostTextRunning[] = "Post Process: %s\r\n";
// One line of what it wrote, standard output and standard error alike.
constexpr char kPostTextSaid[] = "\tpost: %s\r\n";
constexpr char kPostTextDone[] = "Post Process done.\r\n";
constexpr char kPostTextFailed[] = "Post Process failed (status %d).\r\n";
constexpr char kPostTextKilled[] = "Post Process failed: it was ended from outside, with no status.\r\n";
constexpr char kPostTextTimedOut[] = "Post Process failed: it ran for more than %d s and was stopped.\r\n";
constexpr char kPostTextAborted[] = "Post Process stopped by Abort.\r\n";
constexpr char kPostTextNoStart[] = "ERROR: Post Process could not be started (%s).\r\n";
// A name that cmd.exe would not hand on as it stands: the command is not run at all.
constexpr char kPostTextRefused[] =
    "ERROR: Post Process not run: cmd.exe cannot pass on the name '%s' as it stands.\r\n";
