# The link layer: pieces, the link session and its keys.
list(APPEND QEL_MESH_SOURCES
    Mesh/Link/MeshLinkPieces.cpp
    Mesh/Link/MeshLinkSession.cpp)
