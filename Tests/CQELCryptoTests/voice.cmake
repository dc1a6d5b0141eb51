# The in-memory TLS engine. The tests also build peers and parse certificates
# with libssl directly, so they link OpenSSL themselves.
qel_test(CQELVoiceTLSTests
    SOURCES
        VoiceTLSSupport.cpp
        VoiceTLSSessionTests.cpp
        VoiceTLSIdentityTests.cpp
        VoiceTLSPeerTests.cpp
    LIBS
        CQELCrypto OpenSSL::SSL OpenSSL::Crypto Threads::Threads ${CMAKE_DL_LIBS})
