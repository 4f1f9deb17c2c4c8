#!/usr/bin/env bash
# Cross-builds quillond for the recorder: OUTDIR/quillond (standard Linux/PowerPC
# system calls; what the tests run under qemu-ppc) and OUTDIR/quillond-tivo (the
# TiVo kernel's own calls). Both static, without floating point, over the box
# runtime in server/box. Usage: bash scripts/build-box.sh [OUTDIR] (default build-box).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-build-box}
mkdir -p "$out"
out=$(cd "$out" && pwd)
jobs=${QUILLON_JOBS:-4}

build() {  # build DIR TIVO
  cmake -S "$top" -B "$out/$1" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/powerpc-box.cmake" -DCMAKE_BUILD_TYPE=MinSizeRel \
    -DQUILLON_WERROR=ON -DQUILLON_TIVO_KERNEL="$2" >/dev/null
  cmake --build "$out/$1" -j "$jobs" --target quillond
}
build obj-linux OFF
build obj-tivo ON
cp "$out/obj-linux/server/core/quillond" "$out/quillond"
cp "$out/obj-tivo/server/core/quillond" "$out/quillond-tivo"
for p in quillond quillond-tivo; do
  powerpc-linux-gnu-strip "$out/$p"
  printf '%s: %s bytes\n' "$out/$p" "$(stat -c %s "$out/$p")"
done
