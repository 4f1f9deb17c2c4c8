#!/usr/bin/env tclsh
# NowShowing.tcl: the recordings list of quillond, and deleting from it.
#
#   ./NowShowing.tcl              prints the recordings list
#   ./NowShowing.tcl DELETE <id>  removes the recording whose FSID is <id> (every line with it)
#
# The recordings are kept in the catalog file NowShowing.catalog, in the same
# directory as this script. Catalog format:
#   text, LF line ends; lines starting with '#' and empty lines are ignored;
#   the first line is "# quillon catalog 1";
#   every other line is one recording: eight TAB-separated fields in this order:
#   FSID, Title, EpisodeTitle, Description, Date, Day, TotalSize, TyStream
#   (part fsids joined by "/"). An empty field means that tag is absent.
#
# The list has one line per recording, ending in LF, in catalog order:
#   <Title>:<...><EpisodeTitle>:<...><Description>:<...><Date>:<...><Day>:<...>
#   <TotalSize>:<...><TyStream>:</1234/1235><FSID>:<...>
# (all on one line; the TyStream value starts with one "/", which the client
# drops). Absent tags are left out.
#
# A missing or damaged catalog is reported on standard error and the script
# exits with status 1, printing nothing and changing nothing. A delete writes
# the new catalog to a temporary file beside it and renames that over the old
# one, so a crash leaves either the old catalog or the new one whole.

set catalog_header "# quillon catalog 1"
set catalog_fields {FSID Title EpisodeTitle Description Date Day TotalSize TyStream}
set listing_order {Title EpisodeTitle Description Date Day TotalSize TyStream FSID}

proc fail {status message} {
    puts stderr "NowShowing.tcl: $message"
    exit $status
}

proc catalog_path {} {
    return [file join [file dirname [info script]] NowShowing.catalog]
}

# Reads the catalog as bytes. Returns a list of {line record} pairs: every
# line of the file in order, record being a dict of the fields for a recording
# line and empty for a comment or an empty line.
proc read_catalog {path} {
    global catalog_header catalog_fields
    if {[catch {open $path r} channel]} {
        fail 1 "cannot read the catalog $path: $channel"
    }
    fconfigure $channel -translation binary
    set text [read $channel]
    close $channel

    if {$text eq ""} {
        fail 1 "damaged catalog $path: it is empty (the first line must be \"$catalog_header\")"
    }
    if {[string index $text end] eq "\n"} {
        set text [string range $text 0 end-1]
    }
    set lines [split $text "\n"]
    if {[lindex $lines 0] ne $catalog_header} {
        fail 1 "damaged catalog $path: line 1 is not \"$catalog_header\""
    }
    set entries {}
    set number 0
    foreach line $lines {
        incr number
        if {$line eq "" || [string index $line 0] eq "#"} {
            lappend entries [list $line {}]
            continue
        }
        set values [split $line "\t"]
        if {[llength $values] != [llength $catalog_fields]} {
            fail 1 "damaged catalog $path: line $number has [llength $values] fields, not [llength $catalog_fields]"
        }
        if {[regexp {[<>\r]} $line]} {
            fail 1 "damaged catalog $path: line $number holds a '<', '>' or carriage return"
        }
        set record {}
        foreach name $catalog_fields value $values {
            dict set record $name $value
        }
        lappend entries [list $line $record]
    }
    return $entries
}

proc listing_line {record} {
    global listing_order
    set out ""
    foreach name $listing_order {
        set value [dict get $record $name]
        if {$value eq ""} continue
        if {$name eq "TyStream"} {
            set value "/$value"
        }
        append out "<$name>:<$value>"
    }
    return "$out\n"
}

proc print_listing {} {
    set out ""
    foreach entry [read_catalog [catalog_path]] {
        set record [lindex $entry 1]
        if {$record ne {}} {
            append out [listing_line $record]
        }
    }
    fconfigure stdout -translation binary
    puts -nonewline stdout $out
    flush stdout
}

proc delete_recording {id} {
    set path [catalog_path]
    set kept ""
    set found 0
    foreach entry [read_catalog $path] {
        set record [lindex $entry 1]
        if {$record ne {} && [dict get $record FSID] eq $id} {
            set found 1
            continue
        }
        append kept "[lindex $entry 0]\n"
    }
    if {!$found} {
        fail 1 "no recording with FSID $id in the catalog $path"
    }
    set temporary "$path.tmp[pid]"
    if {[catch {
        set channel [open $temporary w]
        fconfigure $channel -translation binary
        puts -nonewline $channel $kept
        close $channel
        file rename -force $temporary $path
    } problem]} {
        catch {file delete $temporary}
        fail 1 "cannot rewrite the catalog $path: $problem"
    }
}

if {$argc == 0} {
    print_listing
} elseif {$argc == 2 && [lindex $argv 0] eq "DELETE"} {
    delete_recording [lindex $argv 1]
} else {
    fail 2 "usage: NowShowing.tcl \[DELETE id\]"
}
exit 0
