#!/tvbin/tivosh
# NowShowing.tcl for the TiVo. quillond runs it from its own folder:
#
#   ./NowShowing.tcl               the recordings list: what ./quillond-tivo --list
#                                  prints (./quillond --list when there is no
#                                  executable ./quillond-tivo), unchanged, and its
#                                  exit status
#   ./NowShowing.tcl DELETE FSID   marks the recording FSID deleted in the box's
#                                  database, as the box's own menus do
#
# A delete prints "Deleted FSID." and exits 0. A refusal prints one line,
# "<ERROR>:<Error: TEXT>" and CR LF, and exits 1; quillond passes that line on
# to the client. Refused are an FSID that is not 1 to 10 digits (before the
# database is opened), a recording still being made, an FSID that names no
# recording, and a database that stays locked by the box's own work through
# every try.
#
# tivosh is an old Tcl: no dict, no {*}, no lassign, no try. Never kill a
# tivosh that holds the database open.

set lock_conflicts {errTmActiveLockConflict errTmBackgroundHoldoff errFsLockConflict}
set max_tries 10
set retry_ms 500

proc refuse {text} {
    puts -nonewline "<ERROR>:<Error: $text>\r\n"
    flush stdout
    exit 1
}

# Whether the error just caught (message, and errorCode) is one of the box's
# lock conflicts, which pass when its own work is done.
proc is_lock_conflict {message} {
    global errorCode lock_conflicts
    foreach name $lock_conflicts {
        if {[string first $name $message] >= 0 || [string first $name $errorCode] >= 0} {
            return 1
        }
    }
    return 0
}

proc list_recordings {} {
    global errorCode
    set program ./quillond
    if {[file executable ./quillond-tivo]} {
        set program ./quillond-tivo
    }
    if {[catch {open "|$program --list 2>@stderr" r} pipe]} {
        puts stderr "NowShowing.tcl: cannot run $program: $pipe"
        exit 1
    }
    fconfigure $pipe -translation binary
    fconfigure stdout -translation binary
    while {![eof $pipe]} {
        puts -nonewline stdout [read $pipe 4096]
    }
    flush stdout
    if {[catch {close $pipe} message]} {
        if {[lindex $errorCode 0] == "CHILDSTATUS"} {
            exit [lindex $errorCode 2]
        }
        puts stderr "NowShowing.tcl: $program --list: $message"
        exit 1
    }
    exit 0
}

if {[llength $argv] == 0} {
    list_recordings
}
if {[lindex $argv 0] != "DELETE"} {
    refuse "Only DELETE FSID is known."
}
set fsid [lindex $argv 1]
if {![regexp {^[0-9]+$} $fsid] || [string length $fsid] > 10} {
    refuse "The FSID must be 1 to 10 digits."
}
# Without its leading zeros, so that no Tcl reads it as octal.
set fsid [string trimleft $fsid 0]
if {$fsid == ""} {
    set fsid 0
}

catch {source $tcl_library/tv/Inc.itcl}
if {[catch {dbopen} db]} {
    puts stderr "NowShowing.tcl: dbopen: $db"
    refuse "The database could not be opened."
}

# The transaction's body runs at this level: outcome tells what it found. A lock
# conflict inside it is raised again, so that the whole transaction is tried
# again; what it set is then undone.
set outcome busy
set failure ""
set tries 0
while {$tries < $max_tries} {
    incr tries
    set outcome ""
    if {![catch {
        transaction {
            if {[catch {db $db openid $fsid} rec]} {
                if {[is_lock_conflict $rec]} {
                    error $rec $errorInfo $errorCode
                }
                set outcome missing
            } elseif {[catch {dbobj $rec get State} state]} {
                if {[is_lock_conflict $state]} {
                    error $state $errorInfo $errorCode
                }
                set outcome missing
            } elseif {$state == 4} {
                dbobj $rec set State 5
                set outcome deleted
            } elseif {$state == 3} {
                set outcome recording
            } else {
                set outcome missing
            }
        }
    } message]} {
        break
    }
    if {![is_lock_conflict $message]} {
        set outcome failed
        set failure $message
        break
    }
    set outcome busy
    if {$tries < $max_tries} {
        after $retry_ms
    }
}
catch {dbclose $db}

if {$outcome == "deleted"} {
    catch {event send $TmkEvent::EVT_DATA_CHANGED $TmkDataChanged::RECORDINGS_ON_DISK 0}
    puts "Deleted $fsid."
    flush stdout
    exit 0
}
if {$outcome == "recording"} {
    refuse "The recording is still being made."
}
if {$outcome == "missing"} {
    refuse "No such recording."
}
if {$outcome == "busy"} {
    refuse "The database stayed busy."
}
puts stderr "NowShowing.tcl: the transaction failed: $failure"
refuse "The database refused the change."
