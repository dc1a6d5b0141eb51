# The cloud's reply readers and the request client, over fake send functions.
qel_test(QELPrivateCloudRequestsTests
    SOURCES
        "${CMAKE_CURRENT_LIST_DIR}/CloudR1ClientTests.cpp"
        "${CMAKE_CURRENT_LIST_DIR}/CloudR1RepliesTests.cpp"
    LIBS QELPrivateCloud)

# Replaces the global operator new and delete to look into freed memory, so
# it runs in a program of its own.
qel_test(QELPrivateCloudRequestsWipeTests
    SOURCES "${CMAKE_CURRENT_LIST_DIR}/DownloadWipeTests.cpp" "${PROJECT_SOURCE_DIR}/Tests/Support/FreedMemory.cpp"
    LIBS QELPrivateCloud)
