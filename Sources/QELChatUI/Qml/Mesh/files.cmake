# The nearby panel of the Bluetooth mesh.
list(APPEND QEL_CHATUI_QML
    Qml/Mesh/ClassicMeshPanel.qml)
