#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need, when any is missing.
# A second run finds them all and needs no network.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config make
  dpkg-dev file  # the Debian packages: dpkg-shlibdeps, and file to find what it reads
  lintian desktop-file-utils  # the packages' and the desktop entry's checks
  doxygen graphviz  # the API reference, whose warnings fail the build, and its picture of the structure
  libgtest-dev libgmock-dev libbenchmark-dev
  clang
  clang-format-14 clang-tidy-14  # scripts/check-format.sh and scripts/clang-tidy.sh pin Debian 12's version
  libsdl2-dev libpulse-dev libx11-dev libxft-dev libxi-dev libfontconfig-dev
  libsndfile1-dev  # the library's decoder (and the benchmarks' peer)
  libopenal-dev libsdl2-mixer-dev libsoxr-dev  # the benchmarks' peers
  xvfb xauth x11-utils x11-apps xdotool imagemagick fonts-dejavu-core
  pulseaudio pulseaudio-utils
  g++-mingw-w64-x86-64-posix wine wine64 openbox  # the Windows build, run under Wine (with a window manager)
)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

# Wait up to 20 minutes for another apt or a desktop's updater to release the package manager's lock.
apt_get() { DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=1200 "$@"; }

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
updated=0
install_missing() {
  local missing=()
  for p in "$@"; do installed "$p" || missing+=("$p"); done
  [ ${#missing[@]} -gt 0 ] || return 0
  echo "setup: installing ${missing[*]}"
  if [ "$updated" -eq 0 ]; then apt_get update -qq; updated=1; fi
  apt_get install -y -qq --no-install-recommends "${missing[@]}"
}

install_missing "${packages[@]}"
# The fuzz build calls the unversioned clang: its sanitizer and libFuzzer runtimes must be those of
# that clang's major version.
install_missing "libclang-rt-$(clang -dumpversion | cut -d. -f1)-dev"
