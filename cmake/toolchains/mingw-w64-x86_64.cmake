# Cross build for 64-bit Windows with MinGW-w64 from Linux (Debian's g++-mingw-w64-x86-64-posix).
# The posix thread model gives std::thread and std::mutex; the programs link the C and C++ runtimes
# statically (see the top-level CMakeLists.txt), so they need only the system's DLLs. What runs at
# build or test time (make_sounds, the tests) runs through Wine, with scripts/wine-run.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(BEXARO_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${BEXARO_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${BEXARO_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${BEXARO_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${BEXARO_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Packages also from the prefixes the build names (CMAKE_PREFIX_PATH), such as an unpacked bexaro.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# One Wine prefix per build folder, made by the first program that runs in it and reused after.
get_filename_component(_bexaro_source_dir "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${_bexaro_source_dir}/scripts/wine-run" CACHE FILEPATH
    "Runs the Windows programs of the build (make_sounds, the tests) under Wine")
