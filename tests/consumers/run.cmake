# Drives one consumer check; run as `cmake -DMODE=... -P run.cmake`.
#
#   install       install BUILD_DIR into PREFIX and check the files there
#   build_shared  build SOURCE_DIR with BUILD_SHARED_LIBS=ON and install it
#                 into PREFIX
#   pkgconfig     compile C_SOURCE, and the examples EXAMPLES (C and C++),
#                 with the compilers and the flags that pkg-config gives
#                 for PREFIX, and run them
#   project       configure, build and run the consumer project PROJECT_DIR,
#                 enabling LANGUAGES ("C|CXX" by default, "C" or "CXX")
#   copied        copy codec/ into WORK, compile it with README.md's recipe
#                 number RECIPE for a build that is not CMake (1 portable,
#                 2 AVX2), and build and run C_SOURCE with it
#   exports       check that LIBRARY exports the codec's operations only and has
#                 the soname SONAME
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/helpers.cmake)

# A tool the check needs is missing: the test's SKIP_REGULAR_EXPRESSION
# matches this line.
macro(skip why)
    message("SKIPPED: ${why}")
    return()
endmacro()

# The shared library is used from PREFIX without installing it system-wide.
function(run_program program)
    if(SHARED)
        run(${CMAKE_COMMAND} -E env "LD_LIBRARY_PATH=${PREFIX}/${LIBDIR}" ${program})
    else()
        run(${program})
    endif()
endfunction()

if(MODE STREQUAL "install")
    file(REMOVE_RECURSE "${PREFIX}")
    run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}" --config "${CONFIG}")
    string(REPLACE "|" ";" EXPECTED_FILES "${EXPECTED_FILES}")
    foreach(file IN LISTS EXPECTED_FILES)
        if(NOT EXISTS "${PREFIX}/${file}")
            message(FATAL_ERROR "not installed: ${PREFIX}/${file}")
        endif()
    endforeach()

