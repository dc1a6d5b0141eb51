# The call screens' QML: the face, its round controls, the incoming
# slider and the layer that lays the face over the app.
list(APPEND QEL_CHATUI_QML
    Qml/Calls/ClassicCallFaceView.qml
    Qml/Calls/ClassicCallRound.qml
    Qml/Calls/ClassicCallSlider.qml
    Qml/Calls/ClassicCallLayer.qml
    Qml/Calls/ClassicVoiceDiagnosticsPanel.qml)
list(APPEND QEL_CHATUI_RESOURCES
    Icons/Calls/bubble.left.and.bubble.right.svg
    Icons/Calls/mic.fill.svg
    Icons/Calls/mic.slash.fill.svg
    Icons/Calls/phone.down.fill.svg
    Icons/Calls/phone.fill.svg
    Icons/Calls/speaker.wave.3.fill.svg
    Icons/Calls/video.fill.svg
    Icons/Calls/xmark.svg)
