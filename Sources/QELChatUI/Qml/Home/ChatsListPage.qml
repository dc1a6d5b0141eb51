import QtQuick
import QtQuick.Layouts
import QEL.ChatUI

// The chats page: the status block with the connection line and the
// notices, then the chat list or, with no chats, a message screen.
ColumnLayout {
    id: page

    required property ChatsHomeView view
    readonly property classicPalette colors: ClassicTheme.palette(view.dark)

    spacing: 0

    readonly property var glyphs: ({
        "checkmark.circle": "✓",
        "exclamationmark.circle": "!",
        "arrow.triangle.2.circlepath": "↻",
        "minus.circle": "−"
    })

    // The connection line in the subheadline style and the notices in the
    // footnote style, at the user's text size; the block grows with them.
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: status.implicitHeight + 24
        color: page.view.statusBacking

        ColumnLayout {
            id: status
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 20
            anchors.rightMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8

            RowLayout {
                spacing: 6
                Text {
                    textFormat: Text.PlainText
                    text: page.glyphs[page.view.statusSymbol] ?? ""
                    color: page.view.accent
                    font.pixelSize: 15 * ClassicTextScale.scale
                    Accessible.ignored: true
                }
                Text {
                    objectName: "chats-connection"
                    textFormat: Text.PlainText
                    color: page.colors.ink
                    Layout.fillWidth: true
                    text: page.view.connection
                    font.pixelSize: 15 * ClassicTextScale.scale
                    wrapMode: Text.WordWrap
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
            Text {
                objectName: "chats-notice"
                textFormat: Text.PlainText
                color: page.colors.muted
                Layout.fillWidth: true
                visible: page.view.notice.length > 0
                text: page.view.notice
                font.pixelSize: 13 * ClassicTextScale.scale
                wrapMode: Text.WordWrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.ignored: !visible
            }
            Text {
                objectName: "chats-guessing"
                textFormat: Text.PlainText
                color: page.colors.muted
                Layout.fillWidth: true
                visible: page.view.guessingLine.length > 0
                text: page.view.guessingLine
                font.pixelSize: 13 * ClassicTextScale.scale
                wrapMode: Text.WordWrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.ignored: !visible
            }
            Text {
                objectName: "chats-skipped"
                textFormat: Text.PlainText
                color: page.colors.muted
                Layout.fillWidth: true
                visible: page.view.skippedLine.length > 0
                text: page.view.skippedLine
                font.pixelSize: 13 * ClassicTextScale.scale
                wrapMode: Text.WordWrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.ignored: !visible
            }
        }
    }

    ListView {
        objectName: "chats-list"
        Layout.fillWidth: true
        Layout.fillHeight: true
        visible: page.view.hasChats
        clip: true
        model: page.view.chats
        // The list makes its rows inside itself; the names resolve through
        // this file's context all the same.
        // qmllint disable unqualified
        delegate: ChatListRow {
            width: ListView.view.width
            colors: page.colors
        }
        // qmllint enable unqualified
    }

    ChatsMessageScreen {
        objectName: "chats-empty"
        Layout.fillWidth: true
        Layout.fillHeight: true
        visible: !page.view.hasChats
        title: "Переписка появится в следующей версии"
        glyph: "✉"
        accent: page.view.accent
    }
}
