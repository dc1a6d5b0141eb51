# Photo editor screens. Each part appends its own files below.
# The chat list's lost-edit notice.
list(APPEND QEL_CHATUI_QML
    Qml/Photo/ChatPhotoLost.qml)
# The editor screen: top bar, section tabs, the tool row with its reset, the
# crop and colour tools and the colour sliders.
list(APPEND QEL_CHATUI_QML
    Qml/Photo/ChatPhotoEditor.qml
    Qml/Photo/ChatPhotoTopBar.qml
    Qml/Photo/ChatPhotoStepButton.qml
    Qml/Photo/ChatPhotoSections.qml
    Qml/Photo/ChatPhotoTools.qml
    Qml/Photo/ChatPhotoCropTools.qml
    Qml/Photo/ChatPhotoColorTools.qml
    Qml/Photo/ChatPhotoSlider.qml)
# The editor's word buttons, chips, palette and pen widths; the label and
# ink tool rows and the label panel.
list(APPEND QEL_CHATUI_QML
    Qml/Photo/ChatPhotoWord.qml
    Qml/Photo/ChatPhotoChip.qml
    Qml/Photo/ChatPhotoPalette.qml
    Qml/Photo/ChatPhotoWidth.qml
    Qml/Photo/ChatPhotoLabelTools.qml
    Qml/Photo/ChatPhotoInkTools.qml
    Qml/Photo/ChatPhotoLabelField.qml
    Qml/Photo/ChatPhotoWriting.qml)
# The editing surface the editor screen hosts.
list(APPEND QEL_CHATUI_QML
    Qml/Photo/ChatPhotoSurface.qml)
# The photo sheet: its preview, and the screen between preview and editor.
list(APPEND QEL_CHATUI_QML
    Qml/Photo/ChatPhotoPreview.qml
    Qml/Photo/ChatPhotoScreen.qml
    Qml/Photo/ChatPhotoSheet.qml)
# The camera sheet: live picture, shutter and cancel.
list(APPEND QEL_CHATUI_QML
    Qml/Photo/ChatStillCameraSheet.qml)
