#!/usr/bin/env bash
# The shared libraries' ABI: the symbols libbexaro.so.1 and libbexaro-window.so.0 export, compared
# with the lists committed in cmake/abi/ (one mangled name and version a line). An added or removed
# symbol fails, with its demangled name; a deliberate change of the API updates the lists with
# --update (and a change of a public class's layout also bumps the SONAME: see docs/packaging.md).
#   scripts/check-abi.sh [--update] [BUILD_DIR]     (BUILD_DIR: build/shared by default)
set -euo pipefail
cd "$(dirname "$0")/.."
update=0
if [ "${1:-}" = "--update" ]; then update=1; shift; fi
build=${1:-build/shared}

exported() {  # the defined dynamic symbols, without the version definitions themselves
  nm -D --defined-only "$1" | awk '$2 != "A" {print $3}' | LC_ALL=C sort -u
}

status=0
for library in "$build/soundlib/libbexaro.so.1" "$build/platform/window/libbexaro-window.so.0"; do
  [ -f "$library" ] || { echo "check-abi: no $library (build the shared preset first)" >&2; exit 1; }
  list=cmake/abi/$(basename "$library").symbols
  if [ "$update" -eq 1 ]; then
    exported "$library" >"$list"
    echo "check-abi: $list: $(wc -l <"$list") symbols written"
    continue
  fi
  added=$(exported "$library" | LC_ALL=C comm -13 "$list" -)
  removed=$(exported "$library" | LC_ALL=C comm -23 "$list" -)
  if [ -n "$added$removed" ]; then
    status=1
    echo "check-abi: $(basename "$library") differs from $list:" >&2
    [ -z "$added" ] || sed 's/^/  added:   /' <<<"$added" | c++filt >&2
    [ -z "$removed" ] || sed 's/^/  removed: /' <<<"$removed" | c++filt >&2
  else
    echo "check-abi: $(basename "$library"): the $(wc -l <"$list") symbols of $list"
  fi
done
exit "$status"
