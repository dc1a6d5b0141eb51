# The call screens' QML: the face, its round controls, the incoming
# slider, the camera and shared-screen panels, the full-screen video, the
# shared-screen viewer, the layer that lays the face over the app and the
# strip that leads from the call's chat back to the call.
list(APPEND QEL_CHATUI_QML
    Qml/Calls/ClassicCallFaceView.qml
    Qml/Calls/ClassicCallRound.qml
    Qml/Calls/ClassicCallSlider.qml
    Qml/Calls/ClassicCallLayer.qml
    Qml/Calls/ClassicCallReturnStrip.qml
    Qml/Calls/ClassicVoiceDiagnosticsPanel.qml
    Qml/Calls/ClassicCallVideoPanelView.qml
    Qml/Calls/ClassicCallFullRound.qml
    Qml/Calls/ClassicCallFullVideoView.qml
    Qml/Calls/ClassicCallScreenPanelView.qml
    Qml/Calls/ClassicCallScreenViewerView.qml)
list(APPEND QEL_CHATUI_RESOURCES
    Icons/Calls/arrow.down.right.and.arrow.up.left.svg
    Icons/Calls/arrow.triangle.2.circlepath.camera.svg
    Icons/Calls/arrow.up.left.and.arrow.down.right.svg
    Icons/Calls/bubble.left.and.bubble.right.svg
    Icons/Calls/desktopcomputer.svg
    Icons/Calls/eye.slash.svg
    Icons/Calls/eye.svg
    Icons/Calls/mic.fill.svg
    Icons/Calls/mic.slash.fill.svg
    Icons/Calls/phone.down.fill.svg
    Icons/Calls/phone.fill.svg
    Icons/Calls/speaker.wave.3.fill.svg
    Icons/Calls/rotate.right.svg
    Icons/Calls/video.fill.svg
    Icons/Calls/video.slash.fill.svg
    Icons/Calls/xmark.svg)
