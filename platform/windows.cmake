# The subsystems Windows provides: each target is an interface that names the system's import
# libraries, with the same public headers as on Linux (they forward to the system's own).

# bexaro_system_library(NAME LIBRARIES...): `bexaro_NAME` (alias `bexaro::NAME`) linking LIBRARIES,
# its headers included from the source root as on Linux.
function(bexaro_system_library name)
  add_library(bexaro_${name} INTERFACE)
  add_library(bexaro::${name} ALIAS bexaro_${name})
  target_include_directories(bexaro_${name} INTERFACE
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/bexaro>)
  target_link_libraries(bexaro_${name} INTERFACE ${ARGN})
  set_target_properties(bexaro_${name} PROPERTIES EXPORT_NAME ${name})
endfunction()

# The public header of a subsystem folder, installed at its path from the source root.
function(bexaro_install_header_of folder header)
  if(BEXARO_INSTALL)
    install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/${header}
      DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/bexaro/platform/${folder} COMPONENT libbexaro-dev)
  endif()
endfunction()

# uuid and ksuser hold GUID_NULL and the wave sub-format GUIDs; dxguid the DirectSound interface ids.
bexaro_system_library(win32 uuid ksuser)
bexaro_system_library(kernel bexaro::win32 kernel32 Threads::Threads)
bexaro_system_library(mmio bexaro::win32 winmm)
bexaro_system_library(window bexaro::win32 user32 gdi32)
bexaro_system_library(dsound bexaro::win32 dsound dxguid)
# The C runtime's own main calls the program's WinMain: make the linker look for it in the program's
# archives (the demo's is in bexaro::app).
bexaro_system_library(entry bexaro::window)
target_link_options(bexaro_entry INTERFACE -Wl,--undefined=WinMain)

bexaro_install_header_of(kernel kernel.h)
bexaro_install_header_of(mmio mmio.h)
bexaro_install_header_of(window window.h)
bexaro_install_header_of(dsound dsound.h)
bexaro_install_header_of(dsound output_latency.h)
