# Install rules: the library, its headers, a CMake package giving
# adpcm::adpcm, and a pkg-config file. The command installs its own files
# from tool/.
include(CMakePackageConfigHelpers)

set(ADPCM_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/adpcm"
    CACHE STRING "Where to install the CMake package files, relative to the prefix")
set(ADPCM_INSTALL_PKGCONFIGDIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig"
    CACHE STRING "Where to install adpcm.pc, relative to the prefix")

install(TARGETS adpcm EXPORT adpcm-targets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
        NAMELINK_COMPONENT development
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
    PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

install(EXPORT adpcm-targets
    NAMESPACE adpcm::
    DESTINATION ${ADPCM_INSTALL_CMAKEDIR}
    COMPONENT development)

configure_package_config_file(
    ${CMAKE_CURRENT_LIST_DIR}/adpcm-config.cmake.in
    ${PROJECT_BINARY_DIR}/adpcm-config.cmake
    INSTALL_DESTINATION ${ADPCM_INSTALL_CMAKEDIR}
    NO_SET_AND_CHECK_MACRO)
# Until 1.0 a minor release may change the interface, so only the same
# major and minor version is taken as compatible.
if(PROJECT_VERSION_MAJOR EQUAL 0)
    set(adpcm_compatibility SameMinorVersion)
else()
    set(adpcm_compatibility SameMajorVersion)
endif()
write_basic_package_version_file(
    ${PROJECT_BINARY_DIR}/adpcm-config-version.cmake
    COMPATIBILITY ${adpcm_compatibility})
install(FILES
    ${PROJECT_BINARY_DIR}/adpcm-config.cmake
    ${PROJECT_BINARY_DIR}/adpcm-config-version.cmake
    DESTINATION ${ADPCM_INSTALL_CMAKEDIR}
    COMPONENT development)

# adpcm.pc finds its prefix from its own place, so the same file is right
# for `cmake --install --prefix DIR`, for DESTDIR and for the package.
function(adpcm_pc_path out dir)
    if(IS_ABSOLUTE "${dir}")
        set(${out} "${dir}" PARENT_SCOPE)
    else()
        set(${out} "\${prefix}/${dir}" PARENT_SCOPE)
    endif()
endfunction()
if(IS_ABSOLUTE "${ADPCM_INSTALL_PKGCONFIGDIR}")
    set(ADPCM_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
    file(RELATIVE_PATH adpcm_pc_up "/${ADPCM_INSTALL_PKGCONFIGDIR}" "/")
    string(REGEX REPLACE "/$" "" adpcm_pc_up "${adpcm_pc_up}")
    set(ADPCM_PC_PREFIX "\${pcfiledir}/${adpcm_pc_up}")
endif()
adpcm_pc_path(ADPCM_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
adpcm_pc_path(ADPCM_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
# Users of a DLL need ADPCM_SHARED to import its functions.
get_target_property(adpcm_type adpcm TYPE)
if(adpcm_type STREQUAL "SHARED_LIBRARY")
    set(ADPCM_PC_CFLAGS " -DADPCM_SHARED")
else()
    set(ADPCM_PC_CFLAGS "")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/adpcm.pc.in ${PROJECT_BINARY_DIR}/adpcm.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/adpcm.pc
    DESTINATION ${ADPCM_INSTALL_PKGCONFIGDIR}
    COMPONENT development)
