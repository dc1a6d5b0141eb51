# The cloud's requests: the shared values and errors, the strict readers of
# the replies and the request client that sends them on the session's channel.
target_sources(QELPrivateCloud PRIVATE
    "${CMAKE_CURRENT_LIST_DIR}/CloudR1Client.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/CloudR1Values.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/CloudR1Replies.cpp")
