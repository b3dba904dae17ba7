# What `cmake --install` puts under the prefix (the README lists it):
#   component libbexaro-dev: the static archives, the public headers under include/bexaro/, the
#     CMake package (lib/cmake/bexaro) and bexaro.pc (lib/pkgconfig)
#   component bexaro: the demo with its sound folder beside it in lib/bexaro/, and bin/bexaro, a
#     link to it (the program finds its sounds beside its own executable, through the link too)
include(CMakePackageConfigHelpers)

set(BEXARO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/bexaro)
set(BEXARO_PROGRAM_DIR lib/bexaro)

# The sound library, every platform subsystem it or a windowed program needs, the umbrella and the
# process entry. Their link interfaces name only each other and the system libraries the package
# file finds again.
install(TARGETS
    bexaro_soundlib bexaro_wave_reader
    bexaro_win32 bexaro_kernel bexaro_debug bexaro_mmio bexaro_window bexaro_dsound
    bexaro_platform bexaro_entry
  EXPORT bexaroTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libbexaro-dev)
install(EXPORT bexaroTargets NAMESPACE bexaro:: DESTINATION ${BEXARO_CMAKE_DIR} COMPONENT libbexaro-dev)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/bexaroConfig.cmake.in
  ${PROJECT_BINARY_DIR}/bexaroConfig.cmake INSTALL_DESTINATION ${BEXARO_CMAKE_DIR})
# Before 1.0 a minor version may change the interfaces.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/bexaroConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/bexaroConfig.cmake ${PROJECT_BINARY_DIR}/bexaroConfigVersion.cmake
  DESTINATION ${BEXARO_CMAKE_DIR} COMPONENT libbexaro-dev)

# The .pc finds its prefix from its own place, so that one file serves every prefix and the packages.
file(RELATIVE_PATH BEXARO_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" BEXARO_PC_TO_PREFIX "${BEXARO_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/bexaro.pc.in ${PROJECT_BINARY_DIR}/bexaro.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/bexaro.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT libbexaro-dev)

install(FILES ${CMAKE_CURRENT_LIST_DIR}/packaging/copyright
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/libbexaro-dev COMPONENT libbexaro-dev)

if(TARGET bexaro)
  install(TARGETS bexaro RUNTIME DESTINATION ${BEXARO_PROGRAM_DIR} COMPONENT bexaro)
  install(FILES ${PROJECT_BINARY_DIR}/sound/test.wav ${PROJECT_BINARY_DIR}/sound/teststream.wav
    DESTINATION ${BEXARO_PROGRAM_DIR}/sound COMPONENT bexaro)
  # A relative link, made here and installed as a link, so that it holds in any prefix.
  file(RELATIVE_PATH link_target /${CMAKE_INSTALL_BINDIR} /${BEXARO_PROGRAM_DIR}/bexaro)
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/install-links)
  file(CREATE_LINK ${link_target} ${PROJECT_BINARY_DIR}/install-links/bexaro SYMBOLIC)
  install(FILES ${PROJECT_BINARY_DIR}/install-links/bexaro DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT bexaro)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/packaging/copyright
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/bexaro COMPONENT bexaro)
endif()

# The wave player, a program of the same package. It needs nothing beside it.
if(TARGET bexaro-play)
  install(TARGETS bexaro-play RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT bexaro)
endif()
