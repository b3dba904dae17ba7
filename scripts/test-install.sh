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
#   4. the shared form (build/shared, built if needed): its exported symbols (check-abi.sh), its
#      install, the consumer against it with CMake and pkg-config, no RPATH once installed
#   5. builds the Debian packages from the shared build (libbexaro1, libbexaro-dev, bexaro) and
#      checks their files, versions, Depends and control files, with lintian and desktop-file-validate
# The consumer's shared object (a plugin linking the library) builds and plays each way but
# pkg-config's; linked from the archives, it exports nothing of the library.
# Quiet while things pass; a failure prints what failed and the output of the command that failed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=build/normal
consumer=$root/tests/install/consumer
jobs=$(nproc)
start=$SECONDS

work=$(mktemp -d)
# The X server and window manager the window examples run on, stopped at the end whatever happens.
servers=()
stop_servers() {
  local pid
  for pid in "${servers[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${servers[@]}"; do wait "$pid" 2>/dev/null || true; done
  servers=()
}
trap 'stop_servers; rm -rf "$work"' EXIT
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
# driver (no audio server, no sound card); then the WinMain program through the library's entry;
# with a third argument "plugin", the plugin plays the one-shot, named by its absolute path.
run_consumer() {
  local dir=$1 how=$2 out
  out=$(SDL_AUDIODRIVER=dummy "$dir/wave_info" "$prefix/share/bexaro/sound/test.wav" 2>&1) ||
    fail "$how: wave_info exited $?: $out"
  [[ "$out" == "format 1, 2 channels, 44100 Hz, 16 bits, "*" data bytes"$'\n'"audio device: open" ]] ||
    fail "$how: wave_info printed: $out"
  out=$("$dir/winmain_check" 2>&1) || fail "$how: winmain_check exited $?: $out"
  [ "$out" = 'WinMain: instance given, command line "", show 10' ] || fail "$how: winmain_check printed: $out"
  if [ "${3:-}" = plugin ]; then
    out=$(SDL_AUDIODRIVER=dummy "$dir/plugin_host" "$prefix/share/bexaro/sound/test.wav" 2>&1) ||
      fail "$how: plugin_host exited $?: $out"
    [ "$out" = "plugin: played" ] || fail "$how: plugin_host printed: $out"
  fi
}
# The library's symbols (cmake/abi/) that a shared object exports.
library_symbols_in() {
  sed 's/@.*//' cmake/abi/*.symbols | LC_ALL=C sort -u >"$work/api"
  nm -D --defined-only "$1" | awk '{print $3}' | sed 's/@.*//' | LC_ALL=C sort -u | LC_ALL=C comm -12 "$work/api" -
}

[ -f "$build/build.ninja" ] || quiet cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
quiet cmake --build "$build" -j "$jobs"

# 1. The install tree.
quiet cmake --install "$build" --prefix "$prefix"
[ -x "$prefix/lib/bexaro/bexaro" ] || fail "no program at lib/bexaro/bexaro"
[ "$(readlink -f "$prefix/bin/bexaro")" = "$(readlink -f "$prefix/lib/bexaro/bexaro")" ] ||
  fail "bin/bexaro does not lead to lib/bexaro/bexaro"
[ "$(readlink "$prefix/lib/bexaro/sound")" = ../../share/bexaro/sound ] ||
  fail "lib/bexaro/sound is not a link to ../../share/bexaro/sound: $(ls -ld "$prefix/lib/bexaro/sound")"
for sound in test.wav teststream.wav; do
  [ -s "$prefix/share/bexaro/sound/$sound" ] && [ -s "$prefix/lib/bexaro/sound/$sound" ] ||
    fail "no share/bexaro/sound/$sound, reached through lib/bexaro/sound beside the program"
done
include=$prefix/include/bexaro
[ -f "$include/soundlib/stream_sound.h" ] || fail "no include/bexaro/soundlib/stream_sound.h"
stray=$(cd "$include" && find . -name '*_internal.h' -o -name '*_testing.h' -o -name '*_hook.h' -o -path './testing*' -o -path './app*' -o -path './tests*' \
  -o -path './platform/dsound/*' ! -name dsound.h ! -name output_latency.h)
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
# The README's first program is the first example as it is, so that it builds as shown.
awk '/^```cpp$/ { inside = 1; next } /^```$/ { if (inside) exit } inside' README.md | cmp -s - examples/play_file.cpp ||
  fail "the README's first program is not examples/play_file.cpp"

