# The proof frames and transcript, the proof exchange against a hand-played
# peer, the call identity and the tunnel between two engines over an
# in-memory pipe with fresh personas, on a manual clock.
qel_test(QELCallTunnelTests
    SOURCES Calls/Proof/ProofFrameTests.cpp Calls/Proof/ProofExchangeTests.cpp Calls/Tunnel/IdentityTests.cpp
        Calls/Tunnel/TunnelTests.cpp
    LIBS QELClassicAccount QELLetters)
# The meeting, the tunnel and the UDP path through a real qel-stand.
qel_test(QELCallStandTests
    SOURCES Calls/Tunnel/TunnelStandTests.cpp
    LIBS QELClassicAccount QELLetters)
qel_test_paths(QELCallStandTests QEL_STAND "$<TARGET_FILE:qel-stand>")
add_dependencies(QELCallStandTests qel-stand)
# The tunnel's opening through two accounts' vaults on a live qel-stand.
qel_test(QELCallTunnelAccountTests
    SOURCES Calls/Tunnel/TunnelAccountTests.cpp
    LIBS QELClassicAccount QELLetters)
qel_test_paths(QELCallTunnelAccountTests
    QEL_PHRASE_WORDS_FILE "${QEL_PHRASE_WORDS_FILE}"
    QEL_STAND "$<TARGET_FILE:qel-stand>")
add_dependencies(QELCallTunnelAccountTests qel-stand)
# Replaces the global operator new and delete to look into freed memory, so
# it runs in a program of its own.
qel_test(QELCallIdentityWipeTests
    SOURCES Calls/Tunnel/IdentityWipeTests.cpp "${PROJECT_SOURCE_DIR}/Tests/Support/FreedMemory.cpp"
    LIBS QELClassicAccount QELLetters)
