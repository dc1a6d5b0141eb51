# The LAN screen.
list(APPEND QEL_CHATUI_QML
    Qml/Lan/ClassicLanScreen.qml)
