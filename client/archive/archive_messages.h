// Texts a sync logs. Each carries its own line end.
#pragma once

// The folder's lock is held by another run (%s: the folder).
constexpr char kFormatSyncRunning[] = "ERROR: Another sync is running on '%s'.\r\n";
// The lock file cannot be made or locked (%s: its path, the system's text).
constexpr char kFormatNoLock[] = "ERROR: The lock '%s' cannot be taken: %s.\r\n";
// The archive folder is missing or no folder (%s: it).
constexpr char kFormatNoFolder[] = "ERROR: The archive folder '%s' does not exist.\r\n";
// The index holds a line that is not one of ours (%s: its path, %ld: the line).
constexpr char kFormatIndexDamaged[] = "ERROR: The archive index '%s' is damaged at line %ld.\r\n";
constexpr char kFormatIndexUnreadable[] = "ERROR: The archive index '%s' cannot be read: %s.\r\n";
constexpr char kFormatIndexUnwritable[] = "ERROR: The archive index '%s' cannot be written: %s.\r\n";
// The listing could not be fetched in any of the tries (%d: how many).
constexpr char kFormatNoListing[] = "ERROR: The list of recordings could not be fetched (%d tries).\r\n";
// Between tries (%d: the seconds to wait, the next try, the tries in all).
constexpr char kFormatRetrying[] = "\tTrying again in %d seconds (try %d of %d)...\r\n";
// One line per listed recording (%s: its display name; the file; the reason).
constexpr char kFormatArchived[] = "Archived: '%s' as '%s'.\r\n";
constexpr char kFormatAlreadyArchived[] = "Already archived: '%s' as '%s'.\r\n";
constexpr char kFormatNotArchived[] = "FAILED: '%s': %s.\r\n";
// The reasons of kFormatNotArchived.
constexpr char kReasonNoStream[] = "it has no stream list";
constexpr char kReasonBadFields[] = "its FSID or stream list holds a tab or a line end";
constexpr char kFormatReasonGaveUp[] = "the server did not send it whole in %d tries";
constexpr char kReasonDownloadFailed[] = "the download failed";
constexpr char kReasonOutputFailed[] = "its files could not be written; the sync stops here";
constexpr char kReasonSplitFailed[] = "archived, but the split did not succeed";
constexpr char kReasonMuxFailed[] = "archived, but the muxing did not succeed";
constexpr char kReasonPostFailed[] = "archived, but its Post Process failed";
constexpr char kReasonPostAborted[] = "archived, but its Post Process was stopped by Abort";
constexpr char kReasonAborted[] = "aborted; the .part stays and the next sync continues it";
constexpr char kReasonSplitAborted[] =
    "archived, but its split was aborted; the split's outputs keep their .part names";
// The metadata beside a .ty could not be written (%s: its name, the system's text).
constexpr char kFormatNoMetadata[] = "ERROR: Could not write '%s': %s.\r\n";
// The end of a run (%d: listed, archived now, already archived, failed).
constexpr char kFormatSyncSummary[] = "Sync: %d listed, %d archived now, %d already archived, %d failed.\r\n";
// The same when the listing was cut at the client's limits.
constexpr char kFormatSyncSummaryCut[] =
    "Sync: %d listed, %d archived now, %d already archived, %d failed; the list was cut, and the recordings after "
    "it were not seen.\r\n";
// The status line while a recording downloads (%d: which, of how many; the percentage).
constexpr char kFormatSyncProgress[] = "Recording %d of %d: %d%%";
constexpr char kFormatSyncProgressNoSize[] = "Recording %d of %d";
