#!/usr/bin/env bash
# Checks the recorder's programs of scripts/build-box.sh: 32-bit big-endian
# PowerPC executables, statically linked and not position-independent, without a
# single floating-point instruction, each under 1 MiB.
#   tests/box/check-programs.sh OUTDIR
set -euo pipefail
out=${1:?usage: check-programs.sh OUTDIR}
limit=$((1024 * 1024))
failed=0
fail() { echo "check-programs: $*" >&2; failed=1; }

for name in quillond quillond-tivo; do
  p="$out/$name"
  before=$failed
  failed=0
  if [ ! -f "$p" ]; then fail "$p is missing"; failed=1; continue; fi
  kind=$(file -b "$p")
  case "$kind" in
    "ELF 32-bit MSB executable, PowerPC"*"statically linked"*) ;;
    *) fail "$name is not a static 32-bit big-endian PowerPC executable: $kind" ;;
  esac
  headers=$(powerpc-linux-gnu-readelf -lh "$p")
  grep -q 'Type: *EXEC' <<<"$headers" || fail "$name is not a plain (non-PIE) executable"
  if grep -qE '^ *(INTERP|DYNAMIC) ' <<<"$headers"; then fail "$name asks for a loader or dynamic linking"; fi
  # Every floating-point instruction of the PowerPC: the arithmetic, moves and
  # compares (f...), the loads and stores (lf..., stf...) and the FPSCR moves.
  fp=$(powerpc-linux-gnu-objdump -d --no-show-raw-insn "$p" |
    awk -F'\t' 'NF >= 2 { split($2, w, " "); print w[1] }' |
    grep -E '^(f[a-z]+\.?|lf[sd][a-z]*|stf[sdi][a-z]*|mffs\.?|mtfs[a-z0-9]*\.?)$' | sort | uniq -c || true)
  [ -z "$fp" ] || fail "$name holds floating-point instructions:"$'\n'"$fp"
  size=$(stat -c %s "$p")
  [ "$size" -lt "$limit" ] || fail "$name is $size bytes, not under 1 MiB"
  [ "$failed" = 1 ] || printf 'check-programs: %-14s %7d bytes, static, no floating point\n' "$name" "$size"
  [ "$before" = 0 ] || failed=1
done
exit "$failed"
