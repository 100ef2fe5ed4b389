# layercheck: the bottom layers stand on nothing above them. A file under core/ or platform/ may
# include headers of core/, platform/, its own folder and the system; an include of any other
# folder of the source tree (app/, scene/, tests/, ...) is a problem, reported as
# "FILE: includes HEADER", and the check fails. What core/ needs from above is declared in
# core/services.h, which is core's own header.
# Usage: cmake -DSOURCE_DIR=<source tree> -P layercheck.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT SOURCE_DIR OR NOT IS_DIRECTORY "${SOURCE_DIR}")
    message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<source tree> -P layercheck.cmake")
endif()

# The folders a bottom-layer file may name: every other folder at the top of the tree is above.
set(bottom_folders core platform)
file(GLOB top_entries RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*")
set(higher_folders "")
foreach(entry IN LISTS top_entries)
    if(IS_DIRECTORY "${SOURCE_DIR}/${entry}" AND NOT entry IN_LIST bottom_folders)
        list(APPEND higher_folders "${entry}")
    endif()
endforeach()

set(problems 0)
foreach(bottom IN LISTS bottom_folders)
    file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" LIST_DIRECTORIES false
         "${SOURCE_DIR}/${bottom}/*.h" "${SOURCE_DIR}/${bottom}/*.hpp" "${SOURCE_DIR}/${bottom}/*.c"
         "${SOURCE_DIR}/${bottom}/*.cc" "${SOURCE_DIR}/${bottom}/*.cpp" "${SOURCE_DIR}/${bottom}/*.inc")
    list(SORT sources)
    foreach(source IN LISTS sources)
        file(STRINGS "${SOURCE_DIR}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
        foreach(line IN LISTS includes)
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">].*$" "\\1" header "${line}")
            # A path that climbs out of the file's folder is resolved against the tree.
            if(header MATCHES "^\\.\\./|/\\.\\./")
                get_filename_component(folder "${source}" DIRECTORY)
                get_filename_component(resolved "${SOURCE_DIR}/${folder}/${header}" ABSOLUTE)
                file(RELATIVE_PATH header "${SOURCE_DIR}" "${resolved}")
            endif()
            string(REGEX MATCH "^[^/]+" first "${header}")
            if(header MATCHES "/" AND first IN_LIST higher_folders)
                message("${source}: includes ${header}")
                math(EXPR problems "${problems} + 1")
            endif()
        endforeach()
    endforeach()
endforeach()

if(problems)
    message(FATAL_ERROR "layer check: ${problems} upward includes in core/ and platform/")
endif()
message("layer check: core/ and platform/ include nothing above them")
