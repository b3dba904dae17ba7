#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test (the builds are those of
# CMakePresets.json): the unit tests in the normal, AddressSanitizer+UndefinedBehaviorSanitizer and
# ThreadSanitizer builds, the installed package and the Debian packages, the fuzz corpus replay, and
# last, one at a time, the end-to-end tests of the real programs: on the normal build, then on an
# AddressSanitizer+UndefinedBehaviorSanitizer build of the programs (RelWithDebInfo, so that they mix
# in real time on 2 cores), where any sanitizer report fails them.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)
build() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$jobs"
}

echo "== normal build"
build normal
ctest --preset unit -j "$jobs"
echo "== the installed package, a subproject and the Debian packages"
scripts/test-install.sh

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
build asan
ctest --preset asan -j "$jobs"

echo "== ThreadSanitizer"
build tsan
ctest --preset tsan -j "$jobs"

echo "== fuzz corpus replay"
scripts/fuzz.sh replay

echo "== end-to-end tests of the real programs"
ctest --preset e2e

echo "== end-to-end tests of the real programs built with AddressSanitizer + UndefinedBehaviorSanitizer"
build asan-e2e
ctest --preset asan-e2e
