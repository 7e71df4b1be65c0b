# The manual page against the command it documents: it renders without a
# warning, its version is the one --version prints, its synopsis is the
# usage line, the options it lists are the ones the command takes and
# --help shows, and every console line the command's sources can print is
# described in it.
#   cmake -DMAN=... -DTOOL=... -DTOOL_SOURCE_DIR=... -DGROFF=... -P man_page_test.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT GROFF)
    message("SKIPPED: groff not found")
    return()
endif()

function(run_tool out_var status_var)
    execute_process(COMMAND ${TOOL} ${ARGN} RESULT_VARIABLE status
        OUTPUT_VARIABLE out ERROR_VARIABLE err)
    set(${out_var} "${out}${err}" PARENT_SCOPE)
    set(${status_var} "${status}" PARENT_SCOPE)
endfunction()

# Runs of white space become one space, so line filling does not matter.
function(squeeze out text)
    string(REGEX REPLACE "[ \t\r\n]+" " " text "${text}")
    string(STRIP "${text}" text)
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(expect_in haystack needle where)
    string(FIND "${haystack}" "${needle}" at)
    if(at EQUAL -1)
        message(SEND_ERROR "the manual page's ${where} lacks \"${needle}\"")
    endif()
endfunction()

# 1. The page is clean roff.
execute_process(COMMAND ${GROFF} -man -ww -z "${MAN}" ERROR_VARIABLE warnings RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT warnings STREQUAL "")
    message(SEND_ERROR "groff warns about ${MAN}:\n${warnings}")
endif()

# Plain text, one long line per paragraph, no hyphenation.
execute_process(COMMAND ${GROFF} -man -Tascii -rLL=400n -rHY=0 -P-c -P-b -P-u "${MAN}"
    OUTPUT_VARIABLE page RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "groff cannot render ${MAN}")
endif()
# Cut the page at its section headings (upper-case words at the margin).
string(REGEX MATCHALL "\n[A-Z][A-Z ]+\n" headings "\n${page}")
set(sections "")
foreach(heading IN LISTS headings)
    string(STRIP "${heading}" name)
    list(APPEND sections "${name}")
endforeach()
foreach(name IN ITEMS SYNOPSIS OPTIONS OUTPUT)
    if(NOT name IN_LIST sections)
        message(FATAL_ERROR "the manual page has no ${name} section")
    endif()
    string(REGEX MATCH "\n${name}\n(.*)" rest "\n${page}")
    string(REGEX REPLACE "\n[A-Z][A-Z ]+\n.*" "" body "${CMAKE_MATCH_1}")
    squeeze(section_${name} "${body}")
endforeach()
squeeze(whole "${page}")

# 2. One version.
run_tool(version status --version)
string(STRIP "${version}" version)
if(NOT status EQUAL 0 OR NOT version MATCHES "^adpcm-roundtrip [0-9]+\\.[0-9]+\\.[0-9]+$")
    message(FATAL_ERROR "--version printed \"${version}\" (status ${status})")
endif()
expect_in("${whole}" "${version}" "title")
expect_in("${section_OPTIONS}" "${version}" "OPTIONS section")

# 3. The synopsis holds the usage line, the one --help and a wrong call
# print: its first form without the optional parts.
run_tool(help status --help)
if(NOT status EQUAL 0 OR NOT help MATCHES "^usage: ([^\n]+)\n")
    message(FATAL_ERROR "--help does not start with a usage line:\n${help}")
endif()
set(usage "${CMAKE_MATCH_1}")
string(REGEX REPLACE "\\[[^]]*\\] " "" synopsis_required "${section_SYNOPSIS}")
expect_in("${synopsis_required}" "${usage}" "SYNOPSIS section")
expect_in("${section_OUTPUT}" "usage: ${usage}" "OUTPUT section")
run_tool(wrong status only-one-argument)
if(NOT wrong STREQUAL "usage: ${usage} (see adpcm-roundtrip --help)\n")
    message(SEND_ERROR "a wrong call printed \"${wrong}\", not the usage line")
endif()

# 4. The options: each one --help shows is in the page, and each one the
# page's synopsis names is one the command knows.
string(REGEX MATCHALL "\n +-[-a-z, ]+" help_option_lines "${help}")
foreach(line IN LISTS help_option_lines)
    string(REGEX MATCHALL "--?[a-z]+" options "${line}")
    foreach(option IN LISTS options)
        expect_in("${section_OPTIONS}" "${option}" "OPTIONS section")
    endforeach()
endforeach()
string(REPLACE " " ";" words "${section_SYNOPSIS}")
set(synopsis_options "")
foreach(word IN LISTS words)
    if(word MATCHES "^\\[?(--?[a-z][a-z-]*)(=[A-Z]+)?\\]?$")
        list(APPEND synopsis_options "${CMAKE_MATCH_1}")
    endif()
endforeach()
if(NOT synopsis_options)
    message(SEND_ERROR "the SYNOPSIS section names no option")
endif()
# Given alone, an option either runs or is refused as used wrongly, never
# as unknown.
run_tool(unknown status --no-such-option a b c)
if(NOT unknown MATCHES "unknown option")
    message(FATAL_ERROR "an unknown option is not called one: \"${unknown}\"")
endif()
foreach(option IN LISTS synopsis_options)
    run_tool(alone status ${option})
    if(NOT (status EQUAL 0 OR status EQUAL 2) OR alone MATCHES "unknown option")
        message(SEND_ERROR "the synopsis names ${option}, which the command does not know")
    endif()
endforeach()

# 5. Every console line in the command's sources is described.
file(GLOB sources "${TOOL_SOURCE_DIR}/*.cpp")
set(lines "")
foreach(source IN LISTS sources)
    file(READ "${source}" text)
    # Progress lines, printed as they stand.
    string(REGEX MATCHALL "progress\\(\"[^\"]+\"\\)" found "${text}")
    foreach(call IN LISTS found)
        string(REGEX REPLACE "^progress\\(\"(.*)\"\\)$" "\\1" line "${call}")
        list(APPEND lines "${line}")
    endforeach()
    # Failure lines: about(path, "what") and formats "%s: what %s\n", shown
    # in the page with PATH for the first %s.
    string(REGEX MATCHALL "about\\(path, \"[^\"]+\"\\)" found "${text}")
    foreach(call IN LISTS found)
        string(REGEX REPLACE "^about\\(path, \"(.*)\"\\)$" "PATH: \\1" line "${call}")
        list(APPEND lines "${line}")
    endforeach()
    string(REGEX MATCHALL "\"%s: [^\"%]+%s\\\\n\"" found "${text}")
    foreach(format IN LISTS found)
        string(REGEX REPLACE "^\"%s: ([^%]+) %s\\\\n\"$" "PATH: \\1" line "${format}")
        list(APPEND lines "${line}")
    endforeach()
endforeach()
list(LENGTH lines count)
if(count LESS 5)
    message(FATAL_ERROR "found only ${count} console lines in ${TOOL_SOURCE_DIR}: ${lines}")
endif()
foreach(line IN LISTS lines)
    expect_in("${section_OUTPUT}" "${line}" "OUTPUT section")
endforeach()
