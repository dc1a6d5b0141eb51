# Voice notes: the microphone button, the recording panel, the notice and
# lost-note rows and the voice part of a bubble.
list(APPEND QEL_CHATUI_QML
    Qml/Notes/ClassicNoteRow.qml
    Qml/Notes/ClassicNoteNoticeRow.qml
    Qml/Notes/ClassicNoteLostRow.qml
    Qml/Notes/ClassicNoteButtonView.qml
    Qml/Notes/ClassicNoteMicrophoneMark.qml
    Qml/Notes/ClassicNotePanelView.qml
    Qml/Notes/ClassicNoteBubbleView.qml)
