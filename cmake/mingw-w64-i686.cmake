# Cross-builds the 32-bit Windows library, its example and its tests with
# Debian's MinGW-w64 toolchain (package g++-mingw-w64-i686):
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
# The tests then run under Wine, which CTest starts for every Windows program.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(HOVRA_MINGW_PREFIX i686-w64-mingw32)
# The posix thread model gives the C++ runtime std::mutex and std::thread (which
# GoogleTest needs); every target links its runtime statically, so no
# threading DLL has to lie beside the programs.
find_program(CMAKE_C_COMPILER NAMES ${HOVRA_MINGW_PREFIX}-gcc-posix ${HOVRA_MINGW_PREFIX}-gcc
             REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${HOVRA_MINGW_PREFIX}-g++-posix ${HOVRA_MINGW_PREFIX}-g++
             REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${HOVRA_MINGW_PREFIX}-windres)
find_program(HOVRA_OBJDUMP NAMES ${HOVRA_MINGW_PREFIX}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${HOVRA_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(HOVRA_WINE NAMES wine)
if(HOVRA_WINE)
  # Wine's own diagnostics would mix with the programs' output.
  set(CMAKE_CROSSCOMPILING_EMULATOR env WINEDEBUG=-all ${HOVRA_WINE})
endif()
