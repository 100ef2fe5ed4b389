# Checks that the program exports the plug-in interface: the nine plg_ functions and the
# containers' functions that plugs link against. Run with -DPROGRAM=<path of the program>.
execute_process(COMMAND nm -D --defined-only ${PROGRAM} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${PROGRAM}")
endif()
foreach(name plg_build plg_delete plg_set_country plg_set_message_verbose plg_iterate_install
             plg_script_simple plg_script_simple_hook plg_script_fich_hook plg_get_plug_name
             tableau_dyn_add_info)
    if(NOT symbols MATCHES " T ${name}\n")
        message(FATAL_ERROR "${PROGRAM} does not export ${name}")
    endif()
endforeach()
