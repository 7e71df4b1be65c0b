# 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu. The test programs run
# under qemu-user through binfmt_misc, with
# QEMU_LD_PREFIX=/usr/aarch64-linux-gnu for the target's loader.
set(ADPCM_CROSS_CPU aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-linux-cross.cmake)
