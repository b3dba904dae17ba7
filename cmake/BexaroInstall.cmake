# What `cmake --install` puts under the prefix (docs/packaging.md lists it), by component, which are also
# the Debian packages (cmake/BexaroPackaging.cmake):
#   libbexaro1 (shared form only): libbexaro.so.1 and libbexaro-window.so.0 in the library folder
#   libbexaro-dev: the static archives (in the shared form the .so links and the entry's archive),
#     the public headers under include/bexaro/, the CMake package (<libdir>/cmake/bexaro) and
#     bexaro.pc (<libdir>/pkgconfig)
#   bexaro: the demo in lib/bexaro/ with a link `sound` beside it to its sounds in share/bexaro/sound
#     (the program finds its sounds beside its own executable, through the link too), bin/bexaro, a
#     link to the demo, bin/bexaro-play, the man pages, the desktop entry and the icon
# Each component has its copyright file and changelog in share/doc/<component>/.
# On Windows (the ZIP package) the programs stand at the top of the install with the demo's sound
# folder beside it, the README, README.txt, the copyright file and the API reference in doc/html;
# there are no links, no pkg-config file, no man pages and no desktop entry.
include(CMakePackageConfigHelpers)

set(BEXARO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/bexaro)
if(WIN32)
  set(BEXARO_PROGRAM_DIR .)
  set(BEXARO_SOUND_DIR sound)
  set(BEXARO_PLAYER_DIR .)
else()
  set(BEXARO_PROGRAM_DIR lib/bexaro)
  set(BEXARO_SOUND_DIR ${CMAKE_INSTALL_DATADIR}/bexaro/sound)
  set(BEXARO_PLAYER_DIR ${CMAKE_INSTALL_BINDIR})
endif()

# bexaro_install_link(NAME TARGET DESTINATION COMPONENT): a relative symbolic link DESTINATION/NAME to
# TARGET (a path under the prefix), made here and installed as a link, so that it holds in any prefix.
function(bexaro_install_link name target destination component)
  file(RELATIVE_PATH link_target /${destination} /${target})
  set(dir ${PROJECT_BINARY_DIR}/install-links/${destination})
  file(MAKE_DIRECTORY ${dir})
  file(CREATE_LINK ${link_target} ${dir}/${name} SYMBOLIC)
  install(FILES ${dir}/${name} DESTINATION ${destination} COMPONENT ${component})
endfunction()

# The sound library, every platform subsystem it or a windowed program needs, the umbrella and the
# process entry. Their link interfaces name only each other and the system libraries the package
# file finds again. In the shared form the subsystems are inside the two shared libraries.
if(BUILD_SHARED_LIBS)
  set(BEXARO_INSTALLED_TARGETS bexaro_bexaro bexaro_soundlib bexaro_window bexaro_platform bexaro_entry)
else()
  set(BEXARO_INSTALLED_TARGETS
    bexaro_bexaro bexaro_soundlib bexaro_sound_source bexaro_wave_reader
    bexaro_win32 bexaro_kernel bexaro_debug bexaro_mmio bexaro_window bexaro_dsound
    bexaro_platform bexaro_entry)
endif()
install(TARGETS ${BEXARO_INSTALLED_TARGETS}
  EXPORT bexaroTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libbexaro-dev
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libbexaro1 NAMELINK_COMPONENT libbexaro-dev)
install(EXPORT bexaroTargets NAMESPACE bexaro:: DESTINATION ${BEXARO_CMAKE_DIR} COMPONENT libbexaro-dev)

# The package's components: the installed targets' names.
set(BEXARO_COMPONENTS "")
foreach(target ${BEXARO_INSTALLED_TARGETS})
  get_target_property(name ${target} EXPORT_NAME)
  list(APPEND BEXARO_COMPONENTS ${name})
endforeach()
if(BUILD_SHARED_LIBS)
  set(BEXARO_FORM shared)
else()
  set(BEXARO_FORM static)
endif()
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
  set(BEXARO_PC_LIBS "-lbexaro_entry -lbexaro_soundlib -lbexaro_sound_source -lbexaro_wave_reader -lbexaro_dsound -lbexaro_window -lbexaro_mmio -lbexaro_debug -lbexaro_kernel -lbexaro_win32 -pthread -ldl")
  set(BEXARO_PC_LIBS_PRIVATE "")
endif()
set(BEXARO_PC_DECODER "")
if(BEXARO_DECODER)
  set(BEXARO_PC_DECODER " sndfile")
endif()
if(NOT WIN32)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/bexaro.pc.in ${PROJECT_BINARY_DIR}/bexaro.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/bexaro.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT libbexaro-dev)
endif()

if(TARGET bexaro)
  install(TARGETS bexaro RUNTIME DESTINATION ${BEXARO_PROGRAM_DIR} COMPONENT bexaro)
  # The sounds are data of any architecture; the program reaches them through its `sound` link.
  install(FILES ${PROJECT_BINARY_DIR}/sound/test.wav ${PROJECT_BINARY_DIR}/sound/teststream.wav
    DESTINATION ${BEXARO_SOUND_DIR} COMPONENT bexaro)
  if(NOT WIN32)
    bexaro_install_link(sound ${BEXARO_SOUND_DIR} ${BEXARO_PROGRAM_DIR} bexaro)
    bexaro_install_link(bexaro ${BEXARO_PROGRAM_DIR}/bexaro ${CMAKE_INSTALL_BINDIR} bexaro)
  endif()
