import QtQuick
import QtQuick.Controls
import QEL.ChatUI

// The square icon button of the chat list header and the page header:
//   ClassicTool { name: "Настройки"; icon.name: "gearshape"; onClicked: ... }
// `name` is the accessibility label and the hover help; `filled` gives the
// accent look. Disabling it (or anything around it) halves its opacity and
// stops its taps.
AbstractButton {
    id: tool

    required property string name
    property bool filled: false
    property classicPalette colors: ClassicTheme.day

    implicitWidth: 44
    implicitHeight: 44
    padding: 0
    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    opacity: ClassicToolRule.opacity(enabled)
    text: name
    display: AbstractButton.IconOnly
    Accessible.name: name
    // Return and Enter press it as Space does.
    Keys.onReturnPressed: tool.clicked()
    Keys.onEnterPressed: tool.clicked()

    // A disabled tool keeps the hover it had (a page slid over it leaves
    // it drawn and only disabled), so the help goes with the enabling. The
    // help is the tool's own, in the footnote size at the user's text size,
    // its words read; a tool made under the resting pointer shows it once
    // it is in a window.
    ClassicHelp {
        objectName: "tool-help"
        visible: tool.hovered && tool.enabled && tool.name !== "" && tool.Window.window !== null
        text: tool.name
        delay: 600
    }

    background: Rectangle {
        objectName: "tool-background"
        radius: 10
        color: ClassicToolRule.background(tool.filled, tool.colors)
        // The keyboard's focus is ringed.
        border.width: tool.visualFocus ? 2 : 0
        border.color: tool.colors.ink
    }

    contentItem: Item {
        ClassicToolIcon {
            objectName: "tool-icon"
            anchors.centerIn: parent
            width: 20
            height: 20
            source: ClassicToolRule.iconSource(tool.icon.name)
            color: ClassicToolRule.iconColor(tool.filled, tool.colors)
        }
    }
}
