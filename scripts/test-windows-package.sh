#!/usr/bin/env bash
# The Windows package, from the windows build (built if needed, never anew): makes the ZIP, checks
# its files, then builds the consumer (tests/install/consumer: the wave reader with the audio device,
# and a WinMain program through the library's entry) with the MinGW-w64 toolchain against the
# unpacked library, and runs both under Wine. Quiet while things pass; a failure prints what failed
# and the output of the command that failed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=build/windows
jobs=$(nproc)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "test-windows-package: FAILED: $*" >&2
  exit 1
}
quiet() {
  if ! "$@" >"$work/log" 2>&1; then
    cat "$work/log" >&2
    fail "$*"
  fi
}

[ -f "$build/build.ninja" ] || quiet cmake --preset windows
quiet cmake --build --preset windows -j "$jobs"
rm -f "$build"/bexaro-*-win64.zip
(cd "$build" && quiet cpack -G ZIP)
zip=$(ls "$build"/bexaro-*-win64.zip)
version=$(sed -n 's/^project(bexaro VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ "$(basename "$zip")" = "bexaro-$version-win64.zip" ] || fail "the package is $(basename "$zip")"

quiet unzip -q "$zip" -d "$work"
top="$work/bexaro-$version-win64"
for f in bexaro.exe bexaro-play.exe sound/test.wav sound/teststream.wav README.md README.txt LICENSE.txt copyright \
  doc/html/index.html doc/html/reports.html \
  include/bexaro/soundlib/stream_sound.h include/bexaro/platform/dsound/dsound.h \
  lib/libbexaro_soundlib.a lib/cmake/bexaro/bexaroConfig.cmake; do
  [ -f "$top/$f" ] || fail "the package has no $f"
done
# Every page README.md links to is in the package beside it.
for link in $(grep -o '](\([^)#]*\)' "$top/README.md" | sed 's/^](//' | grep -v '^[a-z]*:' | sort -u); do
  [ -f "$top/$link" ] || fail "README.md links to $link, which the package does not have"
done
# README.txt says how to open the API reference.
grep -q 'Open doc\\html\\index.html' "$top/README.txt" || fail "README.txt does not say how to open the API reference"
# The programs need only the system's DLLs: the C and C++ runtimes are inside.
for exe in bexaro.exe bexaro-play.exe; do
  dlls=$(x86_64-w64-mingw32-objdump -p "$top/$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
  for dll in $dlls; do
    case "$dll" in
      kernel32.dll | user32.dll | gdi32.dll | winmm.dll | dsound.dll | msvcrt.dll) ;;
      *) fail "$exe needs $dll" ;;
    esac
  done
done

# The consumer, built with the toolchain against the package's CMake files.
quiet cmake -S tests/install/consumer -B "$work/consumer" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-w64-x86_64.cmake" -DCMAKE_PREFIX_PATH="$top" \
  -DCMAKE_EXE_LINKER_FLAGS=-static
quiet cmake --build "$work/consumer" --target wave_info winmain_check
out=$(scripts/wine-run "$work/consumer/wave_info.exe" "$top/sound/test.wav" 2>"$work/stderr" | tr -d '\r') ||
  fail "wave_info exited $?: $out"
[[ "$out" == "format 1, 2 channels, 44100 Hz, 16 bits, 88200 data bytes"$'\n'"audio device: "* ]] ||
  fail "wave_info printed: $out"
out=$(scripts/wine-run "$work/consumer/winmain_check.exe" 2>&1 | tr -d '\r') || fail "winmain_check exited $?: $out"
[ "$out" = 'WinMain: instance given, command line "", show 10' ] || fail "winmain_check printed: $out"
echo "test-windows-package: $(basename "$zip") and the consumer against it: passed"
