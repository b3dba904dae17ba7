#!/usr/bin/env bash
# Installs what is missing, builds the program (the normal preset, in build/normal) with what the
# README's next steps use (the wave player bexaro-play and the API reference in
# build/normal/docs/html), and runs the program on the current display.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset normal >/dev/null
targets=(bexaro demo_sounds bexaro-play)
# The API reference is a target wherever Doxygen was found (setup.sh installs it).
if cmake --build --preset normal --target help | grep -q '^docs:'; then targets+=(docs); fi
cmake --build --preset normal --target "${targets[@]}"
exec build/normal/bexaro "$@"
