#!/usr/bin/env bash
# Builds and runs every test: the native build, the sanitizer build, the fuzzers for a
# short while, and the server side as a big-endian PowerPC program under qemu-user.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/install-deps.sh
jobs=$(nproc)
fuzz_seconds=${QUILLON_FUZZ_SECONDS:-20}

stage() { printf '\n==== %s ====\n' "$*"; }

stage "native build and tests"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLON_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

stage "AddressSanitizer and UndefinedBehaviorSanitizer build and tests"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DQUILLON_SANITIZE=ON -DQUILLON_WERROR=ON >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE nosanitize

stage "fuzzers, ${fuzz_seconds}s each"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLON_FUZZ=ON -DQUILLON_TESTS=OFF >/dev/null
cmake --build build-fuzz -j "$jobs"
for f in $(find build-fuzz -type f -name 'fuzz_*' -perm -u+x -not -path '*/CMakeFiles/*' | sort); do
  echo "-- $(basename "$f")"
  mkdir -p "build-fuzz/corpus/$(basename "$f")"
  "$f" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 -print_final_stats=0 \
    "build-fuzz/corpus/$(basename "$f")" 2>&1 | tail -n 2
done

stage "server side as big-endian PowerPC under qemu-user"
cmake -S . -B build-ppc -DCMAKE_TOOLCHAIN_FILE=cmake/powerpc-linux-gnu.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUILLON_SERVER_ONLY=ON -DQUILLON_WERROR=ON >/dev/null
cmake --build build-ppc -j "$jobs"
ctest --test-dir build-ppc --output-on-failure -j "$jobs" -LE native-only

if [ -x scripts/test-windows.sh ]; then
  stage "Windows client"
  bash scripts/test-windows.sh
fi

stage "all test stages passed"
