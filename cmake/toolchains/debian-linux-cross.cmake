# What the Linux cross toolchain files share: Debian's cross compiler for
# ADPCM_CROSS_CPU (g++-<triplet>, the triplet <cpu>-linux-gnu unless the
# file sets ADPCM_CROSS_TRIPLET), whose target root is /usr/<triplet>. Each
# file sets ADPCM_CROSS_CPU and includes this one.
if(NOT ADPCM_CROSS_TRIPLET)
    set(ADPCM_CROSS_TRIPLET ${ADPCM_CROSS_CPU}-linux-gnu)
endif()
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${ADPCM_CROSS_CPU})
set(CMAKE_C_COMPILER ${ADPCM_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${ADPCM_CROSS_TRIPLET}-g++)
# Libraries and packages of the target only, from its Debian root and any
# roots given with -DCMAKE_FIND_ROOT_PATH (a GoogleTest built for it).
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${ADPCM_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
