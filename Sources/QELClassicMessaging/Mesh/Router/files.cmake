# The flooding router, its seen filter and link budgets.
list(APPEND QEL_MESH_SOURCES
    Mesh/Router/MeshHmac512.cpp
    Mesh/Router/MeshNodeRouter.cpp
    Mesh/Router/MeshNodeSeen.cpp)
