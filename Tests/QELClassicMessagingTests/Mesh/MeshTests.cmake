# The mesh's layers against substitutes and a simulated radio medium.
qel_test(MeshTests
    SOURCES
        Mesh/MeshAirTests.cpp
        Mesh/MeshCryptoTests.cpp
        Mesh/MeshLinkTests.cpp
        Mesh/MeshPairingTests.cpp
        Mesh/MeshNodeRulesTests.cpp
        Mesh/MeshNodeStoreTests.cpp
        Mesh/MeshNodeTests.cpp
        Mesh/MeshPairRecordTests.cpp
        Mesh/MeshRadioRulesTests.cpp
        Mesh/MeshRadioTests.cpp
        Mesh/MeshRouterTests.cpp
    LIBS QELClassicMesh)
# Replaces the global operator new and delete to look into freed memory, so
# it runs in a program of its own.
qel_test(MeshWipeTests
    SOURCES Mesh/MeshWipeTests.cpp "${PROJECT_SOURCE_DIR}/Tests/Support/FreedMemory.cpp"
    LIBS QELClassicMesh)
# Two qel-air-peer processes sharing one qel-air medium, and the medium's
# socket.
find_package(nlohmann_json 3 REQUIRED)
qel_test(MeshAirProcessTests
    SOURCES Mesh/MeshAirProcessTests.cpp Mesh/AirSocketTests.cpp
    LIBS QELAirLoop nlohmann_json::nlohmann_json)
qel_test_paths(MeshAirProcessTests
    QEL_AIR "$<TARGET_FILE:qel-air>"
    QEL_AIR_PEER "$<TARGET_FILE:qel-air-peer>")
add_dependencies(MeshAirProcessTests qel-air qel-air-peer)
