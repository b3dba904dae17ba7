#!/usr/bin/env bash
# Installs what is missing, builds the program (the normal preset, in build/normal) and runs it on
# the current display.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset normal >/dev/null
cmake --build --preset normal --target bexaro demo_sounds
exec build/normal/bexaro "$@"
