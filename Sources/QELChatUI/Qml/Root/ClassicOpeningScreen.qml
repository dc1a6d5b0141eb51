import QtQuick
import QtQuick.Controls
import QEL.ChatUI

// A spinning indicator with "Входим в QEL…" in the middle of the window.
// The indicator turns only while the screen can be seen: under the privacy
// cover it stands still, since every turn would draw the window anew.
Item {
    id: screen

    required property classicPalette colors
    property bool moving: true

    Column {
        anchors.centerIn: parent
        spacing: 10

        BusyIndicator {
            objectName: "chats-opening-progress"
            anchors.horizontalCenter: parent.horizontalCenter
            running: screen.moving
        }

        Text {
            objectName: "chats-opening"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Входим в QEL…"
            color: screen.colors.ink
            font.pixelSize: 17 * ClassicTextScale.scale
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
