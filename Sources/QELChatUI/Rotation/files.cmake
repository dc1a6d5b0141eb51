# The orientation policy: portrait unless a view that may turn is shown.
list(APPEND QEL_CHATUI_SOURCES
    Rotation/ClassicCameraTurn.h
    Rotation/QELRotationScene.h
    Rotation/QELRotation.h Rotation/QELRotation.cpp
    Rotation/QELTurnsModifier.h Rotation/QELTurnsModifier.cpp
    Rotation/ScreenRotationScene.h Rotation/ScreenRotationScene.cpp)
