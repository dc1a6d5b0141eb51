# The mesh's crypto vocabulary, device identity, hybrid offer, pair record
# and the pairing exchange.
list(APPEND QEL_MESH_SOURCES
    Mesh/Crypto/MeshBytes.cpp
    Mesh/Crypto/MeshDeviceIdentity.cpp
    Mesh/Crypto/MeshHybridOffer.cpp
    Mesh/Crypto/MeshPairError.cpp
    Mesh/Crypto/MeshPairExchange.cpp
    Mesh/Crypto/MeshPairRecord.cpp
    Mesh/Crypto/MeshPairSecrets.cpp)
