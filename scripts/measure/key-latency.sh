#!/usr/bin/env bash
# Key 1 to sound, and dropouts in the stream, of the real demo (tests/e2e/measure/key_latency.cpp),
# on an idle machine or, with --loaded, while a parallel build of this tree keeps the same cores
# busy. Run it pinned to two cores to stand for a 2-core machine:
#
#   taskset -c 12,13 scripts/measure/key-latency.sh [--loaded] [measure_key_latency's options]
#     (--presses N, --runs R, --stream-seconds S, --program PATH, --env NAME=VALUE for the program)
# Needs a configured normal build (cmake --preset normal), libxtst-dev and libpulse-dev.
set -euo pipefail
cd "$(dirname "$0")/../.."
loaded=0
if [[ ${1:-} == --loaded ]]; then loaded=1; shift; fi
cmake --build --preset normal --target measure_key_latency bexaro >/dev/null

if ((loaded)); then
  load_dir=$(mktemp -d /tmp/bexaro-load.XXXXXX)
  cmake -S . -B "$load_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBEXARO_E2E=OFF >/dev/null
  # The load: the whole tree built again and again, four jobs on the two cores, until we are done.
  setsid bash -c 'while :; do ninja -C "$1" -t clean >/dev/null; ninja -C "$1" -j4 >/dev/null 2>&1; done' \
    _ "$load_dir" &
  load=$!
  trap 'kill -- -"$load" 2>/dev/null; wait "$load" 2>/dev/null; rm -rf "$load_dir"' EXIT
  sleep 5  # the build under way
fi
build/normal/tests/e2e/measure_key_latency "$@"
