# Running commands from the consumer scripts: any failure stops the test
# with the command and what it printed.

# Runs the command; fails the test unless it exits 0.
function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        list(JOIN ARGN " " shown)
        message(FATAL_ERROR "failed (${rc}): ${shown}")
    endif()
endfunction()

# Runs the command and sets out to its standard output, trailing whitespace
# removed; fails the test unless it exits 0.
function(capture out)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE text
        ERROR_VARIABLE err OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT rc EQUAL 0)
        list(JOIN ARGN " " shown)
        message(FATAL_ERROR "failed (${rc}): ${shown}\n${text}\n${err}")
    endif()
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Sets out to the shell block number n (from 1) of the README's section
# "Any other build", as printed; fails the test if there is none.
function(readme_recipe out readme n)
    file(READ "${readme}" text)
    string(FIND "${text}" "\n### Any other build\n" start)
    if(start EQUAL -1)
        message(FATAL_ERROR "${readme} has no section \"Any other build\"")
    endif()
    math(EXPR start "${start} + 1")
    string(SUBSTRING "${text}" ${start} -1 text)
    # The section ends at the next heading.
    string(FIND "${text}" "\n##" end)
    string(SUBSTRING "${text}" 0 ${end} text)
    set(fence "```")
    foreach(i RANGE 1 ${n})
        string(FIND "${text}" "\n${fence}sh\n" open)
        if(open EQUAL -1)
            message(FATAL_ERROR "${readme}'s section \"Any other build\" has no sh block ${i}")
        endif()
        math(EXPR open "${open} + 7")
        string(SUBSTRING "${text}" ${open} -1 text)
        string(FIND "${text}" "\n${fence}\n" close)
        if(close EQUAL -1)
            message(FATAL_ERROR "${readme}: sh block ${i} of \"Any other build\" is not closed")
        endif()
        math(EXPR close "${close} + 1")
        string(SUBSTRING "${text}" 0 ${close} block)
        string(SUBSTRING "${text}" ${close} -1 text)
    endforeach()
    set(${out} "${block}" PARENT_SCOPE)
endfunction()
