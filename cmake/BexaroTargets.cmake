# bexaro_add_library(NAME SOURCES...): a static library `bexaro_NAME` with the alias `bexaro::NAME`,
# its headers included from the source root ("platform/kernel/kernel.h"), in the tree and installed.
function(bexaro_add_library name)
  add_library(bexaro_${name} STATIC ${ARGN})
  add_library(bexaro::${name} ALIAS bexaro_${name})
  target_include_directories(bexaro_${name} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<INSTALL_INTERFACE:include/bexaro>)
  set_target_properties(bexaro_${name} PROPERTIES EXPORT_NAME ${name})
endfunction()
