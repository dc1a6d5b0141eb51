import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QEL.ChatUI

// One warning row of the conversation: the text on the amber tone, across
// the full width, shown only while it has a text. With `action` set it
// carries one button (object name `actionName`) that emits `triggered`;
// with `closeLabel` set, a close mark (object name `closeName`) that emits
// `closed`; `second` adds a second button (`secondName`, `secondTriggered`).
// A `stacked` row puts its buttons under the text at the leading edge,
// 14 apart (the second under the first where the two do not fit across),
// padded 10 across and 6 down; a row with a close mark is padded
// on its leading side only, the mark's 32-point frame ending the row; any
// other row has 6 on every side.
Rectangle {
    id: row

    property string text
    property string action
    property string actionName
    property bool actionEnabled: true
    property string second
    property string secondName
    property string closeLabel
    property string closeName
    property bool stacked: false
    property classicPalette colors: ClassicTheme.day

    signal triggered()
    signal secondTriggered()
    signal closed()

    visible: row.text !== ""
    implicitHeight: visible ? parts.implicitHeight + parts.anchors.topMargin + parts.anchors.bottomMargin : 0
    color: Qt.alpha(row.colors.warning, 0.13)

    readonly property bool closable: row.closeLabel !== ""

    GridLayout {
        id: parts
        anchors.fill: parent
        anchors.leftMargin: row.stacked ? 10 : 6
        anchors.rightMargin: row.stacked ? 10 : row.closable ? 0 : 6
        anchors.topMargin: row.closable ? 0 : 6
        anchors.bottomMargin: row.closable ? 0 : 6
        columns: row.stacked ? 1 : 3
        rowSpacing: 6
        columnSpacing: 6

        Text {
            id: label
            objectName: "notice-text"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            text: row.text
            wrapMode: Text.Wrap
            horizontalAlignment: buttons.visible || row.closable || row.stacked ? Text.AlignLeft : Text.AlignHCenter
            font.pixelSize: 13 * ClassicTextScale.scale
            color: row.colors.ink
            // A plain text is no element of its own: the warning is read out
            // only as a named one.
            Accessible.role: Accessible.StaticText
            Accessible.name: row.text
            Accessible.ignored: row.text === ""
        }

        // Side by side while both fit across the row; a stacked row puts
        // the second under the first once they do not (two answers at a
        // large text size), so that neither runs past the window's edge.
        GridLayout {
            id: buttons
            visible: row.action !== "" || row.second !== ""
            Layout.alignment: row.stacked ? Qt.AlignLeft : Qt.AlignVCenter
            columns: row.stacked && first.visible && secondButton.visible
                     && first.implicitWidth + columnSpacing + secondButton.implicitWidth > parts.width ? 1 : 2
            columnSpacing: 14
            rowSpacing: 0

            Button {
                id: first
                objectName: row.actionName
                visible: row.action !== ""
                flat: true
                // Stacked, the title starts at the text's edge.
                horizontalPadding: row.stacked ? 0 : 8
                text: row.action
                font.pixelSize: (row.stacked ? 15 : 13) * ClassicTextScale.scale
                font.weight: Font.DemiBold
                enabled: row.actionEnabled
                onClicked: row.triggered()
            }

            Button {
                id: secondButton
                objectName: row.secondName
                visible: row.second !== ""
                flat: true
                horizontalPadding: row.stacked ? 0 : 8
                text: row.second
                font.pixelSize: (row.stacked ? 15 : 13) * ClassicTextScale.scale
                font.weight: Font.DemiBold
                onClicked: row.secondTriggered()
            }
        }

        AbstractButton {
            objectName: row.closeName
            visible: row.closable
            Layout.preferredWidth: 32
            Layout.preferredHeight: 32
            Layout.alignment: Qt.AlignVCenter
            text: row.closeLabel
            Accessible.name: row.closeLabel
            onClicked: row.closed()

            contentItem: Text {
                text: "✕"
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: row.colors.ink
                // The button says its name; the glyph is not read.
                Accessible.ignored: true
            }
            background: Item {}
        }
    }
}
