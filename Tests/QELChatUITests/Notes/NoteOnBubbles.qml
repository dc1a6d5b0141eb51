import QtQuick
import QEL.ChatUI

// A voice note's bubble view on a message bubble's fill as the conversation
// draws it: the peer's bubble or one's own (`outgoing`), in either look
// (`night`), under the stock controls' palette the app's window gives.
Item {
    id: root

    required property ClassicNoteSession session
    required property ClassicNoteButton button
    required property ClassicNotePanel panel
    required property ClassicNoteBubble bubble
    property bool night: false
    property bool outgoing: false
    readonly property classicPalette colors: ClassicTheme.palette(root.night)

    width: 390
    height: 420
    palette.window: root.colors.page
    palette.windowText: root.colors.ink
    palette.base: root.colors.surface
    palette.button: root.colors.fill
    palette.buttonText: root.colors.ink
    palette.highlight: root.colors.accent
    palette.light: root.colors.surface
    palette.midlight: root.colors.fill
    palette.mid: root.colors.border
    palette.dark: root.colors.tone(0x005E78, 0x315770)

    Rectangle {
        objectName: "note-bubble-fill"
        anchors.fill: parent
        color: root.outgoing ? root.colors.tone(0xD9EBFC, 0x163352) : root.colors.bubble
    }

    ClassicNoteBubbleView {
        x: 12
        y: 12
        bubble: root.bubble
        colors: root.colors
    }
}
