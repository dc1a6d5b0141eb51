import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QEL.ChatUI

// One warning row of the conversation: the text on the amber tone, across
// the full width, shown only while it has a text. With `action` set it
// carries one button (object name `actionName`) that emits `triggered`;
// with `closeLabel` set, a close mark (object name `closeName`) that emits
// `closed`; `second` adds a second button (`secondName`, `secondTriggered`).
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
    property classicPalette colors: ClassicTheme.day

    signal triggered()
    signal secondTriggered()
    signal closed()

    visible: row.text !== ""
    implicitHeight: visible ? Math.max(label.implicitHeight, button.visible ? button.implicitHeight : 0) + 12 : 0
    color: Qt.alpha(row.colors.warning, 0.13)

    RowLayout {
        anchors.fill: parent
        anchors.margins: 6
        spacing: 6

        Text {
            id: label
            Layout.fillWidth: true
            text: row.text
            wrapMode: Text.Wrap
            horizontalAlignment: button.visible || row.closeLabel !== "" ? Text.AlignLeft : Text.AlignHCenter
            font.pixelSize: 13
            color: row.colors.ink
            // A plain text is no element of its own: the warning is read out
            // only as a named one.
            Accessible.role: Accessible.StaticText
            Accessible.name: row.text
            Accessible.ignored: row.text === ""
        }

        Button {
            id: button
            objectName: row.actionName
            visible: row.action !== ""
            flat: true
            text: row.action
            font.pixelSize: 13
            font.weight: Font.DemiBold
            enabled: row.actionEnabled
            onClicked: row.triggered()
        }

        Button {
            objectName: row.secondName
            visible: row.second !== ""
            flat: true
            text: row.second
            font.pixelSize: 13
            font.weight: Font.DemiBold
            onClicked: row.secondTriggered()
        }

        AbstractButton {
            objectName: row.closeName
            visible: row.closeLabel !== ""
            Layout.preferredWidth: 32
            Layout.preferredHeight: 32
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
            }
            background: Item {}
        }
    }
}
