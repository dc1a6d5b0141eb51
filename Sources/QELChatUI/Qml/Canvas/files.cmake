# The shared canvas screen and the conversation's canvas banner.
list(APPEND QEL_CHATUI_QML
    Qml/Canvas/ClassicSharedCanvasScreen.qml
    Qml/Canvas/CanvasInvitationBanner.qml)
