# The member's side of the groups: the frame of every group request, the
# group state the mailbox keeps, and the member operations.
target_sources(QELClassicMessaging PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/GroupServerInfo.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ClassicMailboxGroupState.cpp)
