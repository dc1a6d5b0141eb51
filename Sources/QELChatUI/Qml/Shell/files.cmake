list(APPEND QEL_CHATUI_QML
    Qml/Shell/ChatCaptureProtected.qml
    Qml/Shell/ChatCaptureLine.qml
    Qml/Shell/ClassicAvatar.qml
    Qml/Shell/ClassicDialogTitle.qml
    Qml/Shell/ClassicFocusInView.qml
    Qml/Shell/ClassicFocusRing.qml
    Qml/Shell/ClassicListTabs.qml
    Qml/Shell/ClassicSwitch.qml
    Qml/Shell/ClassicWrappingButton.qml)
