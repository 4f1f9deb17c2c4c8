#!/usr/bin/env bash
# Splits every recording of a corpus with two quillon-cli binaries and compares what they
# made, byte for byte: the .m2v, .m2a and .txt files, standard output, standard error and
# the exit status. Each recording is split at every verbose level (0 to 3) with a .txt
# file, and once more jumping into it with a length limit. The corpus comes from
# make-split-corpus.sh; any folder of .ty files will do.
# Usage: tests/demux/compare-splits.sh OLD_CLI NEW_CLI CORPUS_DIR [WORK_DIR [JOBS]]
#   WORK_DIR  scratch space for the outputs (default: a new folder under TMPDIR), removed
#             at the end unless a difference was found
#   JOBS      splits side by side (default 4)
# What differs from run to run is left out: the time the split took ("DiffTime = ..." on
# standard output) is compared without its figures, and the progress lines of standard
# error ("looping total = ..."), which a slow run prints more of, are dropped.
# Prints one line for each difference and, last, how many recordings and runs agreed;
# exits 1 when any run differed.
set -euo pipefail
[ $# -ge 3 ] || { echo "usage: compare-splits.sh OLD_CLI NEW_CLI CORPUS_DIR [WORK_DIR [JOBS]]" >&2; exit 2; }
old=$(realpath "$1")
new=$(realpath "$2")
corpus=$(cd "$3" && pwd)
work=${4:-$(mktemp -d "${TMPDIR:-/tmp}/compare-splits-XXXXXX")}
jobs=${5:-4}
mkdir -p "$work"
work=$(cd "$work" && pwd)
for cli in "$old" "$new"; do
  [ -x "$cli" ] || { echo "compare-splits: $cli is not a program" >&2; exit 2; }
done

# One recording, every option set, both binaries. Each runs in a folder of its own under
# the same relative names, so that any name a message carries is the same for both.
compare_one() {
  local ty=$1 name runs=0 differ=0 set
  name=$(basename "$ty" .ty)
  local option_sets=("-v 0 -t" "-v 1 -t" "-v 2 -t" "-v 3 -t" "-v 1 -t -j 5 -l 40")
  for set in "${!option_sets[@]}"; do
    for side in old new; do
      local dir=$work/$name/$set/$side
      mkdir -p "$dir"
      ln -sf "$ty" "$dir/rec.ty"
      local cli=$old
      [ $side = new ] && cli=$new
      local status=0
      # shellcheck disable=SC2086 # the option set is words
      (cd "$dir" && "$cli" split ${option_sets[$set]} rec.ty >stdout.raw 2>stderr.raw) || status=$?
      echo "$status" >"$dir/status"
      sed -E 's/^([[:space:]]*DiffTime = ).*/\1(time)/' "$dir/stdout.raw" >"$dir/stdout"
      grep -Ev '^looping total = [0-9]+ mbytes \([0-9]+ seconds\)$' "$dir/stderr.raw" >"$dir/stderr" || true
    done
    runs=$((runs + 1))
    local what
    for what in rec.ty.m2v rec.ty.m2a rec.ty.txt stdout stderr status; do
      local a=$work/$name/$set/old/$what b=$work/$name/$set/new/$what
      if [ -e "$a" ] || [ -e "$b" ]; then
        if ! cmp -s "$a" "$b"; then
          echo "DIFFERS $name [${option_sets[$set]}] $what"
          differ=1
        fi
      fi
    done
  done
  if [ $differ = 0 ]; then
    rm -rf "${work:?}/$name"
    echo "SAME $name $runs"
  fi
}
export -f compare_one
export old new work

results=$work/results.txt
find "$corpus" -maxdepth 1 -name '*.ty' -print0 | sort -z |
  xargs -0 -n 1 -P "$jobs" bash -c 'compare_one "$1"' _ >"$results"
grep '^DIFFERS' "$results" || true
same=$(grep -c '^SAME' "$results" || true)
differing=$({ grep '^DIFFERS' "$results" || true; } | awk '{ print $2 }' | sort -u | wc -l)
runs=$(awk '$1 == "SAME" { n += $3 } END { print n + 0 }' "$results")
echo "compare-splits: $same recordings alike in all $runs runs of each binary; $differing differ"
if [ "$differing" != 0 ]; then
  echo "compare-splits: the outputs of the differing ones are kept in $work" >&2
  exit 1
fi
rm -rf "$work"
