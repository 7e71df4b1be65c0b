# The consumer programs of the languages the project enabled
# (adpcm_languages, from languages.cmake), built with strict warnings so
# that the headers are proved clean in a user's build too.
set(programs "")
if("C" IN_LIST adpcm_languages)
    add_executable(c_program ${CMAKE_CURRENT_LIST_DIR}/c_program.c)
    set_target_properties(c_program PROPERTIES
        C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
    list(APPEND programs c_program)
endif()
if("CXX" IN_LIST adpcm_languages)
    add_executable(cxx_program ${CMAKE_CURRENT_LIST_DIR}/cxx_program.cpp)
    set_target_properties(cxx_program PROPERTIES
        CXX_STANDARD 20 CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF)
    list(APPEND programs cxx_program)
endif()
foreach(program IN LISTS programs)
    target_link_libraries(${program} PRIVATE adpcm::adpcm)
    target_compile_definitions(${program} PRIVATE EXPECTED_VERSION="${ADPCM_EXPECTED_VERSION}")
    target_compile_options(${program} PRIVATE
        $<$<COMPILE_LANG_AND_ID:C,GNU,Clang>:-Wall -Wextra -Wpedantic -Werror>
        $<$<COMPILE_LANG_AND_ID:CXX,GNU,Clang>:-Wall -Wextra -Wpedantic -Werror>)
endforeach()
