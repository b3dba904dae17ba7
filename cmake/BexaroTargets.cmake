# bexaro_add_library(NAME SOURCES...): a static library `bexaro_NAME` with the alias `bexaro::NAME`,
# its headers included from the source root ("platform/kernel/kernel.h"), in the tree and installed.
function(bexaro_add_library name)
  add_library(bexaro_${name} STATIC ${ARGN})
  add_library(bexaro::${name} ALIAS bexaro_${name})
  target_include_directories(bexaro_${name} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/bexaro>)
  set_target_properties(bexaro_${name} PROPERTIES EXPORT_NAME ${name})
endfunction()

# bexaro_install_headers(HEADERS...): the public headers of the current folder, installed under
# include/bexaro/ at their path from the source root, so that the includes code already writes
# ("soundlib/stream_sound.h") work unchanged against the installed package. Only headers that a
# program calls, and what they include: never the *_internal.h, *_testing.h or the mixer's own.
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
