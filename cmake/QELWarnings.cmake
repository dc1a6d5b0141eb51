# Warnings for every project target; fatal when QEL_WERROR is on.
function(qel_target_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
        -Wno-sign-conversion $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor -Wold-style-cast>)
    if(QEL_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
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
    target_compile_definitions(${name} PRIVATE QEL_TEST_DATA="${PROJECT_SOURCE_DIR}/Tests/Data")
    gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
endfunction()
