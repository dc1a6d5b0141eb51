# The Bluetooth mesh: the desk over the process's one node, the nearby
# panel's state and rules, and the Qt loop and preferences they run on.
list(APPEND QEL_CHATUI_SOURCES
    Mesh/ClassicMeshQtParts.h
    Mesh/ClassicMeshQtParts.cpp
    Mesh/ClassicMeshAirSocket.h
    Mesh/ClassicMeshAirSocket.cpp
    Mesh/ClassicMeshDeskView.h
    Mesh/ClassicMeshDeskView.cpp
    Mesh/ClassicMeshPanelModel.h
    Mesh/ClassicMeshPanelModel.cpp)
