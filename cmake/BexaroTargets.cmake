# The library targets. Every one is position-independent (a consumer's shared object may link the
# archives) and hides every symbol its headers do not mark with BEXARO_API (platform/bexaro_export.h).
#
# Two forms, chosen by BUILD_SHARED_LIBS:
#   static (the default): one archive per subsystem, libbexaro_<name>.a, as bexaro::<name>; the
#     archives define BEXARO_STATIC_DEFINE, so that even the API stays hidden in a shared object
#     that links them.
#   shared: libbexaro.so.1 (bexaro::soundlib: the sound library and the subsystems it needs) and
#     libbexaro-window.so.0 (bexaro::window), exporting exactly the API through their version
#     scripts (cmake/abi/); the subsystems inside them are object libraries, never installed.
# Either way the entry and the demo's library are archives (the entry calls the program's WinMain),
# compiled with the macro of their form.
include(GenerateExportHeader)

set(BEXARO_GENERATED_INCLUDE_DIR ${PROJECT_BINARY_DIR}/include)

# What every library target of ours shares: the includes from the source root (and the generated
# export header), position-independent code, hidden visibility.
function(_bexaro_library_settings target name)
  add_library(bexaro::${name} ALIAS ${target})
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<BUILD_INTERFACE:${BEXARO_GENERATED_INCLUDE_DIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/bexaro>)
  set_target_properties(${target} PROPERTIES
    EXPORT_NAME ${name}
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  get_target_property(type ${target} TYPE)
  if(NOT BUILD_SHARED_LIBS)
    target_compile_definitions(${target} PUBLIC BEXARO_STATIC_DEFINE)
  elseif(type STREQUAL "OBJECT_LIBRARY")
    # Compiled into one of the shared libraries.
    target_compile_definitions(${target} PRIVATE BEXARO_BUILDING_LIBRARY)
  endif()
endfunction()

# bexaro_add_library(NAME SOURCES...): an archive `bexaro_NAME`, alias `bexaro::NAME`, in both forms
# (the process entry, the demo's own library).
function(bexaro_add_library name)
  add_library(bexaro_${name} STATIC ${ARGN})
  _bexaro_library_settings(bexaro_${name} ${name})
endfunction()

# bexaro_add_subsystem(NAME SOURCES...): a part of libbexaro.so: its own archive in the static form,
# an object library compiled into the shared library in the shared form.
function(bexaro_add_subsystem name)
  if(BUILD_SHARED_LIBS)
    add_library(bexaro_${name} OBJECT ${ARGN})
  else()
    add_library(bexaro_${name} STATIC ${ARGN})
  endif()
  _bexaro_library_settings(bexaro_${name} ${name})
endfunction()

# bexaro_add_public_library(NAME OUTPUT_NAME <file name> SOVERSION <n> SOURCES... [PARTS subsystems...]):
# one of the two libraries a consumer links. Static form: the archive `bexaro_NAME` that links its
# parts. Shared form: lib<file name>.so.<n> holding its sources and its parts' objects, with
# cmake/abi/lib<file name>.map as its version script. Each library has its own SONAME, raised only
# when its own ABI changes.
function(bexaro_add_public_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "OUTPUT_NAME;SOVERSION" "SOURCES;PARTS")
  set(target bexaro_${name})
  if(BUILD_SHARED_LIBS)
    add_library(${target} SHARED ${arg_SOURCES})
    set(map ${PROJECT_SOURCE_DIR}/cmake/abi/lib${arg_OUTPUT_NAME}.map)
    set_target_properties(${target} PROPERTIES
      OUTPUT_NAME ${arg_OUTPUT_NAME}
      VERSION ${arg_SOVERSION}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}
      SOVERSION ${arg_SOVERSION}
      DEFINE_SYMBOL BEXARO_BUILDING_LIBRARY
      LINK_DEPENDS ${map})
    # Linked directly, the object libraries give their objects; their own needs come with them.
    target_link_libraries(${target} PRIVATE ${arg_PARTS})
    target_link_options(${target} PRIVATE
      LINKER:--version-script=${map} LINKER:--no-undefined LINKER:--as-needed)
  else()
    add_library(${target} STATIC ${arg_SOURCES})
    target_link_libraries(${target} PUBLIC ${arg_PARTS})
  endif()
  _bexaro_library_settings(${target} ${name})
endfunction()

# The export macro BEXARO_API for both shared libraries, in the generated platform/bexaro_export.h.
function(bexaro_generate_export_header target)
  # The same condition in both forms, whatever the target's name.
  set_property(TARGET ${target} PROPERTY DEFINE_SYMBOL BEXARO_BUILDING_LIBRARY)
  generate_export_header(${target}
    BASE_NAME bexaro
    EXPORT_MACRO_NAME BEXARO_API
    EXPORT_FILE_NAME ${BEXARO_GENERATED_INCLUDE_DIR}/platform/bexaro_export.h
    STATIC_DEFINE BEXARO_STATIC_DEFINE)
endfunction()

# bexaro_install_headers(HEADERS...): the public headers of the current folder, installed under
# include/bexaro/ at their path from the source root, so that the includes code already writes
# ("soundlib/stream_sound.h") work unchanged against the installed package. Only headers that a
# program calls, and what they include: never the *_internal.h, the *_hook.h or the mixer's own.
# They are also the input of the API reference (docs/), which therefore covers exactly what is installed.
function(bexaro_install_headers)
  foreach(header ${ARGN})
    set_property(GLOBAL APPEND PROPERTY BEXARO_PUBLIC_HEADERS ${CMAKE_CURRENT_SOURCE_DIR}/${header})
  endforeach()
  if(NOT BEXARO_INSTALL)
    return()
  endif()
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  install(FILES ${ARGN} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/bexaro/${folder} COMPONENT libbexaro-dev)
endfunction()
