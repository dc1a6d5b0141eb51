# The cloud's requests: the shared values and errors, the strict readers of
# the replies and the request client that sends them on the session's channel.
target_sources(QELPrivateCloud PRIVATE
    "${CMAKE_CURRENT_LIST_DIR}/CloudR1Client.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/CloudR1Values.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/CloudR1Replies.cpp")
target_link_libraries(QELPrivateCloud PUBLIC QELChannel)
# g++ 12 inlines asio's recycling frame allocator into the client's long
# coroutines and then mistakes its matching sized delete for a mismatched one.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set_source_files_properties("${CMAKE_CURRENT_LIST_DIR}/CloudR1Client.cpp" PROPERTIES
        COMPILE_OPTIONS "-Wno-mismatched-new-delete")
endif()
