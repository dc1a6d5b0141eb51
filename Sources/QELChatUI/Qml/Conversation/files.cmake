# The conversation screen: the transcript with its day chips and bubbles,
# the notice rows and the composer bar.
list(APPEND QEL_CHATUI_QML
    Qml/Conversation/ClassicConversationScreen.qml
    Qml/Conversation/ConversationTranscriptList.qml
    Qml/Conversation/ConversationRow.qml
    Qml/Conversation/ConversationBubble.qml
    Qml/Conversation/ConversationEmojiLine.qml
    Qml/Conversation/ConversationNoticeRow.qml
    Qml/Conversation/ConversationComposerBar.qml)
list(APPEND QEL_CHATUI_RESOURCES
    Icons/Conversation/arrow.right.svg
    Icons/Conversation/checkmark.svg
    Icons/Conversation/face.smiling.svg
    Icons/Conversation/arrowshape.turn.up.left.svg
    Icons/Conversation/pencil.svg
    Icons/Conversation/doc.on.doc.svg
    Icons/Conversation/speaker.wave.2.svg
    Icons/Conversation/trash.svg
    Icons/Conversation/QELChatTile.svg)
