#!/usr/bin/env bash
# Uses the library as another program would, from the normal build (built if needed, never anew):
#   1. installs it into a temporary prefix: the demo, its sounds and its link are there, every
#      installed header compiles on its own, no internal or test header is installed, and the API
#      reference is there with the examples' code in its tutorial
#   2. builds and runs the consumer (tests/install/consumer) against the installed package with
#      find_package(bexaro CONFIG), and again with nothing but `pkg-config --cflags --libs bexaro`;
#      the wave player and the tutorial's examples (examples/) the same way, running those that need
#      no window
#   3. builds and runs the same consumer with the source tree as its subproject (add_subdirectory)
#   4. builds the Debian packages and checks their files, versions and Depends
# Quiet while things pass; a failure prints what failed and the output of the command that failed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=build/normal
consumer=$root/tests/install/consumer
jobs=$(nproc)
start=$SECONDS

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

fail() {
  echo "test-install: FAILED: $*" >&2
  exit 1
}
# Runs a command with its output in a log, shown only when it fails.
quiet() {
  if ! "$@" >"$work/log" 2>&1; then
    cat "$work/log" >&2
    fail "$*"
  fi
}
# The demo's one-shot, through the library's wave reader, and the audio device through SDL's dummy
# driver (no audio server, no sound card); then the WinMain program through the library's entry.
run_consumer() {
  local dir=$1 how=$2 out
  out=$(SDL_AUDIODRIVER=dummy "$dir/wave_info" "$prefix/lib/bexaro/sound/test.wav" 2>&1) ||
    fail "$how: wave_info exited $?: $out"
  [[ "$out" == "format 1, 2 channels, 44100 Hz, 16 bits, "*" data bytes"$'\n'"audio device: open" ]] ||
    fail "$how: wave_info printed: $out"
  out=$("$dir/winmain_check" 2>&1) || fail "$how: winmain_check exited $?: $out"
  [ "$out" = 'WinMain: instance given, command line "", show 10' ] || fail "$how: winmain_check printed: $out"
}

[ -f "$build/build.ninja" ] || quiet cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
quiet cmake --build "$build" -j "$jobs"

# 1. The install tree.
quiet cmake --install "$build" --prefix "$prefix"
[ -x "$prefix/lib/bexaro/bexaro" ] || fail "no program at lib/bexaro/bexaro"
[ "$(readlink -f "$prefix/bin/bexaro")" = "$(readlink -f "$prefix/lib/bexaro/bexaro")" ] ||
  fail "bin/bexaro does not lead to lib/bexaro/bexaro"
for sound in test.wav teststream.wav; do
  [ -s "$prefix/lib/bexaro/sound/$sound" ] || fail "no lib/bexaro/sound/$sound beside the program"
done
include=$prefix/include/bexaro
[ -f "$include/soundlib/stream_sound.h" ] || fail "no include/bexaro/soundlib/stream_sound.h"
stray=$(cd "$include" && find . -name '*_internal.h' -o -name '*_testing.h' -o -path './app*' -o -path './tests*' \
  -o -path './platform/dsound/*' ! -name dsound.h)
[ -z "$stray" ] || fail "headers that are not the library's interface were installed: $stray"
# Each header alone, in the oldest language the headers promise, with nothing but the install's
# include folder.
(cd "$include" && find . -name '*.h' | sed 's|^\./||' | sort) >"$work/headers"
if ! xargs -P "$jobs" -I{} sh -c 'out=$(printf "#include \"%s\"\n" "$1" |
      c++ -std=c++17 -fsyntax-only -I"$2" -x c++ - 2>&1) || { printf "%s:\n%s\n" "$1" "$out"; exit 1; }' \
      _ {} "$include" <"$work/headers" >"$work/log"; then
  cat "$work/log" >&2
  fail "installed headers that do not compile on their own"
fi
echo "test-install: $(wc -l <"$work/headers") headers installed, each compiles on its own"

