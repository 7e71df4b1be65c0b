# The units compiled for AVX2 (codec/x86/*.cpp) must not lend the rest of the library any code:
# a function it defines with external linkage (an inline function of a
# shared header, say) is one the linker may pick for the portable path too,
# which would then run AVX2 instructions on a CPU without them. So the
# codec's own headers give that unit no global or weak function at all, and
# of the standard library's and the compiler's, which cannot be kept out,
# none may hold a VEX-encoded instruction.
#   cmake -DNM=... -DOBJDUMP=... "-DOBJECTS=a.o;b.o" -P simd_linkage_test.cmake
cmake_minimum_required(VERSION 3.25)

list(FILTER OBJECTS INCLUDE REGEX "/x86/[^/]*\\.cpp\\.(o|obj)$")
if(NOT OBJECTS)
    message(FATAL_ERROR "no object of codec/x86/path.cpp")
endif()
foreach(object IN LISTS OBJECTS)
    execute_process(COMMAND ${NM} -C --defined-only ${object}
        OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
    execute_process(COMMAND ${OBJDUMP} -d -C --no-show-raw-insn ${object}
        OUTPUT_VARIABLE code RESULT_VARIABLE rc2)
    if(NOT rc EQUAL 0 OR NOT rc2 EQUAL 0)
        message(FATAL_ERROR "cannot read ${object}")
    endif()
    string(REGEX MATCHALL "[^\n]+" symbols "${symbols}")
    set(shared "")
    set(offending "")
    foreach(line IN LISTS symbols)
        if(line MATCHES "^[0-9a-fA-F]* *[TW] (.+)$")
            set(name "${CMAKE_MATCH_1}")
            # The implementation's own: the standard library and helpers the
            # compiler makes (names that start with two underscores).
            if(name MATCHES "^(std::|__)")
                list(APPEND shared "${name}")
            else()
                list(APPEND offending "${name} (external linkage)")
            endif()
        endif()
    endforeach()
    # objdump prints each function as "<name>:" and then its instructions.
    string(REGEX MATCHALL "[^\n]+" lines "${code}")
    set(function "")
    foreach(line IN LISTS lines)
        if(line MATCHES "^[0-9a-fA-F]+ <(.+)>:$")
            set(function "${CMAKE_MATCH_1}")
        elseif(line MATCHES "^ *[0-9a-fA-F]+:\t+v[a-z]" AND function IN_LIST shared)
            list(APPEND offending "${function} (AVX2 code)")
            set(function "")
        endif()
    endforeach()
    if(offending)
        list(JOIN offending "\n  " offending)
        message(FATAL_ERROR "${object} lends AVX2 code to the whole library:\n  ${offending}")
    endif()
    list(LENGTH shared count)
    message("${object}: no function of its own with external linkage; "
        "none of the ${count} of the implementation holds AVX2 code")
endforeach()
