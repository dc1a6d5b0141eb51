import QtQuick
import QtQuick.Controls
import QEL.ChatUI

// A 44 by 44 button showing one symbol in the accent colour; its title is
// what assistive technology reads and the tooltip.
Button {
    id: button

    required property string title
    required property string glyph
    required property color accent

    implicitWidth: 44
    implicitHeight: 44
    flat: true
    padding: 0
    Accessible.name: button.title
    hoverEnabled: true
    // A disabled button keeps the hover it had (a page slid over the home
    // leaves it drawn and only disabled), so the help goes with the enabling.
    // The help is the button's own, in the footnote size at the user's text
    // size (the shared help of the style takes neither), its words read.
    ClassicHelp {
        objectName: "icon-help"
        visible: button.hovered && button.enabled && button.Window.window !== null
        text: button.title
    }
    // A padlock in place of the glyph.
    property bool lockMark: false

    contentItem: Item {
        Text {
            textFormat: Text.PlainText
            anchors.centerIn: parent
            visible: !button.lockMark
            text: button.glyph
            font.pixelSize: 19
            font.weight: Font.Medium
            color: button.accent
        }
        ChatsLockMark {
            anchors.centerIn: parent
            visible: button.lockMark
            tint: button.accent
            size: 19
        }
    }
    background: Item {}
}
