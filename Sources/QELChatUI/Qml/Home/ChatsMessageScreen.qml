import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QEL.ChatUI

// A full-screen message: a symbol on a faint disc, a title and what is
// given as its detail, centred when short and scrolling when long.
ScrollView {
    id: screen

    required property string title
    required property string glyph
    required property color accent
    default property alias detail: details.data
    // A padlock in place of the glyph.
    property bool lockMark: false

    contentWidth: availableWidth
    // What the body needs, so that a long message scrolls to its end (its
    // drawn height also fills a taller window, which the content leaves out).
    contentHeight: body.implicitHeight
    ScrollBar.vertical.policy: ScrollBar.AsNeeded

    Item {
        id: body
        width: screen.availableWidth
        implicitHeight: column.implicitHeight + 48
        height: Math.max(screen.availableHeight, implicitHeight)

        ColumnLayout {
            id: column
            anchors.centerIn: parent
            width: Math.min(360, parent.width - 48)
            spacing: 16

            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 76
                implicitHeight: 76
                radius: 38
                color: Qt.rgba(screen.accent.r, screen.accent.g, screen.accent.b, 0.1)
                Accessible.ignored: true
                Text {
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    visible: !screen.lockMark
                    // The symbol is drawn, not read.
                    Accessible.ignored: true
                    text: screen.glyph
                    font.pixelSize: 34
                    font.weight: Font.Medium
                    color: screen.accent
                }
                ChatsLockMark {
                    anchors.centerIn: parent
                    visible: screen.lockMark
                    tint: screen.accent
                    size: 32
                }
            }
            Text {
                objectName: "chats-message-title"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: screen.title
                font.pixelSize: 22 * ClassicTextScale.scale
                font.weight: Font.DemiBold
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                color: screen.palette.windowText
                Accessible.role: Accessible.Heading
                Accessible.name: screen.title
            }
            ColumnLayout {
                id: details
                Layout.fillWidth: true
                spacing: 16
            }
        }
    }
}
