# Photo editor: colour settings with their matrix and the opaque working
# copies; turns, mirroring and the crop frame.
list(APPEND QEL_CHATUI_SOURCES
    Photo/ChatPhotoColor.h Photo/ChatPhotoColor.cpp
    Photo/ChatPhotoCrop.h Photo/ChatPhotoCrop.cpp)
# The edit state and its undo history; ink strokes and the pen; text labels.
list(APPEND QEL_CHATUI_SOURCES
    Photo/ChatPhotoEdit.h Photo/ChatPhotoEdit.cpp
    Photo/ChatPhotoInk.h Photo/ChatPhotoInk.cpp
    Photo/ChatPhotoLabel.h Photo/ChatPhotoLabel.cpp)
# The sent picture: rendering, the JPEG quality ladder and the metadata filter.
list(APPEND QEL_CHATUI_SOURCES
    Photo/ChatPhotoResult.h Photo/ChatPhotoResult.cpp Photo/ChatPhotoJPEG.cpp)
# The editing view's geometry: pane fitting, crop pulls, label grips and
# the tool sections.
list(APPEND QEL_CHATUI_SOURCES
    Photo/ChatPhotoPane.h Photo/ChatPhotoPane.cpp)
# The pinch bridge the attachments' photo viewer zooms with.
list(APPEND QEL_CHATUI_SOURCES
    Photo/ChatPhotoPinch.h Photo/ChatPhotoPinch.cpp)
# The editor's and the camera's fixed texts.
list(APPEND QEL_CHATUI_SOURCES
    Photo/ChatPhotoLabels.h Photo/ChatPhotoLabels.cpp)
# The editing surface: the photo with its ink, labels and crop frame, and
# the fingers that edit them.
list(APPEND QEL_CHATUI_SOURCES
    Photo/ChatPhotoSurface.h Photo/ChatPhotoSurface.cpp)
# The editor screen's fixed rules (tab symbols, chip texts, slider values)
# and the icons of its top bar and tabs.
list(APPEND QEL_CHATUI_SOURCES
    Photo/ChatPhotoEditor.h Photo/ChatPhotoEditor.cpp)
list(APPEND QEL_CHATUI_RESOURCES
    Icons/Photo/arrow.uturn.backward.svg
    Icons/Photo/arrow.uturn.forward.svg
    Icons/Photo/crop.svg
    Icons/Photo/slider.horizontal.3.svg
    Icons/Photo/textformat.svg
    Icons/Photo/scribble.svg)
# The editor model with its background work, the photo desk and its watch.
list(APPEND QEL_CHATUI_SOURCES
    Photo/ChatPhotoDraft.h Photo/ChatPhotoDraft.cpp Photo/ChatPhotoPicked.cpp
    Photo/ChatPhotoDesk.h Photo/ChatPhotoDesk.cpp)
# The photo sheet's rules and preview picture; the label and ink tools' texts,
# limits and style changes.
list(APPEND QEL_CHATUI_SOURCES
    Photo/ChatPhotoSheet.h Photo/ChatPhotoSheet.cpp
    Photo/ChatPhotoTools.h Photo/ChatPhotoTools.cpp)
# Picking a picture file and shooting a still with the camera.
list(APPEND QEL_CHATUI_SOURCES
    Photo/ChatPhotoPicker.h Photo/ChatPhotoPicker.cpp)
