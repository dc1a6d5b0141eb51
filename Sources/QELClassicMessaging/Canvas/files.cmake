# The shared canvas: its wire, its board, the relay's reader and writer and
# the live room. A library of its own under the mailbox's; the fuzz targets
# take only its value sources.
add_library(QELClassicCanvas STATIC
    Canvas/CanvasBoard.cpp
    Canvas/CanvasError.cpp
    Canvas/CanvasFrames.cpp
    Canvas/CanvasRelay.cpp
    Canvas/CanvasRoomTables.cpp
    Canvas/CanvasSigningKey.cpp
    Canvas/CanvasWire.cpp
    Canvas/ClassicCanvasRoom.cpp
    Canvas/ClassicCanvasState.cpp
    Canvas/Invitations/CanvasInviteBook.cpp)
qel_module(QELClassicCanvas)
target_link_libraries(QELClassicCanvas PUBLIC QELClassicAccount QELBundleVerifier QELChannel QELActor QELAccountKeys QELAccountHello QELWire CQELCrypto)
target_link_libraries(QELClassicMessaging PUBLIC QELClassicCanvas)
# The mailbox's canvas operations: invitations, the trust gate and the rooms.
target_sources(QELClassicMessaging PRIVATE
    Canvas/Mailbox/ClassicCanvasNetwork.cpp
    Canvas/Mailbox/ClassicMailboxCanvas.cpp
    Canvas/Mailbox/ClassicMailboxCanvasRooms.cpp)
