import QtQuick
import QtQuick.Controls
import QEL.ChatUI

// A pen-width button: a capsule 20 long and 2, 4 or 6 thick (`index` 0…2)
// turned by −23°, on the chosen tile colour while `on`. The user handles
// onClicked.
AbstractButton {
    id: pen

    required property int index
    property bool on: false
    property classicPalette colors: ClassicTheme.day

    implicitWidth: 42
    implicitHeight: 42
    Accessible.role: Accessible.Button
    Accessible.name: ChatPhotoToolRules.widths[pen.index] ?? ""
    Accessible.selectable: true
    Accessible.selected: pen.on

    contentItem: Item {
        Rectangle {
            anchors.centerIn: parent
            width: 20
            height: ChatPhotoToolRules.penThickness(pen.index)
            radius: height / 2
            rotation: -23
            color: pen.colors.tone(0x152439, 0xE9EEF7)
        }
    }
    background: Rectangle {
        radius: 10
        color: pen.on ? pen.colors.tone(0xB7D9EF, 0x315770) : "transparent"
    }
}
