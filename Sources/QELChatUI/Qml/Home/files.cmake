# The home screen over the messaging core.
list(APPEND QEL_CHATUI_QML
    Qml/Home/ChatsHome.qml
    Qml/Home/ChatsMessageScreen.qml
    Qml/Home/ChatsActionButton.qml
    Qml/Home/ChatsIconButton.qml
    Qml/Home/ChatsListPage.qml
    Qml/Home/ChatListRow.qml
    Qml/Home/ChatsLockMark.qml)
