# Debian packages through CPack, from the shared form configured for the prefix /usr (the preset
# `shared`): `cpack -G DEB` in build/shared (docs/packaging.md shows it) makes
#   libbexaro1     libbexaro.so.1 and libbexaro-window.so.0
#   libbexaro-dev  the headers, the .so links, the entry's archive, the CMake package, bexaro.pc and
#                  the API reference
#   bexaro         the demo with its sounds, the wave player, their man pages, the desktop entry
# The components of cmake/BexaroInstall.cmake are the packages.

# On Windows one ZIP instead (`cpack -G ZIP` in the windows build): bexaro-<version>-win64.zip with
# the programs, the demo's sounds, the README, the copyright file and the library for MinGW programs.
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME bexaro)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_FILE_NAME bexaro-${PROJECT_VERSION}-win64)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_COMPONENTS_ALL bexaro libbexaro-dev)
  include(CPack)
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME bexaro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL libbexaro1 libbexaro-dev bexaro)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${BEXARO_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# A component's dependency on another becomes a Depends on that package at this version.
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# What the binaries link, through dpkg-shlibdeps; the libraries of this build are found in it, and
# libbexaro1 declares them (its shlibs file) for the packages built on it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
  ${PROJECT_BINARY_DIR}/soundlib ${PROJECT_BINARY_DIR}/platform/window)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# Each description's first line is its package's synopsis. CPack would put one summary before all,
# unless the summary is its own default.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_NAME} built using CMake")

set(CPACK_DEBIAN_LIBBEXARO1_PACKAGE_NAME libbexaro1)
set(CPACK_DEBIAN_LIBBEXARO1_PACKAGE_SECTION libs)
# libbexaro-window.so.0 kept its SONAME and moved here from libbexaro0, which shipped the same file:
# without these, installing libbexaro1 where libbexaro0 is installed stops on the file conflict.
set(CPACK_DEBIAN_LIBBEXARO1_PACKAGE_BREAKS "libbexaro0 (<< 0.3.0)")
set(CPACK_DEBIAN_LIBBEXARO1_PACKAGE_REPLACES "libbexaro0 (<< 0.3.0)")
# The ldconfig trigger, and the symbols file, which is the committed ABI list (cmake/abi/): every
# symbol of libbexaro.so.1 came with 0.3.0, its first release, every one of libbexaro-window.so.0 with
# 0.2.0, the first shared release (one added later takes its own). CPack
# would add postinst and postrm scripts that call ldconfig themselves, which the trigger replaces:
# it leaves them out when the control files name a postinst and a postrm, and files that do not
# exist are skipped.
set(dir ${PROJECT_BINARY_DIR}/packaging/libbexaro1)
file(MAKE_DIRECTORY ${dir})
file(WRITE ${dir}/triggers "activate-noawait ldconfig\n")
set(symbols "")
foreach(library_since libbexaro.so.1:0.3.0 libbexaro-window.so.0:0.2.0)
  string(REPLACE ":" ";" library_since ${library_since})
  list(GET library_since 0 library)
  list(GET library_since 1 since)
  file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/abi/${library}.symbols names)
  list(GET names 0 first)
  string(REGEX REPLACE ".*@@" "" node "${first}")
  string(APPEND symbols "${library} libbexaro1 #MINVER#\n* Build-Depends-Package: libbexaro-dev\n")
  string(APPEND symbols " ${node}@${node} ${since}\n")
  foreach(name ${names})
    string(REPLACE "@@" "@" name "${name}")
    string(APPEND symbols " ${name} ${since}\n")
  endforeach()
endforeach()
file(WRITE ${dir}/symbols "${symbols}")
set(CPACK_DEBIAN_LIBBEXARO1_PACKAGE_CONTROL_EXTRA
  ${dir}/triggers ${dir}/symbols ${dir}/absent/postinst ${dir}/absent/postrm)
set(CPACK_COMPONENT_LIBBEXARO1_DESCRIPTION "Tellomix sound library: shared libraries
Static and streaming sounds for C++ programs on Linux, over a software
DirectSound with PulseAudio and SDL2 outputs: a sound device with a
registry of sounds, a frame clock, a RIFF/WAVE reader, static sounds with
a pool of voices and stop fades, and sounds streamed from disk by a worker
thread, with fades, pause and volume ramps.
.
This package holds libbexaro.so.1, the sound library, and
libbexaro-window.so.0, the window functions a demonstration program uses.")

set(CPACK_DEBIAN_LIBBEXARO-DEV_PACKAGE_NAME libbexaro-dev)
set(CPACK_DEBIAN_LIBBEXARO-DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_LIBBEXARO-DEV_DEPENDS libbexaro1)
# bexaro.pc names the libraries the shared ones link, for a static link (Requires.private), and
# pkg-config wants their .pc files present.
set(CPACK_DEBIAN_LIBBEXARO-DEV_PACKAGE_DEPENDS
  "libsdl2-dev, libpulse-dev, libx11-dev, libxft-dev, libxi-dev, libfontconfig-dev, libsndfile1-dev")
set(CPACK_COMPONENT_LIBBEXARO-DEV_DESCRIPTION "Tellomix sound library: development files
Static and streaming sounds for C++ programs on Linux, over a software
DirectSound with PulseAudio and SDL2 outputs.
.
This package holds the headers, the process entry's archive, the CMake
package (find_package(bexaro CONFIG)), the pkg-config file (bexaro) and the
API reference with its tutorial.")

set(CPACK_DEBIAN_BEXARO_PACKAGE_NAME bexaro)
set(CPACK_DEBIAN_BEXARO_PACKAGE_SECTION sound)
set(CPACK_COMPONENT_BEXARO_DEPENDS libbexaro1)
set(CPACK_COMPONENT_BEXARO_DESCRIPTION "Tellomix sound library: demonstration program and wave player
The demo opens a window and plays a one-shot and a streamed, looped music
track on seven keys, through the Tellomix sound library. bexaro-play plays
a wave file of your own through the same library, streamed or loaded whole.")

include(CPack)
