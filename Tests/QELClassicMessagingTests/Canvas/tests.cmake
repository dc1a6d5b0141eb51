# The shared canvas's wire and board, against known answers and parsers of
# the byte layouts written in the tests; the relay's reader and writer over
# a scripted stream and a clock the tests move; rooms against a scripted
# relay and contact, and two or three rooms drawing through an in-memory
# relay.
qel_test(CanvasTests
    SOURCES
        Canvas/CanvasBoardTests.cpp
        Canvas/CanvasHelloTests.cpp
        Canvas/CanvasRelayTests.cpp
        Canvas/CanvasRoomLockTests.cpp
        Canvas/CanvasRoomTests.cpp
        Canvas/CanvasWireTests.cpp
    LIBS QELClassicCanvas)

# Replaces the global operator new and delete to look into freed memory, so
# it runs in a program of its own.
qel_test(CanvasWipeTests
    SOURCES Canvas/CanvasRoomWipeTests.cpp "${PROJECT_SOURCE_DIR}/Tests/Support/FreedMemory.cpp"
    LIBS QELClassicCanvas)

# The invitation book as values.
qel_test(CanvasInviteTests
    SOURCES
        Canvas/CanvasInviteBookTests.cpp
    LIBS QELClassicCanvas)

# The mailbox's canvas invitations and rooms against a scripted channel; the
# stand-in's rooms and relay over real TLS; two clients meeting in a room.
qel_test(CanvasMailTests
    SOURCES
        Canvas/CanvasMailEndToEndTests.cpp
        Canvas/CanvasMailTests.cpp
        Canvas/CanvasStandTests.cpp
    LIBS QELClassicMessaging)
target_include_directories(CanvasMailTests PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
qel_test_paths(CanvasMailTests
    QEL_PHRASE_WORDS_FILE "${QEL_PHRASE_WORDS_FILE}"
    QEL_STAND "$<TARGET_FILE:qel-stand>")
add_dependencies(CanvasMailTests qel-stand)

# qel-mail-peer's shared canvas commands, and two of its processes meeting
# in a canvas on the stand, each a device with a session bus and a keyring
# of its own started by the mail peers' script.
target_sources(qel-mail-peer PRIVATE Canvas/CanvasPeerCommands.cpp)
target_include_directories(qel-mail-peer PRIVATE "${PROJECT_SOURCE_DIR}/Tests/Support" "${CMAKE_CURRENT_SOURCE_DIR}")
add_executable(CanvasPeersTests Canvas/CanvasPeersTests.cpp)
target_link_libraries(CanvasPeersTests PRIVATE GTest::gtest GTest::gtest_main)
target_include_directories(CanvasPeersTests PRIVATE "${PROJECT_SOURCE_DIR}/Tests/Support")
qel_target_warnings(CanvasPeersTests)
qel_test_paths(CanvasPeersTests
    QEL_STAND "$<TARGET_FILE:qel-stand>"
    QEL_MAIL_PEER "$<TARGET_FILE:qel-mail-peer>"
    QEL_PEERS_ROOT "${CMAKE_CURRENT_BINARY_DIR}")
add_dependencies(CanvasPeersTests qel-stand qel-mail-peer)
add_test(NAME CanvasPeers
    COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/run-mail-peers-tests.sh" $<TARGET_FILE:CanvasPeersTests>)
set_tests_properties(CanvasPeers PROPERTIES TIMEOUT 300)

# Replaces the global operator new and delete to look into freed memory, so
# it runs in a program of its own.
qel_test(CanvasSecretWipeTests
    SOURCES Canvas/CanvasSecretWipeTests.cpp "${PROJECT_SOURCE_DIR}/Tests/Support/FreedMemory.cpp"
    LIBS QELClassicCanvas)
# The same over the mailbox's invitations and rooms.
qel_test(CanvasMailWipeTests
    SOURCES Canvas/CanvasMailWipeTests.cpp "${PROJECT_SOURCE_DIR}/Tests/Support/FreedMemory.cpp"
    LIBS QELClassicMessaging)
target_include_directories(CanvasMailWipeTests PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
qel_test_paths(CanvasMailWipeTests QEL_PHRASE_WORDS_FILE "${QEL_PHRASE_WORDS_FILE}")
