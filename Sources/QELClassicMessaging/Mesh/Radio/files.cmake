# The radio: both GATT roles over the platform's interface, and the
# simulated medium that phones in one process share.
list(APPEND QEL_MESH_SOURCES
    Mesh/Radio/ClassicMeshRadio.cpp
    Mesh/Radio/MeshAirMedium.cpp)
# The medium shared by app processes through the qel-air socket: its
# frames, the app's platform over them and the medium's side.
list(APPEND QEL_MESH_SOURCES
    Mesh/Radio/MeshAirWire.cpp
    Mesh/Radio/MeshAirClient.cpp
    Mesh/Radio/MeshAirHub.cpp)
