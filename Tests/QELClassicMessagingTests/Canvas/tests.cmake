# The shared canvas's wire and board, against known answers and parsers of
# the byte layouts written in the tests; the relay's reader and writer over
# a scripted stream and a clock the tests move.
qel_test(CanvasTests
    SOURCES
        Canvas/CanvasBoardTests.cpp
        Canvas/CanvasRelayTests.cpp
        Canvas/CanvasWireTests.cpp
    LIBS QELClassicCanvas)
