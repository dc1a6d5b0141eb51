# Warnings for every project target; fatal when QEL_WERROR is on.
# -Wmissing-declarations: a function outside an unnamed namespace that no
# header declares is one a neighbour's overload can quietly take the place of.
set(QEL_WARNING_FLAGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
    -Wmissing-declarations)
set(QEL_CXX_WARNING_FLAGS -Wnon-virtual-dtor -Wold-style-cast)
function(qel_target_warnings target)
    target_compile_options(${target} PRIVATE ${QEL_WARNING_FLAGS}
        $<$<COMPILE_LANGUAGE:CXX>:${QEL_CXX_WARNING_FLAGS}>)
    if(QEL_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# The same warnings for the listed C++ sources only, for targets whose
# generated sources (Qt's QML compiler output) are not ours to keep clean.
function(qel_source_warnings)
    set(flags ${QEL_WARNING_FLAGS} ${QEL_CXX_WARNING_FLAGS})
    if(QEL_WERROR)
        list(APPEND flags -Werror)
    endif()
    foreach(file ${ARGN})
        if(file MATCHES "\\.cpp$")
            set_property(SOURCE "${file}" APPEND PROPERTY COMPILE_OPTIONS ${flags})
        endif()
    endforeach()
endfunction()

# A module library with the project's settings.
function(qel_module name)
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/Sources")
    qel_target_warnings(${name})
endfunction()

# A GoogleTest program registered with CTest; the working directory is the
# test data folder so that known-answer files are found by relative path.
function(qel_test name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/Tests/Support")
    qel_target_warnings(${name})
    qel_test_paths(${name} QEL_TEST_DATA "${PROJECT_SOURCE_DIR}/Tests/Data")
    gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
endfunction()
