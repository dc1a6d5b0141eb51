list(APPEND QEL_CHATUI_QML Qml/Tool/ClassicTool.qml)
list(APPEND QEL_CHATUI_QML Qml/Tool/ClassicHelp.qml)
