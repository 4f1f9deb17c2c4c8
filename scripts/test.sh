#!/usr/bin/env bash
# Builds and runs every test: the native build, the sanitizer build, the fuzzers for a
# short while, the server side as a big-endian PowerPC program under qemu-user, and
# quillond as built for the recorder (static, box runtime) under qemu-ppc -cpu 405, the
# Windows client under wine, and the release packages.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/install-deps.sh
jobs=$(nproc)
fuzz_seconds=${QUILLON_FUZZ_SECONDS:-20}

stage() { printf '\n==== %s ====\n' "$*"; }

# One code style: no tracked C/C++ file may differ from what clang-format makes of it.
# QUILLON_CHECK_FORMAT=0 skips it (a tree that is not a git checkout, say).
if [ "${QUILLON_CHECK_FORMAT:-1}" = 1 ]; then
  stage "code style (clang-format)"
  git ls-files -z '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' | xargs -0 clang-format --dry-run --Werror
fi

stage "native build and tests"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLON_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

stage "AddressSanitizer and UndefinedBehaviorSanitizer build and tests"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DQUILLON_SANITIZE=ON -DQUILLON_WERROR=ON >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

stage "fuzzers, side by side for ${fuzz_seconds}s"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLON_FUZZ=ON -DQUILLON_TESTS=OFF >/dev/null
cmake --build build-fuzz -j "$jobs"
# All at once, each with its own log; then each one's last lines, and the stage fails
# when any of them found a fault.
fuzz_logs=$(mktemp -d "${TMPDIR:-/tmp}/quillon-fuzz-XXXXXX")
fuzz_pids=()
fuzz_names=()
for f in $(find build-fuzz -type f -name 'fuzz_*' -perm -u+x -not -path '*/CMakeFiles/*' | sort); do
  name=$(basename "$f")
  mkdir -p "build-fuzz/corpus/$name"
  "$f" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 -print_final_stats=0 \
    -artifact_prefix="build-fuzz/$name-" "build-fuzz/corpus/$name" >"$fuzz_logs/$name.log" 2>&1 &
  fuzz_pids+=("$!")
  fuzz_names+=("$name")
done
fuzz_failed=0
for i in "${!fuzz_pids[@]}"; do
  status=0
  wait "${fuzz_pids[$i]}" || status=$?
  echo "-- ${fuzz_names[$i]}"
  if [ "$status" -eq 0 ]; then
    tail -n 2 "$fuzz_logs/${fuzz_names[$i]}.log"
  else
    tail -n 40 "$fuzz_logs/${fuzz_names[$i]}.log"
    echo "${fuzz_names[$i]} failed (status $status)"
    fuzz_failed=1
  fi
done
rm -rf "$fuzz_logs"
[ "$fuzz_failed" = 0 ]

stage "server side as big-endian PowerPC under qemu-user"
cmake -S . -B build-ppc -DCMAKE_TOOLCHAIN_FILE=cmake/powerpc-linux-gnu.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUILLON_SERVER_ONLY=ON -DQUILLON_WERROR=ON >/dev/null
cmake --build build-ppc -j "$jobs"
ctest --test-dir build-ppc --output-on-failure -j "$jobs" -LE native-only

stage "quillond for the recorder: box build, tests under qemu-ppc -cpu 405, its system calls"
# The static programs of the box runtime; then the PowerPC test suite again, with
# every quillond it starts being the box's, on an FPU-less 4xx core, each
# process's system calls recorded.
QUILLON_JOBS="$jobs" bash scripts/build-box.sh build-box
bash tests/box/check-programs.sh build-box
box_calls=$(mktemp -d "${TMPDIR:-/tmp}/quillon-box-calls-XXXXXX")
QUILLOND_UNDER_TEST="$top/build-box/quillond" \
  QUILLOND_EMULATOR="qemu-ppc -cpu 405 -strace -D $box_calls/quillond.%d" \
  ctest --test-dir build-ppc --output-on-failure -j "$jobs" -LE native-only
# The archive's end-to-end table, the deletes and the list from the database once more: the native client (and the
# window) against the box's quillond.
QUILLOND_UNDER_TEST="$top/build-box/quillond" \
  QUILLOND_EMULATOR="qemu-ppc -cpu 405 -strace -D $box_calls/quillond.%d" \
  ctest --test-dir build --output-on-failure -R '^(archive_e2e|net_e2e_OwnStationDelete|net_e2e_OwnStationListingFromTheDatabase|shell_server_delete_test)$'
bash tests/box/check-syscalls.sh "$box_calls"
rm -rf "$box_calls"

if [ -x scripts/test-windows.sh ]; then
  stage "Windows client"
  bash scripts/test-windows.sh
fi

stage "release packages: made and checked"
# The .deb, the Windows zip and the box tarball from the builds above, then each checked
# as a user gets it (tests/packaging/check-packages.sh says how).
QUILLON_JOBS="$jobs" bash scripts/package.sh build-dist
bash tests/packaging/check-packages.sh build-dist

stage "all test stages passed"