# 2. A consumer of the installed package, through CMake and through pkg-config.
quiet cmake -S "$consumer" -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix"
grep -qx "bexaro_DIR:PATH=$prefix/lib/cmake/bexaro" "$work/cmake/CMakeCache.txt" ||
  fail "find_package(bexaro) found another package: $(grep '^bexaro_DIR' "$work/cmake/CMakeCache.txt")"
quiet cmake --build "$work/cmake" -j "$jobs"
run_consumer "$work/cmake" "find_package(bexaro CONFIG)" plugin
# The package's components: those that are its targets are found, any other fails with its name.
components() {
  mkdir -p "$work/components"
  printf '%s\n' 'cmake_minimum_required(VERSION 3.21)' 'project(components CXX)' \
    'find_package(bexaro 0.3 CONFIG REQUIRED COMPONENTS ${WANTED})' \
    'message(STATUS "found: ${bexaro_bexaro_FOUND} ${bexaro_soundlib_FOUND} ${bexaro_entry_FOUND}")' \
    >"$work/components/CMakeLists.txt"
  rm -rf "$work/components/build"
  cmake -S "$work/components" -B "$work/components/build" -DCMAKE_PREFIX_PATH="$1" "-DWANTED=$2" 2>&1
}
out=$(components "$prefix" "bexaro;soundlib;entry") || fail "find_package(bexaro COMPONENTS bexaro soundlib entry): $out"
[[ "$out" == *"found: TRUE TRUE TRUE"* ]] || fail "the components are not said found: $out"
! out=$(components "$prefix" "soundlib;nonsense") || fail "find_package(bexaro COMPONENTS nonsense) succeeded"
[[ "$out" == *"bexaro has no component nonsense; its components"*"soundlib"* ]] ||
  fail "an unknown component is not named: $out"
leaked=$(library_symbols_in "$work/cmake/libsound_plugin.so")
[ -z "$leaked" ] || fail "the plugin linked from the archives exports the library's symbols: $(c++filt <<<"$leaked")"

export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
version=$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' "$prefix/lib/cmake/bexaro/bexaroConfigVersion.cmake")
[ -n "$version" ] && [ "$(pkg-config --modversion bexaro)" = "$version" ] ||
  fail "bexaro.pc's version is not the package's ($version)"
mkdir "$work/pkg-config"
for program in wave_info winmain_check; do
  # shellcheck disable=SC2046  # the flags are words
  quiet c++ -std=c++20 -o "$work/pkg-config/$program" "$consumer/$program.cpp" $(pkg-config --cflags --libs bexaro)
done
run_consumer "$work/pkg-config" "pkg-config"
echo "test-install: the consumer builds and runs against the install, with CMake and with pkg-config"

# A consumer's own leak check: with its own __lsan_default_options it links, and under
# AddressSanitizer its leak is reported at exit with its own exit code; without a leak it is silent.
# shellcheck disable=SC2046  # the flags are words
quiet c++ -std=c++20 -g -fsanitize=address -o "$work/pkg-config/leak_report" "$consumer/leak_report.cpp" \
  $(pkg-config --cflags --libs bexaro)
unset PKG_CONFIG_PATH
out=$(ASAN_OPTIONS=detect_leaks=1 "$work/pkg-config/leak_report" 2>&1) || fail "leak_report without a leak exited $?: $out"
[ -z "$out" ] || fail "leak_report without a leak printed: $out"
rc=0
out=$(ASAN_OPTIONS=detect_leaks=1 "$work/pkg-config/leak_report" leak 2>&1) || rc=$?
[ "$rc" = 7 ] && [[ "$out" == *"77 byte(s) leaked in 1 allocation(s)"* ]] ||
  fail "leak_report's leak: exit $rc (not its own 7) or no report of its 77 bytes: $out"
echo "test-install: a consumer's own leak options link, and its leak is reported under AddressSanitizer"

# The archives carry no test code: no symbol of a seam (the *_test and *_seams namespaces, the
# testing target's own).
seams=$(nm -C --defined-only "$prefix"/lib/libbexaro_*.a | grep -E '(^|[^A-Za-z0-9_])([A-Za-z0-9]+_)+(test|seams)::|bexaro_testing::' || true)
[ -z "$seams" ] || fail "the installed archives hold test seams: $seams"
echo "test-install: the installed archives hold no seam symbol"

