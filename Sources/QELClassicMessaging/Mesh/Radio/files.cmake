# The radio: both GATT roles over the platform's interface, and the
# simulated medium that phones in one process share.
list(APPEND QEL_MESH_SOURCES
    Mesh/Radio/ClassicMeshRadio.cpp
    Mesh/Radio/MeshAirMedium.cpp)
