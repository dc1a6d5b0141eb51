# The cloud's reply readers and the request client, over fake send functions.
qel_test(QELPrivateCloudRequestsTests
    SOURCES
        "${CMAKE_CURRENT_LIST_DIR}/CloudR1ClientTests.cpp"
        "${CMAKE_CURRENT_LIST_DIR}/CloudR1RepliesTests.cpp"
    LIBS QELPrivateCloud)
