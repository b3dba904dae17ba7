# What `cmake --install` puts under the prefix (the README lists it):
#   component libbexaro-dev: the static archives (or, in the shared form, libbexaro.so.0,
#     libbexaro-window.so.0, their links and the entry's archive), the public headers under
#     include/bexaro/, the CMake package (lib/cmake/bexaro) and bexaro.pc (lib/pkgconfig)
#   component bexaro: the demo with its sound folder beside it in lib/bexaro/, and bin/bexaro, a
#     link to it (the program finds its sounds beside its own executable, through the link too)
include(CMakePackageConfigHelpers)

set(BEXARO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/bexaro)
set(BEXARO_PROGRAM_DIR lib/bexaro)

# The sound library, every platform subsystem it or a windowed program needs, the umbrella and the
# process entry. Their link interfaces name only each other and the system libraries the package
# file finds again. In the shared form the subsystems are inside the two shared libraries.
if(BUILD_SHARED_LIBS)
  set(BEXARO_INSTALLED_TARGETS bexaro_soundlib bexaro_window bexaro_platform bexaro_entry)
else()
  set(BEXARO_INSTALLED_TARGETS
    bexaro_soundlib bexaro_wave_reader
    bexaro_win32 bexaro_kernel bexaro_debug bexaro_mmio bexaro_window bexaro_dsound
    bexaro_platform bexaro_entry)
endif()
install(TARGETS ${BEXARO_INSTALLED_TARGETS}
  EXPORT bexaroTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libbexaro-dev
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libbexaro-dev)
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
# It describes the form installed. bexaro_entry adds main only to a program that has none of its own
# (one that defines WinMain); the libraries stand before the ones they call.
if(BUILD_SHARED_LIBS)
  set(BEXARO_PC_FORM_COMMENT "# The shared libraries link SDL2 and X11 themselves: only a static link needs them.")
  set(BEXARO_PC_REQUIRES "Requires.private")
  set(BEXARO_PC_CFLAGS "")
  set(BEXARO_PC_LIBS "-lbexaro_entry -lbexaro-window -lbexaro")
  set(BEXARO_PC_LIBS_PRIVATE "Libs.private: -pthread -ldl")
else()
  set(BEXARO_PC_FORM_COMMENT "# The archives are static, so what they link is in Requires and Libs, not only in the .private
# fields: `pkg-config --libs bexaro` alone links a program.")
  set(BEXARO_PC_REQUIRES "Requires")
  set(BEXARO_PC_CFLAGS " -DBEXARO_STATIC_DEFINE")
  set(BEXARO_PC_LIBS "-lbexaro_entry -lbexaro_soundlib -lbexaro_wave_reader -lbexaro_dsound -lbexaro_window -lbexaro_mmio -lbexaro_debug -lbexaro_kernel -lbexaro_win32 -pthread -ldl")
  set(BEXARO_PC_LIBS_PRIVATE "")
endif()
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