# The wave player is such a consumer too: built on its own against the install, it runs.
quiet cmake -S tools/bexaro-play -B "$work/player" -G Ninja -DCMAKE_PREFIX_PATH="$prefix"
quiet cmake --build "$work/player" -j "$jobs" --target bexaro-play
out=$("$work/player/bexaro-play" --info "$prefix/share/bexaro/sound/test.wav" 2>&1) || fail "bexaro-play --info exited $?: $out"
[[ "$out" == *"44100 Hz"* ]] || fail "bexaro-play --info printed: $out"
[ -x "$prefix/bin/bexaro-play" ] || fail "no bin/bexaro-play"
echo "test-install: bexaro-play builds on its own against the install"

# The tutorial's examples, built against the install. The two that need no window play the demo's
# one-shot to its end through SDL's dummy driver, and say nothing when all goes well.
quiet cmake -S examples -B "$work/examples" -G Ninja -DCMAKE_PREFIX_PATH="$prefix"
quiet cmake --build "$work/examples" -j "$jobs"
run_example() {
  local out
  out=$(SDL_AUDIODRIVER=dummy timeout 30 "$work/examples/$1" "$prefix/share/bexaro/sound/test.wav" "${@:2}" 2>&1) ||
    fail "example $*: exited $?: $out"
  [ -z "$out" ] || fail "example $*: printed: $out"
}
run_example play_file
run_example loop_fade 0.5

# The window examples on an Xvfb and an openbox of their own: each opens its window, takes its keys,
# and once the window manager closes it (Alt+F4, as a user does) ends with 0 and prints nothing.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
servers+=($!)
for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.05; done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=:$(cat "$work/display")
openbox >"$work/openbox.log" 2>&1 &
servers+=($!)
# openbox is ready once it has set its check window on the root.
for _ in $(seq 200); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.05
done
run_window_example() {
  local title=$1 keys=$2 pid window rc=0
  shift 2
  SDL_AUDIODRIVER=dummy timeout 30 "$work/examples/$@" >"$work/example.out" 2>&1 &
  pid=$!
  window=$(timeout 10 xdotool search --sync --name "^$title\$" | head -n 1) ||
    fail "example $*: no window \"$title\": $(cat "$work/example.out")"
  xdotool windowactivate --sync "$window"
  # shellcheck disable=SC2086
  xdotool key --delay 50 $keys
  xdotool key alt+F4
  wait "$pid" || rc=$?
  [ "$rc" -eq 0 ] || fail "example $*: exited $rc: $(cat "$work/example.out")"
  [ ! -s "$work/example.out" ] || fail "example $*: printed: $(cat "$work/example.out")"
}
sound=$prefix/share/bexaro/sound
run_window_example "SPACE plays" "space space" key_window "$sound/test.wav"
run_window_example sdl_keys "1 space 1 space space" sdl_keys "$sound/test.wav" "$sound/teststream.wav"
stop_servers
unset DISPLAY
echo "test-install: the examples build against the install, and play (the window ones under Xvfb)"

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
run_consumer "$work/sub" "add_subdirectory" plugin
echo "test-install: the consumer builds and runs with bexaro as its subproject"

# 4. The shared form.
shared=build/shared
if [ ! -f "$shared/build.ninja" ]; then quiet cmake --preset shared; fi
quiet cmake --build --preset shared -j "$jobs"
scripts/check-abi.sh "$shared" >"$work/log" 2>&1 || { cat "$work/log" >&2; fail "the shared libraries' ABI"; }
# The build tree's player finds the library through its RUNPATH alone.
readelf -d "$shared/tools/bexaro-play/bexaro-play" | grep -q '(RUNPATH).*/soundlib' ||
  fail "the shared build's bexaro-play has no RUNPATH to the library"
out=$(env -u LD_LIBRARY_PATH "$shared/tools/bexaro-play/bexaro-play" --info "$prefix/share/bexaro/sound/test.wav" 2>&1) ||
  fail "the shared build's bexaro-play exited $?: $out"

static_prefix=$prefix
prefix=$work/shared-prefix
quiet cmake --install "$shared" --prefix "$prefix"
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$shared/CMakeCache.txt")
lib=$prefix/$libdir
(cd "$lib" && find . -maxdepth 1 ! -type d -name 'libbexaro*' | sort) >"$work/actual"
printf '%s\n' ./libbexaro-window.so ./libbexaro-window.so.0 ./libbexaro-window.so.0.3.0 ./libbexaro.so \
  ./libbexaro.so.1 ./libbexaro.so.1.3.0 ./libbexaro_entry.a | sort >"$work/expected"
diff -u "$work/expected" "$work/actual" >"$work/log" || { cat "$work/log" >&2; fail "the shared install's libraries"; }
[ "$(readlink "$lib/libbexaro.so")" = libbexaro.so.1 ] && [ "$(readlink "$lib/libbexaro.so.1")" = libbexaro.so.1.3.0 ] ||
  fail "the shared install's links do not lead libbexaro.so -> libbexaro.so.1 -> libbexaro.so.1.3.0"
