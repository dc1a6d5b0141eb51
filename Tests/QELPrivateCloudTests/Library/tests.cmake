# The local library on a temporary folder: its edge cases, two library
# objects of one scope at once, and a writer process killed in the middle of
# its writes (qel-cloud-library-writer).
add_executable(qel-cloud-library-writer Library/LibraryWriter.cpp)
target_link_libraries(qel-cloud-library-writer PRIVATE QELPrivateCloud)
qel_target_warnings(qel-cloud-library-writer)
qel_test(QELPrivateCloudLibraryTests
    SOURCES Library/LibraryTests.cpp Library/LibraryCrashTests.cpp
    LIBS QELPrivateCloud)
qel_test_paths(QELPrivateCloudLibraryTests
    QEL_CLOUD_LIBRARY_WRITER "$<TARGET_FILE:qel-cloud-library-writer>")
add_dependencies(QELPrivateCloudLibraryTests qel-cloud-library-writer)
