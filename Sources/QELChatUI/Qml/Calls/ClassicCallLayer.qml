import QtQuick
import QtQuick.Controls
import QEL.ChatUI

// Lays the call face over the app: the entry (the return-to-call strip)
// above the content in one column, and the face over both while
// `showsFace` holds. Under the face the column takes no touches, is
// disabled and leaves the accessibility tree, and every popup of the
// window steps aside until the face goes; the keyboard goes into the face
// as it comes and back to where it was after it. Without it the layer adds
// nothing.
//
// Object names: "call-layer-column", "call-layer-face".
Item {
    id: layer

    property bool showsFace: false
    property alias entry: entrySlot.data
    default property alias content: contentSlot.data
    property Component face
    // The window's overlay, where the popups of the app are drawn.
    readonly property Item popups: Overlay.overlay

    Column {
        id: column
        objectName: "call-layer-column"
        anchors.fill: parent
        // Disabled once the keyboard's place on it is taken.
        enabled: !callFirst.shows

        Item {
            id: entrySlot
            width: parent.width
            height: childrenRect.height
        }
        Item {
            id: contentSlot
            width: parent.width
            height: parent.height - entrySlot.height
        }
    }
    ClassicAccessibleCover {
        target: column
        covered: layer.showsFace
    }
    // The questions, choosers and menus open on the window's overlay make
    // way for the face and come back as they were after it; so does the
    // keyboard.
    ClassicCallFirst {
        id: callFirst
        face: faceLoader
        overlay: layer.popups
        page: column
        shows: faceLoader.active
    }
    Loader {
        id: faceLoader
        objectName: "call-layer-face"
        anchors.fill: parent
        active: layer.showsFace && layer.face !== null
        sourceComponent: layer.face
    }
}
