# The chat list and the new-chat form.
list(APPEND QEL_CHATUI_QML
    Qml/Chats/ClassicChatIcon.qml
    Qml/Chats/ClassicChatBadge.qml
    Qml/Chats/ClassicChatRow.qml
    Qml/Chats/ClassicDeveloperRow.qml
    Qml/Chats/ClassicChatsPanel.qml
    Qml/Chats/ClassicChatsScreen.qml
    Qml/Chats/ClassicNewChatForm.qml)
list(APPEND QEL_CHATUI_RESOURCES
    Icons/Chats/magnifyingglass.svg
    Icons/Chats/xmark.circle.fill.svg
    Icons/Chats/pin.fill.svg
    Icons/Chats/pin.svg
    Icons/Chats/pin.slash.svg
    Icons/Chats/clock.svg
    Icons/Chats/exclamationmark.circle.svg
    Icons/Chats/key.fill.svg)
