# Runs the layer check on the small tree in tests/data/layers: it must fail and name each upward
# include of core/ and platform/ (quoted, angled, and climbing out through "../") and nothing else.
# Usage: cmake -DCHECK=<layercheck.cmake> -DTREE=<tests/data/layers> -P layercheck_test.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${TREE} -P ${CHECK}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(APPEND out "${err}")
if(result EQUAL 0)
    message(FATAL_ERROR "the check passed a tree with upward includes:\n${out}")
endif()
set(expected
    "core/uses_app.cpp: includes app/app.h"
    "core/uses_app.cpp: includes app/progress.h"
    "platform/qulb/climbs.cpp: includes jobs/queue.h")
foreach(line IN LISTS expected)
    string(FIND "${out}" "${line}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "missing \"${line}\" in:\n${out}")
    endif()
endforeach()
string(REGEX MATCHALL "[^\n]*: includes [^\n]*" reported "${out}")
list(LENGTH reported n)
list(LENGTH expected n_expected)
if(NOT n EQUAL n_expected)
    message(FATAL_ERROR "reported more than the upward includes:\n${out}")
endif()
