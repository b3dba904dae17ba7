# Debian packages through CPack (`cpack -G DEB` in the build directory; the README shows it):
#   bexaro         the demo with its sounds, and the wave player
#   libbexaro-dev  the archives, headers, CMake package and bexaro.pc
set(BEXARO_PACKAGE_MAINTAINER "bexaro developers" CACHE STRING "Maintainer field of the Debian packages")

# On Windows one ZIP (`cpack -G ZIP` in the build directory): bexaro-<version>-win64.zip with the
# programs, the demo's sounds, the README, the copyright file and the library for MinGW programs.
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
set(CPACK_COMPONENTS_ALL bexaro libbexaro-dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${BEXARO_PACKAGE_MAINTAINER})

set(CPACK_DEBIAN_BEXARO_PACKAGE_NAME bexaro)
set(CPACK_DEBIAN_BEXARO_PACKAGE_SECTION sound)
# The programs' shared libraries (libc, libstdc++, SDL2, X11, Xft, XInput2, fontconfig) through
# dpkg-shlibdeps.
set(CPACK_DEBIAN_BEXARO_PACKAGE_SHLIBDEPS ON)
# Each description's first line is its package's synopsis. CPack would put one summary before both,
# unless the summary is its own default.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_NAME} built using CMake")
set(CPACK_COMPONENT_BEXARO_DESCRIPTION "Tellomix sound library: demonstration program and wave player
The demo opens a window and plays a one-shot and a streamed, looped music
track on seven keys, through the Tellomix sound library. bexaro-play plays
a wave file of your own through the same library, streamed or loaded whole.")

set(CPACK_DEBIAN_LIBBEXARO-DEV_PACKAGE_NAME libbexaro-dev)
set(CPACK_DEBIAN_LIBBEXARO-DEV_PACKAGE_SECTION libdevel)
# The archives link these libraries, and the package files find them through pkg-config.
set(CPACK_DEBIAN_LIBBEXARO-DEV_PACKAGE_DEPENDS
  "libsdl2-dev, libx11-dev, libxft-dev, libxi-dev, libfontconfig-dev, pkgconf | pkg-config")
set(CPACK_COMPONENT_LIBBEXARO-DEV_DESCRIPTION "Tellomix sound library: static archives and headers
Static and streaming sounds for C++ programs on Linux, over a software
DirectSound with an SDL2 output. Use it with find_package(bexaro CONFIG)
or pkg-config bexaro.")

include(CPack)
