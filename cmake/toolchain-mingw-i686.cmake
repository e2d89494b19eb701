# Cross build of the 32-bit Windows DLL with mingw-w64 (Debian g++-mingw-w64-i686).
# Tests run under wine through the cross-compiling emulator.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(_mingw i686-w64-mingw32)
# The posix thread model gives std::thread and std::mutex to the tests.
set(CMAKE_C_COMPILER   ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER  ${_mingw}-windres)
set(CMAKE_AR           ${_mingw}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB       ${_mingw}-ranlib CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest starts every Windows test program through wine, quietly, in a prefix
# of the build's own (created by the first start, about 10 s).
find_program(KVT_WINE wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR
  ${CMAKE_COMMAND} -E env WINEDEBUG=-all WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix
  WINEDLLOVERRIDES=mscoree,mshtml= ${KVT_WINE})

# Callers of the DLL, and Windows itself, keep only 4-byte stack alignment;
# every function that keeps a vector on the stack aligns its own frame. An
# option of the build (not a cached flag), so an existing build folder gets it too.
add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-mincoming-stack-boundary=2>)

# Every Windows program (tests, host programs) carries its runtimes, so that
# it starts under wine and on a bare Windows without mingw's DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
