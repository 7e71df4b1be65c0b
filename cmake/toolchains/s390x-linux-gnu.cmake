# 64-bit big-endian s390x Linux with Debian's g++-s390x-linux-gnu. The test
# programs run under qemu-user through binfmt_misc, with
# QEMU_LD_PREFIX=/usr/s390x-linux-gnu for the target's loader.
set(ADPCM_CROSS_CPU s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-linux-cross.cmake)