readelf -d "$lib/libbexaro.so.1" >"$work/dynamic"
grep -q '(SONAME).*\[libbexaro\.so\.1\]' "$work/dynamic" || fail "libbexaro.so.1's SONAME: $(grep SONAME "$work/dynamic")"
! grep -q '(NEEDED).*libX' "$work/dynamic" || fail "libbexaro.so.1 needs an X11 library: $(grep NEEDED "$work/dynamic")"
for file in "$lib/libbexaro.so.1" "$lib/libbexaro-window.so.0" "$prefix/bin/bexaro-play" "$prefix/lib/bexaro/bexaro"; do
  ! readelf -d "$file" | grep -q '(RPATH)\|(RUNPATH)' || fail "the installed $file carries an RPATH"
done
out=$(LD_LIBRARY_PATH=$lib "$prefix/bin/bexaro-play" --info "$prefix/share/bexaro/sound/test.wav" 2>&1) || fail "the installed shared bexaro-play exited $?: $out"

quiet cmake -S "$consumer" -B "$work/shared-cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix"
quiet cmake --build "$work/shared-cmake" -j "$jobs"
run_consumer "$work/shared-cmake" "find_package(bexaro CONFIG), shared" plugin
# A program that plays sound needs the sound library alone, not the window's nor X11.
readelf -d "$work/shared-cmake/wave_info" >"$work/dynamic"
grep -q '(NEEDED).*\[libbexaro\.so\.1\]' "$work/dynamic" && ! grep -q '(NEEDED).*\(libbexaro-window\|libX\)' "$work/dynamic" ||
  fail "wave_info on the shared library needs: $(grep NEEDED "$work/dynamic")"
export PKG_CONFIG_PATH=$lib/pkgconfig
mkdir "$work/shared-pkg-config"
for program in wave_info winmain_check; do
  # shellcheck disable=SC2046  # the flags are words
  quiet c++ -std=c++20 -o "$work/shared-pkg-config/$program" "$consumer/$program.cpp" $(pkg-config --cflags --libs bexaro)
done
unset PKG_CONFIG_PATH
LD_LIBRARY_PATH=$lib run_consumer "$work/shared-pkg-config" "pkg-config, shared"
prefix=$static_prefix
echo "test-install: the shared form: its ABI as listed, installed without RPATH, the consumer builds and runs on it"

# 5. The Debian packages, from the shared build (prefix /usr): each one's files, Depends and
# control files; lintian finds no error or warning in them, and the desktop entry is valid.
(cd "$shared" && quiet cpack -G DEB -B "$work/deb")
arch=$(dpkg --print-architecture)
for package in libbexaro1 libbexaro-dev bexaro; do
  [ -f "$work/deb/${package}_${version}_$arch.deb" ] || fail "no ${package}_${version}_$arch.deb: $(ls "$work/deb")"
