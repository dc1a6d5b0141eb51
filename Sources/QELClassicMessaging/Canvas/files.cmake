# The shared canvas: its wire, its board and the relay's reader and writer.
# A library of its own under the mailbox's; the fuzz targets take only its
# value sources.
add_library(QELClassicCanvas STATIC
    Canvas/CanvasBoard.cpp
    Canvas/CanvasError.cpp
    Canvas/CanvasFrames.cpp
    Canvas/CanvasRelay.cpp
    Canvas/CanvasWire.cpp)
qel_module(QELClassicCanvas)
target_link_libraries(QELClassicCanvas PUBLIC QELChannel QELActor QELAccountKeys QELAccountHello QELWire CQELCrypto)
target_link_libraries(QELClassicMessaging PUBLIC QELClassicCanvas)
