# The recovery code, the sealed archive stream, its contents and the archive
# object.
target_sources(QELPrivateCloud PRIVATE
    "${CMAKE_CURRENT_LIST_DIR}/CloudArchive.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/CloudContents.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/CloudR1Archive.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/CloudRecoveryCode.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/Detail/CloudCrypto.cpp")