done
deb_of() { echo "$work/deb/${1}_${version}_$arch.deb"; }
files_of() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ {print $6}' | sort; }
expect_files() {
  local package=$1
  shift
  printf '%s\n' "$@" | sort >"$work/expected-$package"
  files_of "$(deb_of "$package")" >"$work/actual"
  diff -u "$work/expected-$package" "$work/actual" >"$work/log" || { cat "$work/log" >&2; fail "the $package package's files"; }
}
expect_files libbexaro1 ./usr/$libdir/libbexaro.so.1 ./usr/$libdir/libbexaro.so.1.${version#*.} \
  ./usr/$libdir/libbexaro-window.so.0 ./usr/$libdir/libbexaro-window.so.0.${version#*.} \
  ./usr/share/doc/libbexaro1/changelog.gz ./usr/share/doc/libbexaro1/copyright
expect_files bexaro ./usr/bin/bexaro ./usr/bin/bexaro-play ./usr/lib/bexaro/bexaro ./usr/lib/bexaro/sound \
  ./usr/share/applications/bexaro.desktop ./usr/share/bexaro/sound/test.wav ./usr/share/bexaro/sound/teststream.wav \
  ./usr/share/doc/bexaro/changelog.gz ./usr/share/doc/bexaro/copyright \
  ./usr/share/icons/hicolor/scalable/apps/bexaro.svg ./usr/share/man/man1/bexaro.1.gz ./usr/share/man/man1/bexaro-play.1.gz
dpkg-deb -c "$(deb_of bexaro)" >"$work/listing"
grep -q ' \./usr/bin/bexaro -> \.\./lib/bexaro/bexaro$' "$work/listing" &&
  grep -q ' \./usr/lib/bexaro/sound -> \.\./\.\./share/bexaro/sound$' "$work/listing" ||
  fail "the bexaro package's links: $(grep -- '->' "$work/listing")"
# The development package holds the rest of what the shared build installs for /usr: the .so links,
# the entry's archive and no other, headers, package files and the API reference.
quiet env DESTDIR="$work/root" cmake --install "$shared"
(cd "$work/root" && find . ! -type d | sort) | comm -23 - <(sort "$work/expected-libbexaro1" "$work/expected-bexaro") \
  >"$work/expected-dev"
files_of "$(deb_of libbexaro-dev)" >"$work/actual"
diff -u "$work/expected-dev" "$work/actual" >"$work/log" || { cat "$work/log" >&2; fail "the libbexaro-dev package's files"; }
for file in ./usr/$libdir/libbexaro.so ./usr/$libdir/libbexaro-window.so ./usr/$libdir/libbexaro_entry.a \
  ./usr/$libdir/pkgconfig/bexaro.pc ./usr/$libdir/cmake/bexaro/bexaroConfig.cmake ./usr/share/doc/libbexaro-dev/html/index.html \
  ./usr/share/doc/libbexaro-dev/copyright ./usr/share/doc/libbexaro-dev/changelog.gz; do
  grep -qx "$file" "$work/actual" || fail "the libbexaro-dev package lacks $file"
done
[ "$(grep -c '\.a$' "$work/actual")" = 1 ] || fail "libbexaro-dev holds other archives: $(grep '\.a$' "$work/actual")"

depends_of() { dpkg-deb -f "$1" Depends | tr ',|' '\n\n' | sed 's/^ *//; s/ *$//'; }
check_package() {
  local package=$1 deb name
  deb=$(deb_of "$package")
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$package: version is not $version"
  [ "$(dpkg-deb -f "$deb" Maintainer)" = "bexaro developers <maintainers@bexaro.org>" ] ||
    fail "$package: maintainer $(dpkg-deb -f "$deb" Maintainer)"
  shift
  for name in "$@"; do
    depends_of "$deb" | sed 's/ (>.*)//' | grep -qxF "$name" ||
      fail "$package does not depend on $name: $(dpkg-deb -f "$deb" Depends)"
  done
}
check_package libbexaro1 libc6 libstdc++6 libsdl2-2.0-0 libpulse0 libx11-6 libxft2 libxi6 libsndfile1
check_package libbexaro-dev "libbexaro1 (= $version)" libsdl2-dev libpulse-dev libx11-dev libxft-dev libxi-dev libfontconfig-dev libsndfile1-dev
check_package bexaro "libbexaro1 (= $version)" libc6 libstdc++6
# The library's package: its shlibs and symbols files and the ldconfig trigger, no maintainer script.
# The window library's file came from libbexaro0: libbexaro1 takes it over.
for field in Breaks Replaces; do
  [ "$(dpkg-deb -f "$(deb_of libbexaro1)" "$field")" = "libbexaro0 (<< 0.3.0)" ] ||
    fail "libbexaro1's $field: $(dpkg-deb -f "$(deb_of libbexaro1)" "$field")"
done
dpkg-deb --ctrl-tarfile "$(deb_of libbexaro1)" | tar -t | sed 's|^\./||' | grep -v '^$' | sort | tr '\n' ' ' >"$work/control"
[ "$(cat "$work/control")" = "control md5sums shlibs symbols triggers " ] || fail "libbexaro1's control files: $(cat "$work/control")"

lintian --display-info --pedantic --fail-on error,warning "$work"/deb/*.deb >"$work/log" 2>&1 || { cat "$work/log" >&2; fail "lintian"; }
grep -v '^N:\|running with root' "$work/log" | sed 's/^/test-install: lintian: /' || true
# Only the info tag docs/packaging.md justifies remains.
unjustified=$(grep '^[IPX]:' "$work/log" | grep -v '^I: bexaro: arch-dep-package-has-big-usr-share ' || true)
[ -z "$unjustified" ] || fail "lintian tags docs/packaging.md does not justify: $unjustified"
quiet desktop-file-validate app/bexaro.desktop
for package in libbexaro1 libbexaro-dev bexaro; do
  echo "test-install: $(basename "$(deb_of $package)") ($(stat -c %s "$(deb_of $package)") bytes) Depends: $(dpkg-deb -f "$(deb_of $package)" Depends)"
done

echo "test-install: passed in $((SECONDS - start)) s"
