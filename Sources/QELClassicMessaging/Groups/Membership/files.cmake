# The member's side of the groups: the frame of every group request, the
# group state the mailbox keeps, and the member operations.
target_sources(QELClassicMessaging PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/GroupServerInfo.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ClassicMailboxGroupState.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GroupPosting.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ClassicMailboxGroupQueue.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GroupRosterTaking.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ClassicMailboxGroupMeta.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ClassicMailboxGroupLetters.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GroupSecretLetter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ClassicMailboxGroupSecrets.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ClassicMailboxGroupMembers.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ClassicMailboxGroupWork.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GroupEventRules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ClassicMailboxGroupEvents.cpp)
