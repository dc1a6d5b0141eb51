# The groups page.
list(APPEND QEL_CHATUI_QML
    Qml/Groups/ClassicGroupsPage.qml
    Qml/Groups/ClassicGroupChat.qml
    Qml/Groups/ClassicGroupMembersPanel.qml)
list(APPEND QEL_CHATUI_RESOURCES
    Icons/Groups/person.3.fill.svg
    Icons/Groups/paperclip.svg)
