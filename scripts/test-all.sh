#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test (the builds are those of
# CMakePresets.json): the unit tests in the normal, AddressSanitizer+UndefinedBehaviorSanitizer and
# ThreadSanitizer builds (the last also runs the public API's fuzz driver over its corpus with the
# streams' workers live), the installed package (static and shared, with the shared libraries' ABI)
# and the Debian packages, the fuzz corpus replays, the Windows build (MinGW-w64) with its tests and
# its ZIP package under Wine, and last, one at a time, the end-to-end tests of the real programs: on the normal build, then on an
# AddressSanitizer+UndefinedBehaviorSanitizer build of the programs (RelWithDebInfo, so that they mix
# in real time on 2 cores), where any sanitizer report fails them; the Windows programs under Wine
# run in the first of these.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)
build() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$jobs"
}

echo "== formatting (clang-format-14)"
scripts/check-format.sh

echo "== normal build"
build normal
ctest --preset unit -j "$jobs"
echo "== the installed package (static and shared), a subproject and the Debian packages"
scripts/test-install.sh

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
build asan
ctest --preset asan -j "$jobs"

echo "== ThreadSanitizer"
build tsan
ctest --preset tsan -j "$jobs"

echo "== fuzz corpus replays (the wave reader, the decoder, the public API)"
scripts/fuzz.sh replay

echo "== Windows build (MinGW-w64 cross build), its tests under Wine"
build windows
ctest --preset windows
scripts/test-windows-package.sh

echo "== end-to-end tests of the real programs"
# Meanwhile the sanitizer build of the programs for the second run is made at the lowest priority:
# the end-to-end tests mostly wait on real time, and whatever they run goes first.
asan_programs_log=build/asan-e2e.log
mkdir -p build
setsid nice -n 19 bash -c 'cmake --preset asan-e2e >/dev/null && cmake --build --preset asan-e2e -j "$1"' \
  _ "$jobs" >"$asan_programs_log" 2>&1 &
asan_programs_build=$!
trap 'kill -- -"$asan_programs_build" 2>/dev/null || true' EXIT  # its own process group (setsid)
BEXARO_E2E_REQUIRE_WINDOWS=1 ctest --preset e2e  # the Windows build's programs under Wine among them

echo "== end-to-end tests of the real programs built with AddressSanitizer + UndefinedBehaviorSanitizer"
if ! wait "$asan_programs_build"; then
  cat "$asan_programs_log" >&2
  exit 1
fi
trap - EXIT
ctest --preset asan-e2e
