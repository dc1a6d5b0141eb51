# The My data screen: its page with the cards, the board of zones and the tiles.
list(APPEND QEL_CHATUI_QML
    Qml/Horizon/HorizonScreen.qml
    Qml/Horizon/HorizonBoard.qml
    Qml/Horizon/HorizonZone.qml
    Qml/Horizon/HorizonTile.qml
    Qml/Horizon/HorizonCarried.qml
    Qml/Horizon/HorizonKindMark.qml)
