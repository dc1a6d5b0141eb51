# The recovery code, the sealed stream, the archive contents and the archive
# object, on bytes in memory.
qel_test(QELPrivateCloudArchiveTests
    SOURCES Archive/RecoveryCodeTests.cpp Archive/ArchiveStreamTests.cpp Archive/ContentsTests.cpp
        Archive/ArchiveObjectTests.cpp
    LIBS QELPrivateCloud)
