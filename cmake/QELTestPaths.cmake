# The paths a test program needs (its data, the programs it starts) go into
# one small generated source of that program instead of onto the command line
# of all its compilations. A path there differs from one checkout to the next,
# and the compiler cache could then reuse none of the program's objects in a
# new checkout; with the paths in one file only that file is compiled again.
# Tests/Support/TestPaths.h names them for the code.
#
#   qel_test_paths(<target> <NAME> <value> [<NAME> <value> ...])
#
# A value may hold generator expressions ($<TARGET_FILE:qel-stand>).
function(qel_test_paths target)
    get_target_property(names ${target} QEL_TEST_PATH_NAMES)
    if(NOT names)
        set(names "")
        get_target_property(binary_dir ${target} BINARY_DIR)
        set(file "${binary_dir}/${target}_paths.cpp")
        target_sources(${target} PRIVATE "${file}")
        target_include_directories(${target} PRIVATE "${CMAKE_SOURCE_DIR}/Tests/Support")
        set_source_files_properties("${file}" PROPERTIES GENERATED TRUE)
        set_property(TARGET ${target} PROPERTY QEL_TEST_PATHS_FILE "${file}")
        # Written once every call for the target has been made.
        cmake_language(EVAL CODE
            "cmake_language(DEFER DIRECTORY \"${CMAKE_SOURCE_DIR}\" CALL qel_write_test_paths \"${target}\")")
    endif()
    set(rest ${ARGN})
    list(LENGTH rest count)
    math(EXPR odd "${count} % 2")
    if(count EQUAL 0 OR odd)
        message(FATAL_ERROR "qel_test_paths(${target}): give names and values in pairs")
    endif()
    while(rest)
        list(POP_FRONT rest name value)
        if(NOT name MATCHES "^QEL_[A-Z_]+$")
            message(FATAL_ERROR "qel_test_paths(${target}): ${name} is no QEL_ name")
        endif()
        if(NOT name IN_LIST names)
            list(APPEND names ${name})
        endif()
        set_property(TARGET ${target} PROPERTY QEL_TEST_PATH_${name} "${value}")
    endwhile()
    set_property(TARGET ${target} PROPERTY QEL_TEST_PATH_NAMES "${names}")
endfunction()

function(qel_write_test_paths target)
    get_target_property(names ${target} QEL_TEST_PATH_NAMES)
    get_target_property(file ${target} QEL_TEST_PATHS_FILE)
    set(body "// Written by the build: where this program finds its data and the programs it starts.\n")
    foreach(name IN LISTS names)
        get_target_property(value ${target} QEL_TEST_PATH_${name})
        string(APPEND body "extern const char* const qelTestPath_${name};\n"
                           "const char* const qelTestPath_${name} = \"${value}\";\n")
    endforeach()
    file(GENERATE OUTPUT "${file}" CONTENT "${body}")
endfunction()
