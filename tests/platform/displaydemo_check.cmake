# Runs displaydemo --shot SHOT, then checks the file with ImageMagick: identify must report a
# 1280x1024 image of the expected format, and the pixel at screen (100, 100), inside the demo's
# probe rectangle, must have the probe's colour #2E8B57.
file(REMOVE ${SHOT})
execute_process(COMMAND ${DEMO} --shot ${SHOT} RESULT_VARIABLE demo_result)
if(NOT demo_result EQUAL 0)
    message(FATAL_ERROR "displaydemo failed: ${demo_result}")
endif()

string(TOUPPER ${FORMAT} upper)
execute_process(COMMAND ${IDENTIFY} ${SHOT} OUTPUT_VARIABLE identified RESULT_VARIABLE identify_result)
if(NOT identify_result EQUAL 0 OR NOT identified MATCHES " ${upper} 1280x1024 ")
    message(FATAL_ERROR "identify: ${identified}")
endif()

execute_process(COMMAND ${CONVERT} ${SHOT} -crop 1x1+100+100 txt: OUTPUT_VARIABLE pixel RESULT_VARIABLE convert_result)
if(NOT convert_result EQUAL 0 OR NOT pixel MATCHES "#2E8B57")
    message(FATAL_ERROR "convert: ${pixel}")
endif()
message(STATUS "${identified}")
