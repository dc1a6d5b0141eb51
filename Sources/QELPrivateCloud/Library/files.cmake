# The local library of archives, the catalog and the release records.
target_sources(QELPrivateCloud PRIVATE
    "${CMAKE_CURRENT_LIST_DIR}/CloudLibraryDisk.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/CloudR1Library.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/CloudReleaseRecord.cpp")
