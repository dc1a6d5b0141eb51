# The plain page of cloud copies, and the My data screen's sound sheet.
list(APPEND QEL_CHATUI_QML
    Qml/Cloud/ClassicCloudPanelView.qml
    Qml/Horizon/HorizonSoundSheet.qml)
