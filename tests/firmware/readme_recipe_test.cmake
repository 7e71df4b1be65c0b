# The README's recipe for a firmware build, run as printed: the shell block
# of its section "On a microcontroller" compiles a copy of codec/ in WORK;
# the firmware example links with those objects, the test firmware's
# startup code and linker script (in LINK_DIR, with the board's memory.ld)
# and --gc-sections, and must play through under QEMU (a list: the command
# before the image).
#   cmake -DREADME=... -DSOURCE_DIR=... -DWORK=... -DCC=... "-DCORE_FLAGS=..."
#         -DLINK_DIR=... "-DQEMU=..." -P readme_recipe_test.cmake
cmake_minimum_required(VERSION 3.25)

file(READ "${README}" text)
string(FIND "${text}" "\n### On a microcontroller\n" start)
if(start EQUAL -1)
    message(FATAL_ERROR "${README} has no section \"On a microcontroller\"")
endif()
string(SUBSTRING "${text}" ${start} -1 text)
set(fence "```")
string(FIND "${text}" "\n${fence}sh\n" open)
if(open EQUAL -1)
    message(FATAL_ERROR "${README}'s section \"On a microcontroller\" has no sh block")
endif()
math(EXPR open "${open} + 7")
string(SUBSTRING "${text}" ${open} -1 text)
string(FIND "${text}" "\n${fence}\n" close)
math(EXPR close "${close} + 1")
string(SUBSTRING "${text}" 0 ${close} recipe)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(COPY "${SOURCE_DIR}/codec" DESTINATION "${WORK}")
file(WRITE "${WORK}/recipe.sh" "set -e\n${recipe}")
execute_process(COMMAND sh recipe.sh WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the README's recipe failed (${status}):\n${recipe}")
endif()

file(GLOB objects "${WORK}/codec/*.o" "${WORK}/codec/*/*.o")
separate_arguments(flags UNIX_COMMAND "${CORE_FLAGS}")
execute_process(
    COMMAND ${CC} ${flags} -Os -ffunction-sections -fdata-sections -I${WORK}/codec/include
        -I${SOURCE_DIR}/tests/firmware ${SOURCE_DIR}/examples/firmware_player.c
        ${SOURCE_DIR}/tests/firmware/startup.c ${SOURCE_DIR}/tests/firmware/semihosting.c
        ${objects} -nostdlib -Wl,--gc-sections -L${LINK_DIR}
        -T${SOURCE_DIR}/tests/firmware/firmware.ld -lc_nano -lgcc -o ${WORK}/player.elf
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the example does not link with the recipe's objects")
endif()
execute_process(COMMAND ${QEMU} ${WORK}/player.elf RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the example built by the recipe did not play through (${status})")
endif()
message(STATUS "the README's firmware recipe builds the example, which plays through")
