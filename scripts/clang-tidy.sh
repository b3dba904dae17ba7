#!/usr/bin/env bash
# Runs clang-tidy-14 (Debian 12's) with the root's .clang-tidy over the library's, the platform's,
# the demo's and the tools' sources (or the files named), from the normal build's compile commands.
# Not part of the test command: it takes minutes. Prints each finding; exits 1 if there is any.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/normal
jobs=${JOBS:-6}
command -v run-clang-tidy-14 >/dev/null || { echo "clang-tidy: clang-tidy-14 is missing (scripts/setup.sh installs it)" >&2; exit 2; }
if [ ! -f "$build/compile_commands.json" ]; then cmake --preset normal >/dev/null; fi
# The generated headers (the export header, the sounds' data) must exist before the sources are read.
cmake --build --preset normal >/dev/null
if [ $# -gt 0 ]; then files=("$@"); else
  mapfile -t files < <(git ls-files 'app/*.cpp' 'soundlib/*.cpp' 'platform/*.cpp' 'tools/*.cpp' | grep -v '/windows/')
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# run-clang-tidy takes regular expressions: each file's path, anchored.
patterns=()
for f in "${files[@]}"; do patterns+=("$PWD/$f\$"); done
run-clang-tidy-14 -quiet -p "$build" -j "$jobs" -clang-tidy-binary clang-tidy-14 "${patterns[@]}" >"$log" 2>&1 || true
# Without the colours run-clang-tidy asks for; each finding once (a header's are seen from every file).
findings=$(sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -E '^/.*: (warning|error): ' | sed "s|^$PWD/||" | sort -u || true)
if [ -z "$findings" ]; then echo "clang-tidy: no findings in ${#files[@]} files"; exit 0; fi
echo "$findings"
echo "clang-tidy: $(echo "$findings" | wc -l) findings ($(echo "$findings" | sed 's/.*\[\(.*\)\]$/\1/' | sort | uniq -c | sort -rn | awk '{printf "%s %s, ", $1, $2}' | sed 's/, $//'))" >&2
exit 1
