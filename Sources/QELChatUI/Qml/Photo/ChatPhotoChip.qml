import QtQuick
import QtQuick.Controls
import QEL.ChatUI

// A chip of the photo editor: `text` on a rounded tile, the chosen tile
// colour while `on`. One line, shrinking to 0.7 of its size before it is
// cut. The user handles onClicked.
AbstractButton {
    id: chip

    property bool on: false
    property classicPalette colors: ClassicTheme.day

    implicitWidth: chip.implicitContentWidth + 20
    implicitHeight: Math.max(40, chip.implicitContentHeight)
    leftPadding: 10
    rightPadding: 10
    Accessible.role: Accessible.Button
    Accessible.name: chip.text
    Accessible.selectable: true
    Accessible.selected: chip.on

    contentItem: Text {
        textFormat: Text.PlainText
        text: chip.text
        font.pixelSize: 13 * ClassicTextScale.scale
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: 9 * ClassicTextScale.scale
        elide: Text.ElideRight
        maximumLineCount: 1
        color: chip.colors.tone(0x152439, 0xE9EEF7)
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: 12
        color: chip.on ? chip.colors.tone(0xB7D9EF, 0x315770) : chip.colors.tone(0xE3EBF2, 0x22334A)
    }
}
