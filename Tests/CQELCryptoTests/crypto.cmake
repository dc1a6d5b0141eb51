find_package(nlohmann_json 3 REQUIRED)
qel_test(CQELCryptoTests
    SOURCES
        CryptoBytesTests.cpp
        CryptoP256Tests.cpp
        CryptoPostQuantumTests.cpp
        CryptoSha256RunTests.cpp
        CryptoKnownAnswerTests.cpp
        CryptoThreadTests.cpp
    LIBS CQELCrypto nlohmann_json::nlohmann_json)
