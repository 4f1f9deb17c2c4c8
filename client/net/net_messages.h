// Texts the network layer logs about a server or a listing that let it down. Each
// carries its own line end.
#pragma once

// A receive saw no byte for the whole reply time-out.
constexpr char kTextServerStopped[] = "ERROR: The server stopped answering.\r\n";
// A listing ended by a failed receive rather than by the server's close.
constexpr char kTextListBrokeOff[] = "WARNING: The list broke off; the last recording shown may be incomplete.\r\n";
// More recordings than the table keeps (%d: the limit).
constexpr char kFormatListTooLong[] = "WARNING: The list holds more than %d recordings; the rest are not shown.\r\n";
// A download that did not end with the stream's last whole chunk.
constexpr char kFormatTyIncomplete[] = "ERROR: Download incomplete: %llu bytes kept in '%s'.\r\n";
constexpr char kTextSplitIncomplete[] = "ERROR: Download incomplete: the outputs hold only what was split before.\r\n";
// A VSplit download whose stream the splitter gave up: the bytes came, nothing was split.
constexpr char kTextSplitAbandoned[] =
    "ERROR: A Standalone recording with Dolby Digital audio is not split; its outputs are empty.\r\n";
// The outputs of a download could not be created; nothing is asked of the server.
constexpr char kTextNoOutputFile[] = "Could not open an output file!\r\n";
// Records the listing left without the field an operation needs (%s: the display name).
constexpr char kFormatNoTyStream[] = "ERROR: '%s' has no stream list (TyStream); it is not downloaded.\r\n";
constexpr char kFormatNoFsid[] = "ERROR: '%s' has no FSID; it is not deleted.\r\n";
// A write to a download's output failed (%s: the file, the system's text).
constexpr char kFormatWriteFailed[] = "ERROR: Could not write to '%s': %s; the download stops here.\r\n";
constexpr char kTextConnectionBroke[] = "ERROR: The connection broke off; the download stops here.\r\n";
// A TyStream download that goes on from the .part this client left (%s: it, %llu: its bytes).
constexpr char kFormatContinuing[] = "\tContinuing '%s' from byte %llu.\r\n";
// The server closed the resume request unanswered: it does not know it.
constexpr char kTextNoResume[] = "\tThe server cannot continue a download; it is fetched again from the beginning.\r\n";
// The resume reply did not open with the marker for the offset asked (%llu: it, %s: the .part).
constexpr char kFormatWrongMarker[] =
    "ERROR: The server did not confirm the resume from byte %llu; nothing is added to '%s'.\r\n";
// After kFormatTyIncomplete: the .part stays for the next Get of the recording.
constexpr char kTextPartContinues[] = "\tA later Get of this recording continues from there.\r\n";
// After kTextSplitIncomplete.
constexpr char kTextSplitPartsStay[] = "\tThe .part files stay; a VSplit download starts again from the beginning.\r\n";
// A finished download's outputs took their final names (%s: the .ty, or the .m2v).
constexpr char kFormatSavedAs[] = "\tSaved as '%s'.\r\n";
// A finished output could not take its final name (%s: the .part, the system's text).
constexpr char kFormatRenameFailed[] = "ERROR: Could not give '%s' its final name: %s.\r\n";
// A job stopped by the Abort command.
constexpr char kTextAborted[] = "Aborted.\r\n";
// The stream closed on a chunk boundary, and the server, asked from there, sent more:
// the close was a cut (%llu: the offset the download goes on from).
constexpr char kFormatStreamGoesOn[] = "\tThe stream broke off at byte %llu; it goes on from there.\r\n";
// The question whether the stream ends there found no server, a reset or silence.
constexpr char kTextEndUnconfirmed[] =
    "ERROR: The server did not confirm the end of the stream; the download stops here.\r\n";
// It was answered with another marker than the one for its offset (%llu).
constexpr char kFormatEndWrongMarker[] =
    "ERROR: The server did not confirm the end of the stream at byte %llu; the download stops here.\r\n";
