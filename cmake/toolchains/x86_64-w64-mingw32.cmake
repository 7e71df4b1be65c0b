# x86-64 Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64), POSIX
# threads model. Every program links the C and C++ runtimes statically, so
# it runs without their DLLs; the tests run under wine (Debian's wine).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
# Libraries and packages of the target only, from its Debian root and any
# roots given with -DCMAKE_FIND_ROOT_PATH (a GoogleTest built for it).
list(APPEND CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
find_program(ADPCM_WINE NAMES wine wine64)
if(ADPCM_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${ADPCM_WINE})
endif()
