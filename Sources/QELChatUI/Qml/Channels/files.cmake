# The channels page.
list(APPEND QEL_CHATUI_QML
    Qml/Channels/ClassicChannelsPage.qml)
list(APPEND QEL_CHATUI_RESOURCES
    Icons/Channels/chevron.right.svg
    Icons/Channels/doc.svg)
