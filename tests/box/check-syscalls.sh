#!/usr/bin/env bash
# Reads the system call logs that qemu-ppc -strace wrote for quillond (one file
# per process) and fails on any call outside what a Linux 2.0/2.2-era PowerPC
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
# Lines "PID name(arguments) = result"; lines not of this form continue an
# earlier one (a forked child's output interleaved) or report a signal.
# qemu names one sub-call of socketcall in lower case, "shutdown(FD,SHUT_..)";
# the direct call of later kernels shows its second argument as a plain number.
counts=$(cat "${logs[@]}" | sed -E 's/^([0-9]+) shutdown\(([0-9]+,SHUT_)/\1 SHUTDOWN(\2/' |
  sed -nE 's/^[0-9]+ ([A-Za-z_][A-Za-z_0-9]*)\(.*/\1/p' | sort | uniq -c | sort -rn)
[ -n "$counts" ] || { echo "check-syscalls: no system calls in the logs" >&2; exit 1; }
unknown=$(cat "${logs[@]}" | grep -E '^[0-9]+ (Unknown|unknown)' || true)
bad=""
while read -r n name; do
  case "$allowed" in *" $name "*) ;; *) bad="$bad $name($n)" ;; esac
done <<<"$counts"
echo "check-syscalls: ${#logs[@]} processes; calls made:"
awk '{ printf "  %-20s %d\n", $2, $1 }' <<<"$counts"
if [ -n "$bad" ] || [ -n "$unknown" ]; then
  echo "check-syscalls: calls outside the 2.x-era set:$bad" >&2
  [ -z "$unknown" ] || echo "$unknown" | head -5 >&2
  exit 1
fi
