import QtQuick
import QEL.ChatUI

// A sheet's root: its content takes touches only while the app is in
// front; otherwise an opaque cover with "QEL" hides it. No swipe back of
// the page under it starts on it.
Item {
    id: sheet

    default property alias content: slot.data
    // Whether the app is in front; the application state unless set (read
    // through a plain value: the lint's type data lacks the state member).
    readonly property var application: Qt.application
    property bool active: application ? application.state === Qt.ApplicationActive : false

    // A swipe back of the page under the sheet never starts on it: a
    // stroke or a drag to the right stays with what the sheet shows.
    ChatSwipeRegion.excluding: true

    Item {
        id: slot
        anchors.fill: parent
        enabled: sheet.active
    }
    ClassicAccessibleCover {
        target: slot
        covered: !sheet.active
    }

    Rectangle {
        objectName: "private-sheet-cover"
        anchors.fill: parent
        visible: !sheet.active
        color: Qt.rgba(0.07, 0.14, 0.23, 1)
        Text {
            anchors.centerIn: parent
            text: "QEL"
            color: "white"
            font.pixelSize: 34 * ClassicTextScale.scale
            font.bold: true
        }
        MouseArea { anchors.fill: parent }
    }
}
