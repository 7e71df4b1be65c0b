# Run by CPack on its staging tree before it builds the Debian package: the
# package's copyright file (the licence) and its changelog, gzipped as
# Debian ships them, under /usr/share/doc/PACKAGE.
find_program(gzip_program gzip REQUIRED)
set(doc "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share/doc/${CPACK_PACKAGE_NAME}")
file(MAKE_DIRECTORY "${doc}")
configure_file("${CPACK_ADPCM_LICENSE}" "${doc}/copyright" COPYONLY)
configure_file("${CPACK_ADPCM_CHANGELOG}" "${doc}/changelog" COPYONLY)
execute_process(COMMAND ${gzip_program} -9nf "${doc}/changelog" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${doc}/changelog")
endif()
