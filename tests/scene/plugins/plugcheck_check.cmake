# Runs plugcheck on a program folder whose Plug/ holds the shipped modules, an importer and a
# plug at version 1.0, and checks its report line by line.
# Run with -DPLUGCHECK=<tool> -DSHIPPED=<build>/Plug -DTESTPLUGS=<fixture folder> -DWORK=<folder>.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/Plug)
file(CREATE_LINK ${SHIPPED}/Vopr.qnr ${WORK}/Plug/Vopr.qnr SYMBOLIC)
file(CREATE_LINK ${SHIPPED}/plg_root.qnr ${WORK}/Plug/plg_root.qnr SYMBOLIC)
file(CREATE_LINK ${TESTPLUGS}/tp_a.plg ${WORK}/Plug/A.plg SYMBOLIC)
file(CREATE_LINK ${TESTPLUGS}/tp_v10.plg ${WORK}/Plug/V.plg SYMBOLIC)
execute_process(COMMAND ${PLUGCHECK} ${WORK} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
set(expected
    "file=Vopr.qnr version=2.0.0 result=installed code=0 name=\"\" kind=- codes=-,- install=0"
    "file=A.plg version=2.0.0 result=installed code=0 name=\"A\" kind=inpf codes=TEST,.dxf install=1"
    "file=V.plg version=1.0 result=refused code=15 name=\"\" kind=- codes=-,- install=0"
    "registry: A *.dxf\n"
    "engine: built\n")
foreach(line IN LISTS expected)
    string(FIND "${out}" "${line}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "plugcheck printed no line \"${line}\":\n${out}\n${err}")
    endif()
endforeach()
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "plugcheck exited with ${rc}")
endif()
if(NOT err MATCHES "V.plg \\(15\\)")
    message(FATAL_ERROR "the refusal of V.plg was not reported on stderr:\n${err}")
endif()
# Without the engine's own modules there is no engine.
file(REMOVE ${WORK}/Plug/Vopr.qnr)
execute_process(COMMAND ${PLUGCHECK} ${WORK} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 1 OR NOT out MATCHES "engine: none")
    message(FATAL_ERROR "plugcheck without Vopr.qnr: exit ${rc}\n${out}")
endif()
file(REMOVE_RECURSE ${WORK})
