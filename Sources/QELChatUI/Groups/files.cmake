# The groups page: its state and actions over the mailbox's group
# operations, and the files it reads and saves.
list(APPEND QEL_CHATUI_SOURCES
    Groups/GroupsMailbox.h Groups/GroupsMailbox.cpp
    Groups/GroupFileDisk.h Groups/GroupFileDisk.cpp
    Groups/ClassicGroupRecordList.h Groups/ClassicGroupRecordList.cpp
    Groups/ClassicGroupsView.h Groups/ClassicGroupsView.cpp)
