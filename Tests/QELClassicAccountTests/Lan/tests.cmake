# The LAN link's pure rules, identity, file layer and sealed store, on
# temporary folders and the in-memory keychain.
find_package(nlohmann_json 3 REQUIRED)
qel_test(QELLanTests
    SOURCES Lan/LanNamesTests.cpp Lan/LanIdentityTests.cpp Lan/LanStoreTests.cpp Lan/LanAcceptTests.cpp
        Lan/LanLinkTests.cpp Lan/LanRenewalTests.cpp Lan/LanTransferTests.cpp Lan/LanWireTests.cpp
    LIBS QELClassicAccount nlohmann_json::nlohmann_json)
qel_test_paths(QELLanTests QEL_PHRASE_WORDS_FILE "${QEL_PHRASE_WORDS_FILE}")
# Two qel-lan-peer processes in network namespaces (loopback without them),
# and an outside TLS 1.3 client on OpenSSL against one of them.
qel_test(QELLanPeerTests
    SOURCES Lan/LanPeerEndToEndTests.cpp Lan/LanOutsideClientTests.cpp
    LIBS nlohmann_json::nlohmann_json OpenSSL::SSL OpenSSL::Crypto)
qel_test_paths(QELLanPeerTests QEL_LAN_PEER "$<TARGET_FILE:qel-lan-peer>")
add_dependencies(QELLanPeerTests qel-lan-peer)
