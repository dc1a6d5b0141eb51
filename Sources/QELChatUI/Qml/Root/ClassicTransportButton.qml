import QtQuick
import QtQuick.Controls
import QEL.ChatUI

// One button of the transports row: its title with its icon on a tinted
// rounded rectangle, in the accent colour.
AbstractButton {
    id: button

    required property string title
    required property string symbol
    required property classicPalette colors

    text: title
    Accessible.name: title
    topPadding: 8
    bottomPadding: 8
    leftPadding: 6
    rightPadding: 6
    // Return and Enter press it as Space does.
    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()

    // The title itself is the content, the icon in its left padding: the
    // width it asks for is the title's on one line, never the width the row
    // gave it (a wrapped title's size fed back into the row's shares and the
    // row never settled, drawing the buttons over one another).
    contentItem: Text {
        objectName: "transport-title"
        textFormat: Text.PlainText
        leftPadding: 22 * ClassicTextScale.scale
        verticalAlignment: Text.AlignVCenter
        text: button.title
        color: button.colors.accent
        font.pixelSize: 15 * ClassicTextScale.scale
        wrapMode: Text.Wrap

        ClassicPageIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: button.iconFile(button.symbol)
            side: 16 * ClassicTextScale.scale
            color: button.colors.accent
        }
    }

    background: Rectangle {
        radius: 10
        color: Qt.rgba(button.colors.accent.r, button.colors.accent.g, button.colors.accent.b, 0.12)
        // The keyboard's focus is ringed.
        border.width: button.visualFocus ? 2 : 0
        border.color: button.colors.accent
    }

    function iconFile(symbol: string): string {
        switch (symbol) {
        case "antenna.radiowaves.left.and.right": return "antenna";
        case "icloud": return "icloud";
        default: return "wifi";
        }
    }
}
