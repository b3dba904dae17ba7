#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: the unit tests in the normal,
# AddressSanitizer+UndefinedBehaviorSanitizer and ThreadSanitizer builds, the fuzz corpus replay,
# and last, one at a time, the end-to-end tests of the real program: on the normal build, then on an
# AddressSanitizer+UndefinedBehaviorSanitizer build of the program (RelWithDebInfo, so that it mixes
# in real time on 2 cores), where any sanitizer report fails them.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)
configure_and_build() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}
run_unit() {
  ctest --test-dir "$1" -L unit -j "$jobs" --output-on-failure --no-tests=error
}
run_e2e() {
  ctest --test-dir build/normal -L e2e -j 1 --output-on-failure --no-tests=error
}
# What third-party libraries leave unfreed at exit (the end-to-end harness passes it on itself).
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp"

echo "== normal build"
configure_and_build build/normal -DCMAKE_BUILD_TYPE=RelWithDebInfo
run_unit build/normal

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
configure_and_build build/asan -DCMAKE_BUILD_TYPE=Debug -DBEXARO_SANITIZE=address -DBEXARO_E2E=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_unit build/asan

echo "== ThreadSanitizer"
configure_and_build build/tsan -DCMAKE_BUILD_TYPE=Debug -DBEXARO_SANITIZE=thread
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 run_unit build/tsan

if [ -x scripts/fuzz.sh ]; then
  echo "== fuzz corpus replay"
  scripts/fuzz.sh replay
fi

echo "== end-to-end tests of the real program"
# Meanwhile the sanitizer build of the program for the second run is made at the lowest priority:
# the end-to-end tests mostly wait on real time, and whatever they run goes first.
asan_program_log=build/asan-e2e.log
mkdir -p build
setsid nice -n 19 bash -c 'cmake -S . -B build/asan-e2e -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBEXARO_SANITIZE=address -DBEXARO_E2E=OFF >/dev/null && cmake --build build/asan-e2e --target bexaro -j "$1"' \
  _ "$jobs" >"$asan_program_log" 2>&1 &
asan_program_build=$!
trap 'kill -- -"$asan_program_build" 2>/dev/null || true' EXIT  # its own process group (setsid)
run_e2e

echo "== end-to-end tests of the real program built with AddressSanitizer + UndefinedBehaviorSanitizer"
if ! wait "$asan_program_build"; then
  cat "$asan_program_log" >&2
  exit 1
fi
trap - EXIT
BEXARO_E2E_PROGRAM="$PWD/build/asan-e2e/bexaro" run_e2e
