# Builds the Debian package of a build tree with CPack, checks its control
# fields and that it holds exactly the installed files, and unpacks it into
# WORK/root for the consumers to build against.
#   cmake -DCPACK=... -DDPKG_DEB=... -DDPKG=... -DCPACK_CONFIG=... -DWORK=...
#         -DNAME=... -DEXPECTED_VERSION=... -DEXPECTED_FILES=a|b|...
#         -DPACKAGE_FILES=a|b|... -DPACKAGING_PREFIX=/usr -DSHLIBDEPS=ON|OFF -DARCH=amd64
#         -DREADELF=... -P deb.cmake
# PACKAGE_FILES are the package's own files beside the installed ones: its
# copyright file and changelog.
cmake_minimum_required(VERSION 3.25)

if(NOT DPKG_DEB OR NOT DPKG)
    message("SKIPPED: dpkg-deb not found")
    return()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/helpers.cmake)

file(REMOVE_RECURSE "${WORK}")
capture(ignored ${CPACK} -G DEB --config "${CPACK_CONFIG}" -B "${WORK}")

# Labelled by the target's architecture (ARCH), which may not be the build
# host's.
set(arch "${ARCH}")
set(deb "${WORK}/${NAME}_${EXPECTED_VERSION}_${arch}.deb")
if(NOT EXISTS "${deb}")
    file(GLOB made "${WORK}/*.deb")
    message(FATAL_ERROR "no ${deb}; CPack made: ${made}")
endif()

# Control fields.
foreach(field Package Version Architecture)
    capture(value_${field} ${DPKG_DEB} --field "${deb}" ${field})
endforeach()
if(NOT value_Package STREQUAL NAME OR NOT value_Version STREQUAL EXPECTED_VERSION
        OR NOT value_Architecture STREQUAL arch)
    message(FATAL_ERROR "control says ${value_Package} ${value_Version} ${value_Architecture}, "
        "wanted ${NAME} ${EXPECTED_VERSION} ${arch}")
endif()
capture(description ${DPKG_DEB} --field "${deb}" Description)
if(NOT description MATCHES "^[^\n]*IMA ADPCM[^\n]*\n [^\n]+")
    message(FATAL_ERROR "no summary and long description:\n${description}")
endif()
if(SHLIBDEPS)
    # The command links the C and C++ runtimes.
    capture(depends ${DPKG_DEB} --field "${deb}" Depends)
    if(NOT depends MATCHES "libc6")
        message(FATAL_ERROR "Depends lacks libc6: ${depends}")
    endif()
endif()

# Exactly the installed files and the package's own: each expected one, and
# nothing else but directories and the per-configuration part of the CMake
# package.
capture(listing ${DPKG_DEB} --contents "${deb}")
string(REPLACE "\n" ";" listing "${listing}")
set(files "")
foreach(line IN LISTS listing)
    if(line MATCHES "^-[^ ]* .* \\.(/[^ ]+)$")
        list(APPEND files "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^l.* \\./[^ ]*/libadpcm\\.[^ ]* -> libadpcm\\.")
        # The soname links of a shared build.
    elseif(NOT line MATCHES "^d")
        message(FATAL_ERROR "not a plain file or directory: ${line}")
    endif()
endforeach()
string(REPLACE "|" ";" EXPECTED_FILES "${EXPECTED_FILES}")
# Manual pages are packaged compressed.
list(TRANSFORM EXPECTED_FILES REPLACE "^(.*/man/man[1-9]/.*\\.[1-9])$" "\\1.gz")
string(REPLACE "|" ";" PACKAGE_FILES "${PACKAGE_FILES}")
list(APPEND EXPECTED_FILES ${PACKAGE_FILES})
foreach(file IN LISTS EXPECTED_FILES)
    if(NOT "${PACKAGING_PREFIX}/${file}" IN_LIST files)
        message(SEND_ERROR "the package lacks ${PACKAGING_PREFIX}/${file}")
    endif()
endforeach()
foreach(file IN LISTS files)
    string(REPLACE "${PACKAGING_PREFIX}/" "" relative "${file}")
    if(NOT relative IN_LIST EXPECTED_FILES AND NOT relative MATCHES "/adpcm-targets-[a-z]+\\.cmake$")
        message(SEND_ERROR "the package holds an unexpected ${file}")
    endif()
endforeach()

capture(ignored ${DPKG_DEB} --extract "${deb}" "${WORK}/root")

# The label matches the machine the packaged command is built for.
set(machines "amd64=X86-64" "i386=Intel 80386" "arm64=AArch64" "s390x=IBM S/390")
foreach(pair IN LISTS machines)
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 label)
    list(GET pair 1 machine)
    if(READELF AND arch STREQUAL label)
        capture(elf ${READELF} -h "${WORK}/root${PACKAGING_PREFIX}/bin/${NAME}")
        if(NOT elf MATCHES "Machine: [^\n]*${machine}")
            message(FATAL_ERROR "a package labelled ${arch} holds a command for another machine:\n${elf}")
        endif()
    endif()
endforeach()
