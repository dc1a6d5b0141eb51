# The recovery code, the sealed stream, the archive contents and the archive
# object, on bytes in memory.
qel_test(QELPrivateCloudArchiveTests
    SOURCES Archive/RecoveryCodeTests.cpp Archive/ArchiveStreamTests.cpp Archive/ContentsTests.cpp
        Archive/ArchiveObjectTests.cpp
    LIBS QELPrivateCloud)

# Replaces the global operator new and delete to look into freed memory, so
# it runs in a program of its own.
qel_test(QELPrivateCloudArchiveWipeTests
    SOURCES Archive/ContentsWipeTests.cpp "${PROJECT_SOURCE_DIR}/Tests/Support/FreedMemory.cpp"
    LIBS QELPrivateCloud)
