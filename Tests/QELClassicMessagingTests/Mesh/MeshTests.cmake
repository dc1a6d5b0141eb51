# The mesh's layers against substitutes and a simulated radio medium.
qel_test(MeshTests
    SOURCES
        Mesh/MeshCryptoTests.cpp
        Mesh/MeshLinkTests.cpp
        Mesh/MeshPairingTests.cpp
        Mesh/MeshNodeStoreTests.cpp
        Mesh/MeshNodeTests.cpp
        Mesh/MeshPairRecordTests.cpp
        Mesh/MeshRadioRulesTests.cpp
        Mesh/MeshRadioTests.cpp
        Mesh/MeshRouterTests.cpp
    LIBS QELClassicMesh)
