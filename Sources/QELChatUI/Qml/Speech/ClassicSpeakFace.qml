import QtQuick
import QEL.ChatUI

// A voice's picture in a circle, or the name's avatar when there is none.
Item {
    id: root

    property string name
    // A data address of the decoded picture; empty when none.
    property string image
    property real side: 56

    implicitWidth: side
    implicitHeight: side
    Accessible.ignored: true

    Rectangle {
        id: disc
        visible: root.image !== ""
        anchors.fill: parent
        radius: width / 2
        clip: true
        color: "transparent"
        Image {
            anchors.fill: parent
            source: root.image
            fillMode: Image.PreserveAspectCrop
            smooth: true
        }
    }
    ClassicAvatar {
        visible: root.image === ""
        anchors.fill: parent
        name: root.name
        side: root.side
    }
}
