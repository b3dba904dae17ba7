#!/usr/bin/env bash
# Checks that the tracked C++ files (or the files named) follow .clang-format, with clang-format-14
# (Debian 12's: another version formats some constructs otherwise, so the check pins this one).
# Prints each file that differs and how many places; exits 1 if any does. --fix formats them instead.
set -euo pipefail
cd "$(dirname "$0")/.."
clang_format=${CLANG_FORMAT:-clang-format-14}
command -v "$clang_format" >/dev/null || { echo "check-format: $clang_format is missing (scripts/setup.sh installs it)" >&2; exit 2; }
fix=0
if [ "${1:-}" = "--fix" ]; then fix=1; shift; fi
if [ $# -gt 0 ]; then files=("$@"); else mapfile -t files < <(git ls-files '*.cpp' '*.h'); fi
if [ "$fix" -eq 1 ]; then
  "$clang_format" -i "${files[@]}"
  exit 0
fi
report=$("$clang_format" --dry-run "${files[@]}" 2>&1 | grep ': warning: code should be clang-formatted' || true)
[ -z "$report" ] && { echo "check-format: ${#files[@]} files follow .clang-format"; exit 0; }
echo "$report" | cut -d: -f1 | sort | uniq -c | sort -rn | awk '{ printf "check-format: %s: %d places differ\n", $2, $1 }' >&2
echo "check-format: $(echo "$report" | wc -l) places in $(echo "$report" | cut -d: -f1 | sort -u | wc -l) files differ from .clang-format (scripts/check-format.sh --fix formats them)" >&2
exit 1