endif()

# The wave player, a program of the same package. It needs nothing beside it.
if(TARGET bexaro-play)
  install(TARGETS bexaro-play RUNTIME DESTINATION ${BEXARO_PLAYER_DIR} COMPONENT bexaro)
endif()

# A stripping install (cmake --install --strip, and CPack) also takes out what `strip` leaves: the
# compiler's .comment and .note sections of the programs and libraries, and the entry archive's debug
# information (which carries the build's paths).
function(bexaro_strip_more component file)
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_STRIP}\" ${ARGN} \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${file}\"
    COMMAND_ERROR_IS_FATAL ANY)
endif()" COMPONENT ${component})
endfunction()
set(BEXARO_UNNEEDED_SECTIONS --remove-section=.comment --remove-section=.note)
if(NOT WIN32)
  if(BUILD_SHARED_LIBS)
    # The files' names: lib<name>.so.<SONAME's number>.<minor>.<patch> (cmake/BexaroTargets.cmake).
    set(minor_patch ${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH})
    bexaro_strip_more(libbexaro1 ${CMAKE_INSTALL_LIBDIR}/libbexaro.so.${BEXARO_SOVERSION}.${minor_patch}
      ${BEXARO_UNNEEDED_SECTIONS})
    bexaro_strip_more(libbexaro1
      ${CMAKE_INSTALL_LIBDIR}/libbexaro-window.so.${BEXARO_WINDOW_SOVERSION}.${minor_patch}
      ${BEXARO_UNNEEDED_SECTIONS})
  endif()
  bexaro_strip_more(libbexaro-dev ${CMAKE_INSTALL_LIBDIR}/libbexaro_entry.a --strip-debug
    --remove-section=.comment --enable-deterministic-archives)
  if(TARGET bexaro)
    bexaro_strip_more(bexaro ${BEXARO_PROGRAM_DIR}/bexaro ${BEXARO_UNNEEDED_SECTIONS})
  endif()
  if(TARGET bexaro-play)
    bexaro_strip_more(bexaro ${CMAKE_INSTALL_BINDIR}/bexaro-play ${BEXARO_UNNEEDED_SECTIONS})
  endif()
endif()

# The copyright file and the changelog of each component; the man pages, the desktop entry and the
# icon of the programs. The changelog and the man pages are installed compressed (gzip -9n: no name,
# no time, the same bytes on every build).
set(BEXARO_PACKAGE_MAINTAINER "bexaro developers <maintainers@bexaro.org>" CACHE STRING
  "Maintainer of the Debian packages, as in their Maintainer field and changelog")
include(${CMAKE_CURRENT_LIST_DIR}/BexaroChangelog.cmake)
bexaro_debian_changelog(${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_BINARY_DIR}/packaging/changelog)
set(BEXARO_COMPRESSED_FILES)
function(bexaro_compressed source output)
  add_custom_command(OUTPUT ${output}
    COMMAND sh -c "gzip -9n -c \"$1\" >\"$2\"" sh ${source} ${output}
    DEPENDS ${source} VERBATIM)
  set(BEXARO_COMPRESSED_FILES ${BEXARO_COMPRESSED_FILES} ${output} PARENT_SCOPE)
endfunction()
bexaro_compressed(${PROJECT_BINARY_DIR}/packaging/changelog ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
bexaro_compressed(${PROJECT_SOURCE_DIR}/docs/man/bexaro.1 ${PROJECT_BINARY_DIR}/packaging/bexaro.1.gz)
bexaro_compressed(${PROJECT_SOURCE_DIR}/docs/man/bexaro-play.1 ${PROJECT_BINARY_DIR}/packaging/bexaro-play.1.gz)
add_custom_target(bexaro_packaging_files ALL DEPENDS ${BEXARO_COMPRESSED_FILES})

if(WIN32)
  # README.txt, for the ZIP's users: what is in it and how to open the API reference (CR LF lines).
  configure_file(${CMAKE_CURRENT_LIST_DIR}/packaging/README-windows.txt.in ${PROJECT_BINARY_DIR}/packaging/README.txt
    @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE.txt
    ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/CONTRIBUTING.md
    ${CMAKE_CURRENT_LIST_DIR}/packaging/copyright ${PROJECT_BINARY_DIR}/packaging/README.txt
    DESTINATION . COMPONENT bexaro)
  # The pages README.md links to, so that its links hold inside the unpacked ZIP too.
  file(GLOB BEXARO_DOC_PAGES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
  install(FILES ${BEXARO_DOC_PAGES} DESTINATION docs COMPONENT bexaro)
else()
  set(BEXARO_DOC_COMPONENTS libbexaro-dev bexaro)
  if(BUILD_SHARED_LIBS)
    list(APPEND BEXARO_DOC_COMPONENTS libbexaro1)
  endif()
  foreach(component ${BEXARO_DOC_COMPONENTS})
    install(FILES ${CMAKE_CURRENT_LIST_DIR}/packaging/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.gz
      DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${component} COMPONENT ${component})
  endforeach()
endif()

if(TARGET bexaro AND NOT WIN32)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/bexaro.1.gz ${PROJECT_BINARY_DIR}/packaging/bexaro-play.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT bexaro)
  install(FILES ${PROJECT_SOURCE_DIR}/app/bexaro.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT bexaro)
  install(FILES ${PROJECT_SOURCE_DIR}/app/bexaro.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT bexaro)
endif()
