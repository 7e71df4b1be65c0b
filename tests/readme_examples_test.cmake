# The README's C and C++ examples are the files under examples/, which the
# consumer tests build and run: each file is shown in README.md, byte for
# byte, in the fenced block that follows the link to it, and the README has
# no other C or C++ block.
#   cmake -DREADME=.../README.md -DSOURCE_DIR=... -P readme_examples_test.cmake
cmake_minimum_required(VERSION 3.25)

file(READ "${README}" readme)
file(GLOB examples RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/examples/*.c" "${SOURCE_DIR}/examples/*.cpp")
if(NOT examples)
    message(FATAL_ERROR "no examples in ${SOURCE_DIR}/examples")
endif()

set(fence "```")
foreach(example IN LISTS examples)
    file(READ "${SOURCE_DIR}/${example}" wanted)
    string(FIND "${readme}" "](${example})" link)
    if(link EQUAL -1)
        message(SEND_ERROR "README.md has no link to ${example} before its code")
        continue()
    endif()
    # The block after the link: from the line after its opening fence to
    # its closing fence, the last newline included.
    string(SUBSTRING "${readme}" ${link} -1 rest)
    string(FIND "${rest}" "\n${fence}" open)
    if(open EQUAL -1)
        message(SEND_ERROR "README.md has no code block after its link to ${example}")
        continue()
    endif()
    math(EXPR open "${open} + 1")
    string(SUBSTRING "${rest}" ${open} -1 rest)
    string(FIND "${rest}" "\n" line_end)
    math(EXPR line_end "${line_end} + 1")
    string(SUBSTRING "${rest}" ${line_end} -1 rest)
    string(FIND "${rest}" "\n${fence}\n" close)
    if(close EQUAL -1)
        message(SEND_ERROR "README.md's block for ${example} is not closed")
        continue()
    endif()
    math(EXPR close "${close} + 1")
    string(SUBSTRING "${rest}" 0 ${close} shown)
    if(NOT shown STREQUAL wanted)
        message(SEND_ERROR "README.md's block for ${example} differs from the file: "
            "copy ${example} into it whole")
    endif()
endforeach()

string(REGEX MATCHALL "\n${fence}(c|cpp|c\\+\\+)\n" blocks "${readme}")
list(LENGTH blocks block_count)
list(LENGTH examples example_count)
if(NOT block_count EQUAL example_count)
    message(SEND_ERROR "README.md has ${block_count} C and C++ blocks for ${example_count} "
        "examples: every C or C++ block is a whole file under examples/")
endif()
