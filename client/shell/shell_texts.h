// Every text the window itself shows or writes: log lines, message boxes, the preferences
// file's name and lines. printf-style where they carry conversions.
#pragma once

// Log pane.
constexpr char kTextReady[] = "Ready...\r\n";
constexpr char kTextReadingList[] = "Reading list from the server...\r\n";
constexpr char kTextSelectShow[] = "Sorry... You must select a show first...\r\n";
constexpr char kTextSelectSingleShow[] = "Sorry... You must select a SINGLE show first...\r\n";
constexpr char kTextProcessingFile[] = "\r\n\r\nProcessing already downloaded file: '%s'\r\n";
constexpr char kTextJumping[] = "Jumping %d packets...\r\n";
constexpr char kTextLengthLimit[] = "Process a total of %d packets...\r\n";
// The Post Process dialog ended with OK.
constexpr char kTextPostCommand[] = "Post Process command: %s\r\n";
constexpr char kTextPostCommandNone[] = "Post Process command: none\r\n";
// A job command while the worker is still busy with the last one.
constexpr char kTextJobRunning[] = "Sorry... Wait until the running job is done...\r\n";

// Message boxes.
constexpr char kTextDialogFailed[] = "Error x40e8b8";
constexpr char kCaptionDialogFailed[] = "maindlgController::doDialog";
constexpr char kTextNoCurrentDirectory[] = "We failed to get the current working directory!\n";
constexpr char kTextPreferencesNotSaved[] = "The preference file could not be updated!";
constexpr char kTextOpenDialogFailed[] = "Error opening document. [%ld]";

// The preferences file.
constexpr char kPreferencesFileName[] = "Quillon.ini";
constexpr char kPrefAddress[] = "ADDR:";
constexpr char kPrefFolder[] = "LDIR:";
constexpr char kPrefModeTyStream[] = "MODE:TyStream";
constexpr char kPrefModeVSplit[] = "MODE:VSPLIT";
constexpr char kPrefMakeTxtOn[] = "MTXT:ON";
// Make .mpg after splitting; earlier versions pass over the line.
constexpr char kPrefMuxOn[] = "MUX:1";
// Encode to H.264 (.mp4); the same.
constexpr char kPrefEncodeOn[] = "ENCODE:1";
// The Post Process command, when there is one.
constexpr char kPrefPostCommand[] = "POST:";
// The folder field's start value on Windows (elsewhere the user's videos folder).
constexpr char kDefaultFolder[] = "D:\\media";
