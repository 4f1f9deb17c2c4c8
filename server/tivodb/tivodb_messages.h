// Every text the database reader prints (to standard error). Macros, so that the
// printf checks see literal formats.
#ifndef QUILLON_SERVER_TIVODB_TIVODB_MESSAGES_H
#define QUILLON_SERVER_TIVODB_TIVODB_MESSAGES_H

#define MSG_NO_INDEX                                                                                                   \
    "No recordings index in MFS (none of /Recording/NowShowingByClassic, /Recording/NowShowing, "                      \
    "/Recording/Complete)\n"
#define MSG_RECORDING_TORN "Recording fsid=%d cannot be parsed; it is left out of the list\n"
#define MSG_OBJECT_TORN "Object fsid=%d cannot be parsed; what it would give is left out\n"
#define MSG_TOO_MANY_PARTS "Recording fsid=%d has more than %u parts; the rest are left out\n"
#define MSG_TOO_MANY_DIRECTORIES "Directory fsid=%d is not read: a listing reads at most %u directories\n"
#define MSG_TOO_MANY_PENDING "Directory fsid=%d is not read: at most %u directories wait to be read\n"
#define MSG_TOO_MANY_RECORDINGS "Recording fsid=%d is left out: a listing holds at most %u recordings\n"
#define MSG_LISTING_WRITE_FAILED "quillond: cannot write the list: %s\n"

#endif
