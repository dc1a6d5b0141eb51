# The readers of the cloud's replies.
set(QEL_CLOUD_REPLY_FUZZ_SOURCES
    "${PROJECT_SOURCE_DIR}/Sources/QELPrivateCloud/Requests/CloudR1Replies.cpp"
    "${PROJECT_SOURCE_DIR}/Sources/QELPrivateCloud/Requests/CloudR1Values.cpp")
foreach(pair "cloud_item_reader;CloudItemReaderFuzz.cpp" "cloud_policy_reader;CloudPolicyReaderFuzz.cpp"
             "cloud_transfer_replies;CloudTransferRepliesFuzz.cpp")
    list(GET pair 0 name)
    list(GET pair 1 source)
    qel_fuzz(${name} "${CMAKE_CURRENT_LIST_DIR}/${source}" QELAccountHello QELWire)
    target_sources(${name} PRIVATE ${QEL_CLOUD_REPLY_FUZZ_SOURCES})
    target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/Sources")
endforeach()
