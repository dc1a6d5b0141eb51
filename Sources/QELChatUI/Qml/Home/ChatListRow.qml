import QtQuick
import QtQuick.Layouts
import QEL.ChatUI

// One chat of the list: its name and last activity, the login under a
// title, the preview, the unread count, a changed key and queued messages,
// in the look's text and secondary colours. Read out as one element: its
// name says every line, and no line is an element of its own.
Item {
    id: row

    required property string login
    required property string name
    required property string loginLine
    required property string time
    required property string preview
    required property string unread
    required property bool keyChanged
    required property bool queued
    required property string spoken
    required property classicPalette colors

    objectName: "chats-row-" + row.login
    implicitHeight: lines.implicitHeight + 12
    Accessible.role: Accessible.ListItem
    Accessible.name: row.spoken

    // The name in the headline style, the preview in the body style and
    // the other lines in the caption style, at the user's text size; the
    // row grows with its lines.
    ColumnLayout {
        id: lines
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        y: 6
        spacing: 5

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Text {
                objectName: "chats-row-name"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: row.name
                font.pixelSize: 17 * ClassicTextScale.scale
                font.weight: Font.DemiBold
                maximumLineCount: 2
                wrapMode: Text.WordWrap
                elide: Text.ElideRight
                color: row.colors.ink
                Accessible.ignored: true
            }
            Text {
                objectName: "chats-row-time"
                textFormat: Text.PlainText
                visible: row.time.length > 0
                text: row.time
                font.pixelSize: 12 * ClassicTextScale.scale
                color: row.colors.muted
                Accessible.ignored: true
            }
        }
        Text {
            objectName: "chats-row-login"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            visible: row.loginLine.length > 0
            text: row.loginLine
            font.pixelSize: 12 * ClassicTextScale.scale
            color: row.colors.muted
            Accessible.ignored: true
        }
        Text {
            objectName: "chats-row-preview"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            visible: row.preview.length > 0
            text: row.preview
            // The body style, the platform's text style for a line given
            // none.
            font.pixelSize: 17 * ClassicTextScale.scale
            maximumLineCount: 2
            wrapMode: Text.WordWrap
            elide: Text.ElideRight
            color: row.colors.ink
            Accessible.ignored: true
        }
        Text {
            objectName: "chats-row-unread"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            visible: row.unread.length > 0
            text: row.unread
            font.pixelSize: 12 * ClassicTextScale.scale
            font.bold: true
            color: row.colors.ink
            Accessible.ignored: true
        }
        Text {
            objectName: "chats-row-key"
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            visible: row.keyChanged
            text: "⚷ Ключи собеседника изменились"
            font.pixelSize: 12 * ClassicTextScale.scale
            color: row.colors.ink
            Accessible.ignored: true
        }
        Text {
            objectName: "chats-row-queued"
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            visible: row.queued
            text: "◷ Есть неотправленные сообщения"
            font.pixelSize: 12 * ClassicTextScale.scale
            color: row.colors.ink
            Accessible.ignored: true
        }
    }
}
