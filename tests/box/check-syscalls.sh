#!/usr/bin/env bash
# Reads the system call logs that qemu-ppc -strace wrote for quillond (one file
# per quillond started, its forked children writing into it too) and fails on any call outside what a Linux 2.0/2.2-era PowerPC
# kernel offers. The socket calls show under the names of their socketcall
# sub-calls. Prints how often each call was made.
#   tests/box/check-syscalls.sh LOGDIR
set -euo pipefail
dir=${1:?usage: check-syscalls.sh LOGDIR}
allowed=" read write open close waitpid wait4 execve time getpid kill pipe brk mmap munmap ioctl fcntl dup2
  sigaction sigreturn gettimeofday _llseek _newselect sched_setscheduler nanosleep fork exit
  socketcall SOCKET BIND CONNECT LISTEN ACCEPT SEND RECV SHUTDOWN SETSOCKOPT GETSOCKOPT "
allowed=" $(echo $allowed) "
shopt -s nullglob
logs=("$dir"/*)
[ "${#logs[@]}" -gt 0 ] || { echo "check-syscalls: no logs in $dir" >&2; exit 1; }
# Lines "PID name(arguments) = result". A forked child shares its parent's log,
# so one process's call may start in the middle of another's line: every
# "PID name(" with the PID of a process of these logs counts, wherever it
# stands. qemu names one sub-call of socketcall in lower case,
# "shutdown(FD,SHUT_..)"; the direct call of later kernels shows its second
# argument as a plain number. Calls qemu cannot name show as "PID Unknown".
all=$(mktemp "${TMPDIR:-/tmp}/quillon-calls-XXXXXX")
trap 'rm -f "$all"' EXIT
cat "${logs[@]}" > "$all"
scan=$(awk '
  NR == FNR { if (match($0, /^[0-9]+ /)) pid[substr($0, 1, RLENGTH - 1)] = 1; next }
  {
    s = $0
    while (match(s, /[0-9]+ ([A-Za-z_][A-Za-z_0-9]*\(|[Uu]nknown)/)) {
      token = substr(s, RSTART, RLENGTH)
      rest = substr(s, RSTART + RLENGTH)
      s = rest
      split(token, w, " ")
      if (!(w[1] in pid)) continue
      name = w[2]
      if (name ~ /^[Uu]nknown$/) { print "unknown " substr(token rest, 1, 60); continue }
      sub(/\($/, "", name)
      if (name == "shutdown" && rest ~ /^[0-9]+,SHUT_/) name = "SHUTDOWN"
      print "call " name
    }
  }' "$all" "$all")
counts=$(sed -n 's/^call //p' <<<"$scan" | sort | uniq -c | sort -rn)
[ -n "$counts" ] || { echo "check-syscalls: no system calls in the logs" >&2; exit 1; }
unknown=$(sed -n 's/^unknown //p' <<<"$scan")
bad=""
while read -r n name; do
  case "$allowed" in *" $name "*) ;; *) bad="$bad $name($n)" ;; esac
done <<<"$counts"
echo "check-syscalls: ${#logs[@]} logs; calls made:"
awk '{ printf "  %-20s %d\n", $2, $1 }' <<<"$counts"
if [ -n "$bad" ] || [ -n "$unknown" ]; then
  echo "check-syscalls: calls outside the 2.x-era set:$bad" >&2
  [ -z "$unknown" ] || echo "$unknown" | head -5 >&2
  exit 1
fi
