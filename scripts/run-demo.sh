#!/usr/bin/env bash
# Installs what is missing, builds the program and runs it on the current display.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build/normal -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/normal --target bexaro demo_sounds
exec build/normal/bexaro "$@"
