# Fails when the linked image IMAGE holds any part of the C++ runtime: the
# exception and unwinding support, operator new and delete, static
# initialisation guards, RTTI. nm lists every symbol the link kept.
execute_process(COMMAND ${NM} -C --defined-only ${IMAGE} OUTPUT_VARIABLE symbols
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${IMAGE}")
endif()
execute_process(COMMAND ${NM} --undefined-only ${IMAGE} OUTPUT_VARIABLE undefined)
string(APPEND symbols "${undefined}")
set(forbidden
    "__cxa_" "__gxx_personality" "_Unwind_" "__aeabi_unwind_cpp_pr" "__gnu_unwind"
    "operator new" "operator delete" "__cxa_guard" "typeinfo for" "vtable for" "std::terminate")
set(found "")
foreach(name IN LISTS forbidden)
    string(FIND "${symbols}" "${name}" at)
    if(NOT at EQUAL -1)
        string(REGEX MATCHALL "[^\n]*${name}[^\n]*" lines "${symbols}")
        list(APPEND found ${lines})
    endif()
endforeach()
if(found)
    list(JOIN found "\n" found)
    message(FATAL_ERROR "${IMAGE} links the C++ runtime:\n${found}")
endif()
message(STATUS "${IMAGE}: no C++ runtime symbols")
