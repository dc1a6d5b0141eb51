# End to end: an account of the classic service against a real qel-stand
# with two storage-node processes.
qel_test(QELPrivateCloudEndToEndTests
    SOURCES "${CMAKE_CURRENT_LIST_DIR}/CloudEndToEndTests.cpp" "${CMAKE_CURRENT_LIST_DIR}/CloudRegistrySettingTests.cpp"
    LIBS QELClassicAccount)
target_include_directories(QELPrivateCloudEndToEndTests PRIVATE "${PROJECT_SOURCE_DIR}/Tests/QELClassicAccountTests")
qel_test_paths(QELPrivateCloudEndToEndTests
    QEL_STAND "$<TARGET_FILE:qel-stand>"
    QEL_PHRASE_WORDS_FILE "${QEL_PHRASE_WORDS_FILE}")
add_dependencies(QELPrivateCloudEndToEndTests qel-stand)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(QELPrivateCloudEndToEndTests PRIVATE -Wno-mismatched-new-delete)
endif()
