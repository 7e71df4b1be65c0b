# The consumer programs of the languages the project enabled
# (adpcm_languages, from languages.cmake): the checks beside this file and
# the README's examples (examples/ of the tree at ADPCM_SOURCE_DIR), built
# with strict warnings so that the headers are proved clean in a user's
# build too.
set(programs "")
if("C" IN_LIST adpcm_languages)
    add_executable(c_program ${CMAKE_CURRENT_LIST_DIR}/c_program.c)
    add_executable(round_trip_c ${ADPCM_SOURCE_DIR}/examples/round_trip.c)
    add_executable(streaming_search_c ${ADPCM_SOURCE_DIR}/examples/streaming_search.c)
    set_target_properties(c_program round_trip_c streaming_search_c PROPERTIES
        C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
    list(APPEND programs c_program round_trip_c streaming_search_c)
endif()
if("CXX" IN_LIST adpcm_languages)
    add_executable(cxx_program ${CMAKE_CURRENT_LIST_DIR}/cxx_program.cpp)
    add_executable(round_trip_cxx ${ADPCM_SOURCE_DIR}/examples/round_trip.cpp)
    set_target_properties(cxx_program round_trip_cxx PROPERTIES
        CXX_STANDARD 20 CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF)
    list(APPEND programs cxx_program round_trip_cxx)
endif()
foreach(program IN LISTS programs)
    target_link_libraries(${program} PRIVATE adpcm::adpcm)
    target_compile_definitions(${program} PRIVATE EXPECTED_VERSION="${ADPCM_EXPECTED_VERSION}")
    target_compile_options(${program} PRIVATE
        $<$<COMPILE_LANG_AND_ID:C,GNU,Clang>:-Wall -Wextra -Wpedantic -Werror>
        $<$<COMPILE_LANG_AND_ID:CXX,GNU,Clang>:-Wall -Wextra -Wpedantic -Werror>)
endforeach()
