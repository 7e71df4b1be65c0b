# 32-bit x86 Linux with Debian's g++-i686-linux-gnu. The test programs run on
# an x86-64 build host as they are, with the host's 32-bit loader and C and
# C++ runtimes (libc6-i386, lib32stdc++6).
set(ADPCM_CROSS_CPU i686)
include(${CMAKE_CURRENT_LIST_DIR}/debian-linux-cross.cmake)
