import QtQuick
import QEL.ChatUI

// A round avatar `side` pixels across made from a name: its first letter or
// digit, white and bold, on a colour chosen from the name; the developer
// contact's picture instead when `developer` is set and the app has one.
// Hidden from assistive technologies.
Item {
    id: avatar

    property string name
    property real side: 40
    property bool developer: false
    property url developerSource: ClassicAvatarRule.developerPicture
    readonly property bool showsPicture: developer && String(developerSource) !== ""

    width: side
    height: side
    implicitWidth: side
    implicitHeight: side
    Accessible.ignored: true

    Rectangle {
        id: circle
        objectName: "avatar-circle"
        anchors.fill: parent
        radius: width / 2
        visible: !avatar.showsPicture
        color: ClassicAvatarRule.swatchColor(avatar.name)

        Text {
            objectName: "avatar-initial"
            textFormat: Text.PlainText
            anchors.fill: parent
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            text: ClassicAvatarRule.initial(avatar.name)
            color: "white"
            font.bold: true
            font.pixelSize: Math.max(1, avatar.side * 0.43)
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: Math.max(1, avatar.side * 0.43 * 0.7)
            maximumLineCount: 1
            // Hiding the avatar hides only itself: its letter is hidden too.
            Accessible.ignored: true
        }
    }

    ClassicAvatarPicture {
        objectName: "avatar-picture"
        anchors.fill: parent
        source: avatar.showsPicture ? avatar.developerSource : ""
        visible: avatar.showsPicture
    }
}
