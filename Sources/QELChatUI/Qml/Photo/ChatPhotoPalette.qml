import QtQuick
import QtQuick.Controls
import QEL.ChatUI

// The seven inks as swatches sharing the row's width. The swatch of
// `selected` (an ink's raw value; −1 for none) carries the accent ring;
// a tap reports the ink through chosen().
//
// Object names: `prefix` + "-" + the ink's raw value (0 "Графит" …
// 6 "Чёрный"), each with the ink's name as its accessible name.
Row {
    id: swatches

    property int selected: -1
    property string prefix: "photo-ink"
    property classicPalette colors: ClassicTheme.day

    signal chosen(int ink)

    // qmllint disable unqualified
    Repeater {
        model: ChatPhotoToolRules.inkNames

        AbstractButton {
            id: swatch

            required property int index
            required property string modelData
            readonly property bool marked: swatch.index === swatches.selected

            objectName: swatches.prefix + "-" + swatch.index
            width: swatches.width / 7
            implicitWidth: 42
            implicitHeight: 42
            Accessible.role: Accessible.Button
            Accessible.name: swatch.modelData
            Accessible.selectable: true
            Accessible.selected: swatch.marked
            onClicked: swatches.chosen(swatch.index)

            contentItem: Item {
                Rectangle {
                    anchors.centerIn: parent
                    width: 24
                    height: 24
                    radius: 12
                    color: ChatPhotoToolRules.inkColors[swatch.index]
                    border.width: 1
                    border.color: swatches.colors.tone(0x43566B, 0xCAD7E7)
                }
                Rectangle {
                    objectName: swatches.prefix + "-ring-" + swatch.index
                    anchors.centerIn: parent
                    width: 32
                    height: 32
                    radius: 16
                    visible: swatch.marked
                    color: "transparent"
                    border.width: 2
                    border.color: swatches.colors.tone(0x005E78, 0x87E6F5)
                }
            }
            background: Item {}
        }
    }
    // qmllint enable unqualified
}
