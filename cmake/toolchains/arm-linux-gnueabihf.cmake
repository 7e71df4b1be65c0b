# 32-bit ARM Linux (ARMv7-A, hard-float ABI) with Debian's
# g++-arm-linux-gnueabihf. The test programs run under qemu-user through
# binfmt_misc, with QEMU_LD_PREFIX=/usr/arm-linux-gnueabihf for the target's
# loader.
set(ADPCM_CROSS_CPU arm)
set(ADPCM_CROSS_TRIPLET arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/debian-linux-cross.cmake)
