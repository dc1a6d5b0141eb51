# Drawing: the ink document with its pen tables, the one-finger hold and
# touch base every ink view derives from, the zoom over the sheet, and the
# drawing sheet that sends a drawing as a picture.
list(APPEND QEL_CHATUI_SOURCES
    Drawing/ChatInkDocument.h Drawing/ChatInkDocument.cpp
    Drawing/ChatInkHold.h Drawing/ChatInkHold.cpp
    Drawing/ChatInkTouchView.h Drawing/ChatInkTouchView.cpp
    Drawing/ChatInkViewport.h Drawing/ChatInkViewport.cpp
    Drawing/ClassicDrawingCanvas.h Drawing/ClassicDrawingCanvas.cpp)
