# The node: its sealed store and state, sending, receiving with receipts,
# pairing in person, and the mesh's error texts.
list(APPEND QEL_MESH_SOURCES
    Mesh/Node/MeshDeskCore.cpp
    Mesh/Node/MeshNode.cpp
    Mesh/Node/MeshNodeError.cpp
    Mesh/Node/MeshNodePairing.cpp
    Mesh/Node/MeshNodeReceiving.cpp
    Mesh/Node/MeshNodeState.cpp
    Mesh/Node/MeshNodeStore.cpp)
