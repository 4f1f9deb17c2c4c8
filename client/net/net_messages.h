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
