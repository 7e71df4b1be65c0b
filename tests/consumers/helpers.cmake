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
