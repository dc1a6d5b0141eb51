import QtQuick
import QtQuick.Controls
import QEL.ChatUI

// The composer's dictation button over `button`.
AbstractButton {
    id: root

    required property ClassicDictationButton button
    property classicPalette colors: ClassicTheme.day

    objectName: "conversation-dictate"
    implicitWidth: 40
    implicitHeight: 46
    Accessible.name: root.button.label
    Accessible.description: root.button.hint
    Component.onCompleted: root.button.check()
    onClicked: root.button.tap()

    contentItem: Text {
        objectName: "conversation-dictate-icon"
        textFormat: Text.PlainText
        // "text.badge.checkmark" while active, else "text.bubble".
        text: root.button.active ? "✓" : "✎"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        // A symbol with no size of its own: as large as the text size.
        font.pixelSize: 19 * ClassicTextScale.scale
        font.weight: Font.DemiBold
        color: root.button.active ? root.colors.tone(0xA1263A, 0xFF8A8A) : root.colors.tone(0x005E78, 0x87E6F5)
        opacity: root.button.iconOpacity * (root.pressed ? 0.45 : 1)
    }
    background: Item {}
}
