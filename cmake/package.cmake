# A Debian package of everything `cmake --install` puts in place:
#   cpack -G DEB --config <build>/CPackConfig.cmake
# Whoever builds a package names themselves; the default is an address that
# cannot be mistaken for a real one.
set(ADPCM_PACKAGE_MAINTAINER "adpcm-roundtrip maintainers <maintainer@example.invalid>"
    CACHE STRING "Maintainer field of the Debian package: Name <address>")

set(CPACK_PACKAGE_NAME "adpcm-roundtrip")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${ADPCM_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "IMA ADPCM round-trip command and codec library")
# Lines of the long description as they will stand in the package.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "adpcm-roundtrip encodes the 16-bit mono PCM of a WAVE file into a raw"
    "IMA ADPCM code stream and decodes that stream into a new WAVE file: the"
    "codec's exact reconstruction of the input, sample for sample."
    "."
    "The codec is also a small C and C++ library, libadpcm, with the headers"
    "adpcm.h and adpcm.hpp, a CMake package (adpcm::adpcm) and a pkg-config"
    "module (adpcm).")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
# The copyright file and the changelog (dated by SOURCE_DATE_EPOCH when it
# is set, so that a rebuild is the same package).
string(TIMESTAMP adpcm_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian_changelog.in
    ${PROJECT_BINARY_DIR}/debian_changelog @ONLY)
set(CPACK_ADPCM_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_ADPCM_CHANGELOG "${PROJECT_BINARY_DIR}/debian_changelog")
set(CPACK_PRE_BUILD_SCRIPTS
    ${CMAKE_CURRENT_LIST_DIR}/compress_man_pages.cmake
    ${CMAKE_CURRENT_LIST_DIR}/debian_docs.cmake)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "sound")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# The architecture is the target's, which a cross or 32-bit build does not
# share with the build host.
include(${CMAKE_CURRENT_LIST_DIR}/debian_architecture.cmake)
adpcm_debian_architecture(CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
# Depends is worked out from the binaries by dpkg-shlibdeps, which knows the
# libraries of the host's own architecture only: for another target the
# package is made without Depends, and the build says so.
find_program(ADPCM_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(ADPCM_DPKG dpkg)
set(adpcm_host_architecture "")
if(ADPCM_DPKG)
    execute_process(COMMAND ${ADPCM_DPKG} --print-architecture
        OUTPUT_VARIABLE adpcm_host_architecture OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
if(ADPCM_DPKG_SHLIBDEPS AND CPACK_DEBIAN_PACKAGE_ARCHITECTURE STREQUAL adpcm_host_architecture)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
    set(ADPCM_DPKG_SHLIBDEPS "")
    message(STATUS "Debian package for ${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}: no Depends "
        "(dpkg-shlibdeps can only compute them for ${adpcm_host_architecture} packages)")
endif()
# A shared build gets a shlibs file and the ldconfig trigger.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)

include(CPack)
