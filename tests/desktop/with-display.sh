#!/usr/bin/env bash
# Runs a command on a virtual display of its own (Xvfb), which ends with it. The display's
# number is whichever is free; only a local socket is offered.
set -u
work=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
server=$!
cleanup() {
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq 200); do
  [ -s "$work/display" ] && break
  if ! kill -0 "$server" 2>/dev/null; then
    echo "Xvfb did not start:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
  fi
  sleep 0.05
done
[ -s "$work/display" ] || { echo "Xvfb did not start in time" >&2; exit 1; }
DISPLAY=:$(head -n 1 "$work/display")
export DISPLAY
"$@"
