# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (the POSIX thread model, for
# std::thread), and runs what it builds under Wine: tests and build-time tools go through
# windows/wine-run.sh, which keeps its own Wine prefix inside the build folder.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ORVEL_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${ORVEL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORVEL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ORVEL_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ORVEL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/windows/wine-run.sh)

# Only system DLLs at run time: the C++ runtime, libgcc and winpthread go into each executable.
# No link time in a program's header (its time stamp, and the checksum that follows from it), so
# that two builds of one commit give the same bytes wherever and whenever they are made.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--no-insert-timestamp")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-Wl,--no-insert-timestamp")
# Nor the folders it was built in: source and build paths (in __FILE__, say) are written relative.
get_filename_component(ORVEL_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
# (Of two maps that match, GCC takes the later: the build folder may lie inside the sources.)
set(CMAKE_C_FLAGS_INIT
    "-ffile-prefix-map=${ORVEL_SOURCE_ROOT}/= -ffile-prefix-map=${CMAKE_BINARY_DIR}/=build/")
set(CMAKE_CXX_FLAGS_INIT ${CMAKE_C_FLAGS_INIT})

# -O2 as natively: GCC 12 at -O3 reports a false overlap inside std::string (-Wrestrict).
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "")
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "")
