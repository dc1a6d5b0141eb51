# The leader's side of the groups: group asks and key letters, creating a
# group and issuing roster versions, key renewal, group files and reactions.
target_sources(QELClassicMessaging PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/GroupLeading.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ClassicMailboxGroupAsks.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ClassicMailboxGroupCreate.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ClassicMailboxGroupRenewal.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ClassicMailboxGroupFiles.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GroupFileAssembly.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ClassicMailboxGroupEdits.cpp)