elseif(MODE STREQUAL "build_shared")
    file(REMOVE_RECURSE "${WORK}" "${PREFIX}")
    run(${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${WORK}" -G "${GENERATOR}"
        "-DCMAKE_C_COMPILER=${C_COMPILER}" "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
        -DCMAKE_BUILD_TYPE=${CONFIG} -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
        -DBUILD_SHARED_LIBS=ON -DBUILD_TESTING=OFF)
    run(${CMAKE_COMMAND} --build "${WORK}" --config "${CONFIG}")
    run(${CMAKE_COMMAND} --install "${WORK}" --prefix "${PREFIX}" --config "${CONFIG}")

elseif(MODE STREQUAL "pkgconfig")
    if(NOT PKG_CONFIG)
        skip("pkg-config not found")
    endif()
    set(ENV{PKG_CONFIG_PATH} "${PREFIX}/${LIBDIR}/pkgconfig")
    # Only this prefix, never the system's own copy.
    set(ENV{PKG_CONFIG_LIBDIR} "${PREFIX}/${LIBDIR}/pkgconfig")
    capture(version ${PKG_CONFIG} --modversion adpcm)
    if(NOT version STREQUAL EXPECTED_VERSION)
        message(FATAL_ERROR "pkg-config says version ${version}, not ${EXPECTED_VERSION}")
    endif()
    if(SHARED)
        capture(flags ${PKG_CONFIG} --cflags --libs adpcm)
    else()
        capture(flags ${PKG_CONFIG} --static --cflags --libs adpcm)
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    file(MAKE_DIRECTORY "${WORK}")
    # A plain C compile and link, as a Makefile would do it: nothing of
    # CMake's, and no C++ runtime unless the .pc file asks for it.
    run(${C_COMPILER} -std=c99 -Wall -Wextra -Wpedantic -Werror
        "-DEXPECTED_VERSION=\"${EXPECTED_VERSION}\"" "${C_SOURCE}" ${flags}
        -o "${WORK}/c_program")
    run_program("${WORK}/c_program")
    # The examples as the README builds them: the source, the standard and
    # pkg-config's flags, nothing else.
    string(REPLACE "|" ";" EXAMPLES "${EXAMPLES}")
    foreach(example IN LISTS EXAMPLES)
        get_filename_component(name "${example}" NAME)
        if(example MATCHES "\\.c$")
            run(${C_COMPILER} -std=c99 -Wall -Wextra -Wpedantic -Werror "${example}" ${flags}
                -o "${WORK}/${name}.out")
        else()
            run(${CXX_COMPILER} -std=c++20 -Wall -Wextra -Wpedantic -Werror "${example}" ${flags}
                -o "${WORK}/${name}.out")
        endif()
        run_program("${WORK}/${name}.out")
    endforeach()

elseif(MODE STREQUAL "project")
    file(REMOVE_RECURSE "${WORK}")
    run(${CMAKE_COMMAND} -S "${PROJECT_DIR}" -B "${WORK}" -G "${GENERATOR}"
        "-DCMAKE_C_COMPILER=${C_COMPILER}" "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
        -DCMAKE_BUILD_TYPE=${CONFIG}
        "-DCMAKE_PREFIX_PATH=${PREFIX}" "-DADPCM_SOURCE_DIR=${SOURCE_DIR}"
        "-DADPCM_EXPECTED_VERSION=${EXPECTED_VERSION}"
        "-DADPCM_CONSUMER_LANGUAGES=${LANGUAGES}"
        # Only the prefix under test, never a copy installed on the machine.
        -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
    run(${CMAKE_COMMAND} --build "${WORK}" --config "${CONFIG}")
    if(NOT LANGUAGES)
        set(LANGUAGES "C|CXX")
    endif()
    string(REPLACE "|" ";" LANGUAGES "${LANGUAGES}")
    set(programs "")
    if("C" IN_LIST LANGUAGES)
        list(APPEND programs c_program round_trip_c streaming_search_c)
    endif()
    if("CXX" IN_LIST LANGUAGES)
        list(APPEND programs cxx_program round_trip_cxx)
    endif()
    foreach(program IN LISTS programs)
        file(GLOB_RECURSE found LIST_DIRECTORIES false
            "${WORK}/${program}" "${WORK}/${program}.exe")
        if(NOT found)
            message(FATAL_ERROR "${program} was not built in ${WORK}")
        endif()
        list(GET found 0 found)
        run_program("${found}")
    endforeach()

elseif(MODE STREQUAL "copied")
    # The README's recipe for a build that is not CMake, run as printed in a
    # bare copy of codec/, with this build's C++ compiler as its `c++`.
    file(REMOVE_RECURSE "${WORK}")
    file(COPY "${SOURCE_DIR}/codec" DESTINATION "${WORK}")
    readme_recipe(recipe "${SOURCE_DIR}/README.md" ${RECIPE})
    file(WRITE "${WORK}/recipe.sh" "${recipe}")
    file(MAKE_DIRECTORY "${WORK}/bin")
    file(CREATE_LINK "${CXX_COMPILER}" "${WORK}/bin/c++" SYMBOLIC)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env "PATH=${WORK}/bin:$ENV{PATH}"
        sh -e recipe.sh WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "README.md's recipe ${RECIPE} failed (${rc}):\n${recipe}")
    endif()
    file(GLOB objects "${WORK}/codec/*.o" "${WORK}/codec/*/*.o")
    if(RECIPE EQUAL 2 AND NM)
        # The AVX2 recipe builds that path, not only the portable one.
        capture(symbols ${NM} -C --defined-only "${WORK}/codec/x86/path.o")
        if(NOT symbols MATCHES "adpcm_kernels::avx2")
            message(FATAL_ERROR "README.md's recipe ${RECIPE} built no AVX2 path")
        endif()
    endif()
    run(${C_COMPILER} -std=c99 -Wall -Wextra -Wpedantic -Werror
        "-DEXPECTED_VERSION=\"${EXPECTED_VERSION}\"" -I "${WORK}/codec/include"
        -c "${C_SOURCE}" -o "${WORK}/c_program.o")
    run(${CXX_COMPILER} "${WORK}/c_program.o" ${objects} -o "${WORK}/c_program")
    run("${WORK}/c_program")

elseif(MODE STREQUAL "exports")
    if(NOT NM OR NOT OBJDUMP)
        skip("nm or objdump not found")
    endif()
    capture(symbols ${NM} -D --defined-only "${LIBRARY}")
    string(REPLACE "\n" ";" symbols "${symbols}")
    set(exported "")
    foreach(line IN LISTS symbols)
        # "ADDRESS TYPE NAME"; upper-case types are global.
        if(line MATCHES "^[0-9a-fA-F]* *[A-Z] ([^ ]+)$")
            list(APPEND exported "${CMAKE_MATCH_1}")
        endif()
    endforeach()
    list(SORT exported)
    set(wanted adpcm_block_fault adpcm_block_frames adpcm_block_memory_size adpcm_block_samples
        adpcm_decode_block adpcm_decode_block_for adpcm_decode_blocks adpcm_decode_blocks_for
        adpcm_decode_mono adpcm_decode_mono_for adpcm_decode_sample adpcm_decode_stereo
        adpcm_decode_stereo_for adpcm_encode_block adpcm_encode_block_for adpcm_encode_block_in
        adpcm_encode_block_in_for adpcm_encode_mono adpcm_encode_mono_for adpcm_encode_mono_search
        adpcm_encode_sample adpcm_encode_search_for adpcm_encode_stereo adpcm_encode_stereo_for
        adpcm_encode_stereo_search adpcm_search_encode adpcm_search_finish adpcm_search_init
        adpcm_search_init_for adpcm_search_size)
    if(NOT exported STREQUAL wanted)
        message(FATAL_ERROR "exported: ${exported}\nwanted: ${wanted}")
    endif()
    capture(headers ${OBJDUMP} -p "${LIBRARY}")
    if(NOT headers MATCHES "SONAME +([^\n]+)")
        message(FATAL_ERROR "${LIBRARY} has no soname")
    endif()
    if(NOT CMAKE_MATCH_1 STREQUAL SONAME)
        message(FATAL_ERROR "soname ${CMAKE_MATCH_1}, wanted ${SONAME}")
    endif()

else()
    message(FATAL_ERROR "unknown MODE '${MODE}'")
endif()
