import QtQuick
import QEL.ChatUI

// A voice's picture in a circle, or the name's avatar when there is none.
Item {
    id: root

    property string name
    // The decoded picture; nothing when there is none.
    property var image
    property real side: 56

    implicitWidth: side
    implicitHeight: side
    Accessible.ignored: true

    // Drawn through the circle itself (a clip would only cut to the square).
    ChatPictureView {
        id: disc
        objectName: "speak-face-picture"
        anchors.fill: parent
        visible: pictureWidth > 0
        filled: true
        radius: width / 2
        image: root.image
    }
    ClassicAvatar {
        visible: !disc.visible
        anchors.fill: parent
        name: root.name
        side: root.side
    }
}
