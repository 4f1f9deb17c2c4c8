#!/usr/bin/env bash
# Gathers recordings for compare-splits.sh into OUT_DIR:
#   table-*.ty   every recording the end-to-end split tests make (their tables of cases),
#                caught by standing a copying wrapper in for quillon-cli while they run;
#   demo-*.ty    the recordings the demo and the station use;
#   damage-*.ty  recordings of every layout and audio kind, each clean and with each kind
#                of damage tysynth makes (duplicates, holes, bad chunks, wraps, new
#                timelines, master chunks, AC-3 pads, cut audio...), Series 2 ones also
#                with the picture in the sequence-header record.
# Usage: tests/demux/make-split-corpus.sh BUILD_DIR OUT_DIR
#   BUILD_DIR  a configured and built tree (tysynth, quillon-cli, the tests under tests/demux)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
[ $# -eq 2 ] || { echo "usage: make-split-corpus.sh BUILD_DIR OUT_DIR" >&2; exit 2; }
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
tysynth=$build/tools/tysynth/tysynth
cli=$build/client/cli/quillon-cli
for tool in "$tysynth" "$cli" sha1sum; do
  command -v "$tool" >/dev/null || { echo "make-split-corpus: $tool is missing" >&2; exit 1; }
done

# --- the tables of the end-to-end tests -------------------------------------------------
# The tests run the quillon-cli of the build folder with the recording last: a wrapper in
# its place keeps a copy of each (named by its contents, so repeats are kept once).
real=$cli.corpus-real
mv "$cli" "$real"
trap 'mv -f "$real" "$cli"' EXIT
cat >"$cli" <<WRAP
#!/usr/bin/env bash
last=\${!#}
if [ -f "\$last" ]; then
  sum=\$(sha1sum "\$last" | cut -c1-16)
  cp -n "\$last" "$out/table-\$sum.ty"
fi
exec "$real" "\$@"
WRAP
chmod +x "$cli"
for t in split_e2e_test pts_wrap_test keep_step_e2e_test; do
  if [ -x "$build/tests/demux/$t" ]; then
    echo "make-split-corpus: recordings of $t"
    "$build/tests/demux/$t" >"$out/$t.log" 2>&1 || echo "make-split-corpus: $t failed (see $out/$t.log)" >&2
  fi
done
mv -f "$real" "$cli"
trap - EXIT

# --- the demo's recordings --------------------------------------------------------------
station=$out/station
TYSYNTH=$tysynth bash "$top/tests/fixtures/make-station.sh" two-streams "$station" >/dev/null
for f in one two two-a two-b; do cp "$station/$f.ty" "$out/demo-$f.ty"; done

# --- damaged recordings of every layout -------------------------------------------------
# About 90 chunks each: room for damage well past the start-up analysis.
synth() {
  local name=$1 audio=$2
  shift 2
  "$tysynth" --video "$station/v.m2v" --audio "$station/$audio" -o "$out/damage-$name.ty" --min-size 12M "$@" 2>"$out/tysynth.err" \
    >/dev/null || { echo "make-split-corpus: tysynth refused $name ($*): $(cat "$out/tysynth.err")" >&2; rm -f "$out/damage-$name.ty"; }
}
damages=(
  "clean|"
  "dup|--fault dup:12"
  "dup-analysis|--fault dup:3"
  "hole|--fault hole:15:3"
  "holes|--fault hole:15:3 --fault hole:40:1 --fault hole:60:5"
  "bad-count|--fault bad-count:14"
  "bad-count-analysis|--fault bad-count-high:4"
  "bad-count-high|--fault bad-count-high:30"
  "bad-size|--fault bad-size:20"
  "oos|--fault oos:28:2"
  "short-audio|--fault short-audio:100:30"
  "stray|--fault stray:25:20000"
  "stray-start|--fault stray:1:20000"
  "long-hole|--fault long-hole:30:8000"
  "audio-jump|--fault audio-jump:30:500"
  "back-jump|--fault back-jump:30:60000"
  "stale-tail|--fault stale-tail:3:5000"
  "wrap|--wrap"
  "wrap-hole|--wrap --fault hole:20:2 --fault dup:33"
  "master|--part-header"
  "cut-audio|--cut-audio 12 --cut-audio 13 --cut-audio 40"
  "mid-gop|--start-picture 20"
  "audio-early|--audio-lead 1500"
  "audio-late|--audio-lead -400"
  "no-split|--no-split --no-other"
  "indexed|--head indexed --fault hole:25:2"
  "older|--head older --fault dup:20 --fault bad-size:30"
  "all|--fault dup:2 --fault bad-size:6 --fault dup:12 --fault bad-count:15 --fault oos:27:2 --fault bad-count-high:24 --fault hole:50:2 --fault back-jump:60:30000"
)
for layout in dtivo standalone series2-standalone series2-embedded; do
  for audio in a.mp2 a.ac3; do
    # Each variant: a name part and its options.
    extras=("|")
    [ "$audio" = a.ac3 ] && extras+=("-pad|--ac3-pad")
    case $layout in series2-*) extras+=("-seqpic|--seq-with-picture") ;; esac
    for extra in "${extras[@]}"; do
      for entry in "${damages[@]}"; do
        name=${entry%%|*} options=${entry#*|}
        # shellcheck disable=SC2086 # the options are words
        synth "$layout-${audio#a.}${extra%%|*}-$name" "$audio" --layout "$layout" ${extra#*|} $options
      done
    done
  done
done
echo "make-split-corpus: $(ls "$out"/*.ty | wc -l) recordings in $out"
