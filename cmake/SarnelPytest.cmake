# sarnel_pytest(FILE NAME [EACH_CASE] TIMEOUT SECONDS [LABELS L...] [RESOURCE_LOCK R...]
#               [WORKING_DIRECTORY DIR] [ENVIRONMENT VAR=VALUE...]): the pytest file FILE of the
# current source folder as ctest tests, run by /usr/bin/python3 in DIR (default: the folder's build
# output) with PYTHONDONTWRITEBYTECODE=1 and ENVIRONMENT. With EACH_CASE, one test NAME.CASE per
# top-level `def test_CASE` of the file, so that cases run side by side and a failure names its
# case; else one test NAME for the whole file. Editing the file configures again.
function(sarnel_pytest file name)
    cmake_parse_arguments(PARSE_ARGV 2 arg "EACH_CASE" "TIMEOUT;WORKING_DIRECTORY" "LABELS;RESOURCE_LOCK;ENVIRONMENT")
    if(NOT arg_TIMEOUT)
        message(FATAL_ERROR "sarnel_pytest(${file}): TIMEOUT is required")
    endif()
    if(NOT arg_WORKING_DIRECTORY)
        set(arg_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    endif()
    set(path ${CMAKE_CURRENT_SOURCE_DIR}/${file})
    if(arg_EACH_CASE)
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
        file(STRINGS ${path} lines REGEX "^def test_")
        set(targets)
        foreach(line ${lines})
            string(REGEX REPLACE "^def (test_[a-z0-9_]+).*" "\\1" case "${line}")
            list(APPEND targets ${name}.${case} ${path}::${case})
        endforeach()
    else()
        set(targets ${name} ${path})
    endif()
    while(targets)
        list(POP_FRONT targets test target)
        add_test(NAME ${test} COMMAND /usr/bin/python3 -m pytest -q -p no:cacheprovider ${target}
                 WORKING_DIRECTORY ${arg_WORKING_DIRECTORY})
        set_tests_properties(${test} PROPERTIES TIMEOUT ${arg_TIMEOUT}
                             ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1;${arg_ENVIRONMENT}")
        if(arg_LABELS)
            set_tests_properties(${test} PROPERTIES LABELS "${arg_LABELS}")
        endif()
        if(arg_RESOURCE_LOCK)
            set_tests_properties(${test} PROPERTIES RESOURCE_LOCK "${arg_RESOURCE_LOCK}")
        endif()
    endwhile()
endfunction()
