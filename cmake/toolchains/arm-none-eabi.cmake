# Bare-metal Arm Cortex-M with Debian's gcc-arm-none-eabi and its newlib, with
# the flags firmware is built with: Thumb code for the core, each function
# and object in a section of its own so that the link keeps only what is
# called, no exceptions and no RTTI. ADPCM_CORTEX_M names the core:
#
#   cortex-m0   ARMv6-M: no hardware divide, no DSP instructions, no FPU
#   cortex-m4   ARMv7E-M with its single-precision FPU (hard-float ABI)
#   cortex-m7   ARMv7E-M with its double-precision FPU (hard-float ABI)
#
# MinSizeRel builds at -Os, Release at -O2 (CMake's own -O3 is not what
# firmware ships). The tests run under qemu-system-arm (tests/firmware).
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-none-eabi-gcc)
set(CMAKE_CXX_COMPILER arm-none-eabi-g++)
# No program links without a startup and linker script of its own, so the
# compiler checks build libraries.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ADPCM_CORTEX_M)

if(NOT ADPCM_CORTEX_M)
    set(ADPCM_CORTEX_M cortex-m4)
endif()
set(ADPCM_CORTEX_M ${ADPCM_CORTEX_M} CACHE STRING "The Cortex-M core: cortex-m0, cortex-m4 or cortex-m7")
if(ADPCM_CORTEX_M STREQUAL "cortex-m0")
    set(ADPCM_CORTEX_M_FLAGS "-mcpu=cortex-m0 -mthumb -mfloat-abi=soft")
elseif(ADPCM_CORTEX_M STREQUAL "cortex-m4")
    set(ADPCM_CORTEX_M_FLAGS "-mcpu=cortex-m4 -mthumb -mfloat-abi=hard -mfpu=fpv4-sp-d16")
elseif(ADPCM_CORTEX_M STREQUAL "cortex-m7")
    set(ADPCM_CORTEX_M_FLAGS "-mcpu=cortex-m7 -mthumb -mfloat-abi=hard -mfpu=fpv5-d16")
else()
    message(FATAL_ERROR "ADPCM_CORTEX_M: ${ADPCM_CORTEX_M} is not cortex-m0, cortex-m4 or cortex-m7")
endif()

set(CMAKE_C_FLAGS_INIT "${ADPCM_CORTEX_M_FLAGS} -ffunction-sections -fdata-sections")
set(CMAKE_CXX_FLAGS_INIT
    "${ADPCM_CORTEX_M_FLAGS} -ffunction-sections -fdata-sections -fno-exceptions -fno-rtti")
set(CMAKE_ASM_FLAGS_INIT "${ADPCM_CORTEX_M_FLAGS}")
# (As cache entries: CMake adds its own -O3 to a _RELEASE_INIT value.)
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Flags of Release builds")
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Flags of Release builds")
# No default startup code or libraries: the program brings its own startup,
# and links newlib's small C library (memcpy, memset) and libgcc by name;
# the link drops every section nothing reaches.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-nostdlib -Wl,--gc-sections")
set(CMAKE_C_STANDARD_LIBRARIES "-lc_nano -lgcc" CACHE STRING "Libraries of every C program")
set(CMAKE_CXX_STANDARD_LIBRARIES "-lc_nano -lgcc" CACHE STRING "Libraries of every C++ program")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
