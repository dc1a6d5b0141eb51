import QtQuick
import QtQuick.Controls
import QEL.ChatUI

// A text button of the photo editor: `text` in the accent colour, at least
// 44 high, the whole frame tappable. The user handles onClicked.
AbstractButton {
    id: word

    property classicPalette colors: ClassicTheme.day

    implicitWidth: Math.max(44, word.implicitContentWidth + 8)
    implicitHeight: Math.max(44, word.implicitContentHeight)
    Accessible.role: Accessible.Button
    Accessible.name: word.text

    contentItem: Text {
        textFormat: Text.PlainText
        text: word.text
        font.pixelSize: 17 * ClassicTextScale.scale
        color: word.colors.tone(0x005E78, 0x87E6F5)
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Item {}
}