# The API reference goes with the headers: the class pages say what they promise, and the tutorial
# holds the code of each example program, taken from its file.
html=$prefix/share/doc/libbexaro-dev/html
[ -f "$html/index.html" ] || fail "no API reference in share/doc/libbexaro-dev/html (is Doxygen installed?)"
grep -q 'hundredths of a decibel' "$html/classStreamSound.html" || fail "the StreamSound page does not give the volume's unit"
for example in examples/*.cpp; do
  first=$(sed -n '1s|^// ||p' "$example")
  grep -qF "$first" "$html/index.html" || fail "the tutorial does not hold $example"
done
echo "test-install: the API reference is installed, with the examples in its tutorial"

# 2. A consumer of the installed package, through CMake and through pkg-config.
quiet cmake -S "$consumer" -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix"
grep -qx "bexaro_DIR:PATH=$prefix/lib/cmake/bexaro" "$work/cmake/CMakeCache.txt" ||
  fail "find_package(bexaro) found another package: $(grep '^bexaro_DIR' "$work/cmake/CMakeCache.txt")"
quiet cmake --build "$work/cmake" -j "$jobs"
run_consumer "$work/cmake" "find_package(bexaro CONFIG)"

export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
version=$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' "$prefix/lib/cmake/bexaro/bexaroConfigVersion.cmake")
[ -n "$version" ] && [ "$(pkg-config --modversion bexaro)" = "$version" ] ||
  fail "bexaro.pc's version is not the package's ($version)"
mkdir "$work/pkg-config"
for program in wave_info winmain_check; do
  # shellcheck disable=SC2046  # the flags are words
  quiet c++ -std=c++20 -o "$work/pkg-config/$program" "$consumer/$program.cpp" $(pkg-config --cflags --libs bexaro)
done
unset PKG_CONFIG_PATH
run_consumer "$work/pkg-config" "pkg-config"
echo "test-install: the consumer builds and runs against the install, with CMake and with pkg-config"

# The wave player is such a consumer too: built on its own against the install, it runs.
quiet cmake -S tools/bexaro-play -B "$work/player" -G Ninja -DCMAKE_PREFIX_PATH="$prefix"
quiet cmake --build "$work/player" -j "$jobs" --target bexaro-play
out=$("$work/player/bexaro-play" --info "$prefix/lib/bexaro/sound/test.wav" 2>&1) || fail "bexaro-play --info exited $?: $out"
[[ "$out" == *"44100 Hz"* ]] || fail "bexaro-play --info printed: $out"
[ -x "$prefix/bin/bexaro-play" ] || fail "no bin/bexaro-play"
echo "test-install: bexaro-play builds on its own against the install"

# The tutorial's examples, built against the install. The two that need no window play the demo's
# one-shot to its end through SDL's dummy driver, and say nothing when all goes well.
quiet cmake -S examples -B "$work/examples" -G Ninja -DCMAKE_PREFIX_PATH="$prefix"
quiet cmake --build "$work/examples" -j "$jobs"
run_example() {
  local out
  out=$(SDL_AUDIODRIVER=dummy timeout 30 "$work/examples/$1" "$prefix/lib/bexaro/sound/test.wav" "${@:2}" 2>&1) ||
    fail "example $*: exited $?: $out"
  [ -z "$out" ] || fail "example $*: printed: $out"
}
run_example play_file
run_example loop_fade 0.5
[ -x "$work/examples/key_window" ] || fail "the example key_window was not built"
echo "test-install: the examples build against the install, and play"

# 3. The same consumer with the source tree as its subproject: only the libraries are configured,
# and our warnings stay on our own targets.
quiet cmake -S "$consumer" -B "$work/sub" -G Ninja -DBEXARO_SOURCE_DIR="$root" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
for folder in app tools tests bench fuzz; do
  [ ! -e "$work/sub/bexaro/$folder" ] || fail "a parent project configures bexaro's $folder/"
done
command=$(grep '"command": .*/consumer/wave_info.cpp' "$work/sub/compile_commands.json") ||
  fail "no compile command for the parent's wave_info.cpp"
[[ "$command" != *-Wextra* ]] || fail "bexaro's warnings reach the parent project's own files: $command"
quiet cmake --build "$work/sub" -j "$jobs"
run_consumer "$work/sub" "add_subdirectory"
echo "test-install: the consumer builds and runs with bexaro as its subproject"

# 4. The Debian packages, from the same build.
(cd "$build" && quiet cpack -G DEB -B "$work/deb")
files_of() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ {print $6}' | sort; }
program_deb=$work/deb/bexaro_${version}_$(dpkg --print-architecture).deb
dev_deb=$work/deb/libbexaro-dev_${version}_$(dpkg --print-architecture).deb
[ -f "$program_deb" ] && [ -f "$dev_deb" ] || fail "the packages are not there: $(ls "$work/deb")"

printf '%s\n' ./usr/bin/bexaro ./usr/bin/bexaro-play ./usr/lib/bexaro/bexaro ./usr/lib/bexaro/sound/test.wav \
  ./usr/lib/bexaro/sound/teststream.wav ./usr/share/doc/bexaro/copyright | sort >"$work/expected"
files_of "$program_deb" >"$work/actual"
diff -u "$work/expected" "$work/actual" >"$work/log" || { cat "$work/log" >&2; fail "the bexaro package's files"; }
dpkg-deb -c "$program_deb" >"$work/listing"
grep -q ' \./usr/bin/bexaro -> \.\./lib/bexaro/bexaro$' "$work/listing" ||
  fail "the bexaro package's bin/bexaro is not a link to ../lib/bexaro/bexaro"

# The development package holds the rest of the install: archives, headers and package files.
(cd "$prefix" && find . ! -type d | sed 's|^\.|./usr|' | sort) | comm -23 - "$work/expected" >"$work/expected-dev"
files_of "$dev_deb" >"$work/actual"
diff -u "$work/expected-dev" "$work/actual" >"$work/log" || { cat "$work/log" >&2; fail "the libbexaro-dev package's files"; }
grep -q '^\./usr/lib/libbexaro_soundlib\.a$' "$work/actual" && grep -q '^\./usr/lib/pkgconfig/bexaro\.pc$' "$work/actual" &&
  grep -q '^\./usr/lib/cmake/bexaro/bexaroConfigVersion\.cmake$' "$work/actual" ||
  fail "the libbexaro-dev package lacks an archive or a package file"

depends_of() { dpkg-deb -f "$1" Depends | tr ',|' '\n\n' | sed 's/(.*)//; s/ //g'; }
check_package() {
  local deb=$1 name
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$(basename "$deb"): version is not $version"
  shift
  for name in "$@"; do
    depends_of "$deb" | grep -qx "$name" || fail "$(basename "$deb") does not depend on $name: $(dpkg-deb -f "$deb" Depends)"
  done
}
check_package "$program_deb" libc6 libstdc++6 libsdl2-2.0-0 libx11-6 libxft2 libxi6
check_package "$dev_deb" libsdl2-dev libx11-dev libxft-dev libxi-dev libfontconfig-dev pkgconf
for deb in "$program_deb" "$dev_deb"; do
  echo "test-install: $(basename "$deb") ($(stat -c %s "$deb") bytes) Depends: $(dpkg-deb -f "$deb" Depends)"
done

echo "test-install: passed in $((SECONDS - start)) s"
