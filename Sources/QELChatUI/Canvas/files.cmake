# The shared canvas screen, its drawing queue and ink shapes, and the
# conversation's canvas banner, over the canvas side of the mailbox.
list(APPEND QEL_CHATUI_SOURCES
    Canvas/SharedCanvasRoom.h Canvas/SharedCanvasRoom.cpp
    Canvas/SharedCanvasMailbox.h Canvas/SharedCanvasMailbox.cpp
    Canvas/SharedInkShape.h Canvas/SharedInkShape.cpp
    Canvas/SharedDrawingQueue.h Canvas/SharedDrawingQueue.cpp
    Canvas/ClassicSharedCanvasView.h Canvas/ClassicSharedCanvasView.cpp
    Canvas/ClassicCanvasInvitationBanner.h Canvas/ClassicCanvasInvitationBanner.cpp
    Canvas/SharedCanvasPaper.h Canvas/SharedCanvasPaper.cpp
    Canvas/ConversationCanvas.cpp)
# The canvas screen's fixed texts.
list(APPEND QEL_CHATUI_SOURCES
    Canvas/ClassicCanvasLabels.h Canvas/ClassicCanvasLabels.cpp)
