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
        Canvas/CanvasRoomTests.cpp
        Canvas/CanvasWireTests.cpp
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
target_compile_definitions(CanvasMailTests PRIVATE QEL_PHRASE_WORDS_FILE="${QEL_PHRASE_WORDS_FILE}"
    QEL_STAND="$<TARGET_FILE:qel-stand>")
add_dependencies(CanvasMailTests qel-stand)
