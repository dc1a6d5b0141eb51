import QtQuick
import QtQuick.Controls
import QEL.ChatUI

// An undo or redo button: the symbol in a 44 × 44 frame, disabled and at
// 0.4 opacity while there is no step to take (`available` false).
AbstractButton {
    id: button

    required property string symbol
    required property string label
    property bool available: false
    property classicPalette colors: ClassicTheme.day

    implicitWidth: 44
    implicitHeight: 44
    enabled: button.available
    opacity: button.available ? 1 : 0.4
    Accessible.role: Accessible.Button
    Accessible.name: button.label

    contentItem: Item {
        ClassicToolIcon {
            anchors.centerIn: parent
            width: 22
            height: 22
            source: ChatPhotoEditorRules.symbolIcon(button.symbol)
            color: button.colors.accent
        }
    }
}
