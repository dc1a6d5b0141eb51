import QtQuick
import QEL.ChatUI

// The unread badge: the count ("99+" above 99) on an accent capsule, named
// for assistive technologies with the exact count.
Rectangle {
    id: badge

    required property string count
    required property string label
    required property classicPalette colors

    implicitWidth: Math.max(implicitHeight, number.implicitWidth + 14)
    implicitHeight: number.implicitHeight + 4
    radius: height / 2
    color: colors.tone(0x005E78, 0x87E6F5)
    Accessible.role: Accessible.StaticText
    Accessible.name: label

    Text {
        id: number
        objectName: badge.objectName + "-count"
        textFormat: Text.PlainText
        anchors.centerIn: parent
        text: badge.count
        color: badge.colors.tone(0xF8FAFC, 0x0B1421)
        font.pixelSize: 12 * ClassicTextScale.scale
        font.bold: true
        Accessible.ignored: true
    }
}
