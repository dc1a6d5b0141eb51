# The readers of the archive, the catalog, the receipts and the library's
# files: plain parsing code only.
set(QEL_CLOUD_ARCHIVE_FUZZ_SOURCES
    "${PROJECT_SOURCE_DIR}/Sources/QELPrivateCloud/Archive/CloudArchive.cpp"
    "${PROJECT_SOURCE_DIR}/Sources/QELPrivateCloud/Archive/CloudContents.cpp"
    "${PROJECT_SOURCE_DIR}/Sources/QELPrivateCloud/Archive/CloudFormatError.cpp"
    "${PROJECT_SOURCE_DIR}/Sources/QELPrivateCloud/Archive/CloudR1Archive.cpp"
    "${PROJECT_SOURCE_DIR}/Sources/QELPrivateCloud/Archive/CloudRecoveryCode.cpp"
    "${PROJECT_SOURCE_DIR}/Sources/QELPrivateCloud/Archive/Detail/CloudCrypto.cpp"
    "${PROJECT_SOURCE_DIR}/Sources/QELPrivateCloud/Catalog/HorizonCatalog.cpp"
    "${PROJECT_SOURCE_DIR}/Sources/QELPrivateCloud/Library/CloudReleaseRecord.cpp"
    "${PROJECT_SOURCE_DIR}/Sources/QELPrivateCloud/Proof/CloudReceipts.cpp"
    "${PROJECT_SOURCE_DIR}/Sources/QELPrivateCloud/Requests/CloudR1Values.cpp")
find_package(nlohmann_json 3 REQUIRED)
foreach(pair "cloud_code_reader;CloudCodeFuzz.cpp" "cloud_stream_opener;CloudStreamFuzz.cpp"
             "cloud_contents_validator;CloudContentsFuzz.cpp" "cloud_catalog_opener;CloudCatalogFuzz.cpp"
             "cloud_registry_parser;CloudRegistryFuzz.cpp" "cloud_receipt_set;CloudReceiptSetFuzz.cpp"
             "cloud_archive_decoder;CloudArchiveDecoderFuzz.cpp" "cloud_release_records;CloudReleaseRecordsFuzz.cpp")
    list(GET pair 0 name)
    list(GET pair 1 source)
    qel_fuzz(${name} "${CMAKE_CURRENT_LIST_DIR}/${source}" QELAccountHello QELWire nlohmann_json::nlohmann_json ICU::uc)
    target_sources(${name} PRIVATE ${QEL_CLOUD_ARCHIVE_FUZZ_SOURCES})
    target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/Sources" "${PROJECT_SOURCE_DIR}/fuzz/QELWire")
endforeach()
