import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QEL.ChatUI

// The developer contact's row at the head of the list: its login with the
// key mark and the pin, its key state in words, its chat's preview and
// unread badge. A tap opens its chat; it has no menu.
ItemDelegate {
    id: row

    required property ClassicChatsList list
    required property classicPalette colors
    property bool separated: false
    // An accessibility text size: no avatar, the name and the key line not
    // cut, the preview up to three lines.
    property bool accessibilitySize: false

    objectName: "chats-developer"
    implicitHeight: Math.max(72, implicitContentHeight + topPadding + bottomPadding)
    leftPadding: 12
    rightPadding: 12
    topPadding: 10
    bottomPadding: 10
    Accessible.name: list.leadSpoken
    // A stop of Tab (a delegate takes none by itself); a click leaves the
    // focus where it was.
    focusPolicy: Qt.TabFocus
    // Return and Enter press it as Space does.
    Keys.onReturnPressed: row.clicked()
    Keys.onEnterPressed: row.clicked()

    readonly property color secondaryColor: colors.tone(0x43566B, 0xCAD7E7)
    readonly property color accentColor: colors.tone(0x005E78, 0x87E6F5)
    readonly property bool previewHoldsEmoji: ClassicEmojiText.holds(row.list.leadPreview)
    readonly property int previewLines: row.accessibilitySize ? 3 : 1
    // A preview line's height: that of the taller of its two fonts.
    readonly property real previewLineHeight: Math.max(previewMetrics.height, emojiMetrics.height)
    FontMetrics {
        id: previewMetrics
        font.pixelSize: 15 * ClassicTextScale.scale
    }
    FontMetrics {
        id: emojiMetrics
        font.family: ClassicEmojiText.family
        font.pixelSize: 15 * ClassicTextScale.scale
    }

    // It heads the card: its top corners are the card's, rounded, and so
    // are its bottom ones when no chat row follows.
    background: Item {
        clip: true

        Rectangle {
            width: parent.width
            height: parent.height + (row.separated ? 12 : 0)
            radius: 12
            // The keyboard's focus is shown as a press is.
            color: row.down || row.visualFocus ? row.colors.pressed : row.colors.tone(0xFFFFFF, 0x142032)
        }

        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.leftMargin: 68
            anchors.rightMargin: 10
            height: 0.5
            visible: row.separated
            color: row.colors.tone(0xB6C6D5, 0x293A51)
            opacity: 0.55
        }
    }

    // Read out as one element: its name says everything the row shows, and
    // nothing inside it is an element of its own.
    contentItem: RowLayout {
        spacing: 11

        ClassicAvatar {
            objectName: "chats-developer-avatar"
            visible: !row.accessibilitySize
            name: row.list.leadName.slice(1)
            side: 46
            developer: row.list.leadChecked
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4

            RowLayout {
                Layout.fillWidth: true
                spacing: 4

                Text {
                    objectName: "chats-developer-name"
                    textFormat: Text.PlainText
                    text: row.list.leadName
                    color: row.colors.tone(0x152439, 0xE9EEF7)
                    font.pixelSize: 17 * ClassicTextScale.scale
                    font.weight: row.list.leadBold ? Font.Bold : Font.Medium
                    Layout.fillWidth: row.accessibilitySize
                    maximumLineCount: row.accessibilitySize ? undefined : 1
                    wrapMode: row.accessibilitySize ? Text.WrapAtWordBoundaryOrAnywhere : Text.NoWrap
                    elide: row.accessibilitySize ? Text.ElideNone : Text.ElideRight
                    Accessible.ignored: true
                }

                Text {
                    objectName: "chats-developer-check"
                    visible: row.list.leadChecked
                    text: "✓"
                    color: row.accentColor
                    font.pixelSize: 17 * ClassicTextScale.scale
                    Accessible.ignored: true
                }

                ClassicChatIcon {
                    objectName: "chats-developer-pin"
                    name: "pin.fill"
                    side: 12 * ClassicTextScale.scale
                    color: row.secondaryColor
                    Accessible.ignored: true
                }

                Item {
                    Layout.fillWidth: true
                }

                ClassicChatBadge {
                    objectName: "chats-developer-badge"
                    visible: row.list.leadBadge !== ""
                    count: row.list.leadBadge
                    label: row.list.leadBadgeLabel
                    colors: row.colors
                    Accessible.ignored: true
                }
            }

            Text {
                objectName: "chats-developer-key-line"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: row.list.leadKeyLine
                color: row.list.leadKeyWarning ? row.colors.tone(0x784400, 0xFFD18E) : row.accentColor
                font.pixelSize: 15 * ClassicTextScale.scale
                maximumLineCount: row.accessibilitySize ? undefined : 2
                wrapMode: Text.Wrap
                elide: row.accessibilitySize ? Text.ElideNone : Text.ElideRight
                Accessible.ignored: true
            }

            ChatCaptureProtected {
                Layout.fillWidth: true
                visible: row.list.leadPreview !== ""
                role: ChatCaptureRole.Preview
                colors: row.colors
                spokenByParent: true

                // Emoji come from the colour emoji font: rich text names it,
                // and rich text is not cut by lines, so the preview is
                // clipped to its lines here. The peer's text is escaped
                // there, and without emoji it stays plain text.
                Item {
                    width: parent.width
                    implicitWidth: children[0].implicitWidth
                    implicitHeight: row.previewHoldsEmoji
                                    ? Math.min(children[0].implicitHeight, row.previewLines * row.previewLineHeight)
                                    : children[0].implicitHeight
                    height: implicitHeight
                    clip: row.previewHoldsEmoji

                    Text {
                        objectName: "chats-developer-preview"
                        textFormat: row.previewHoldsEmoji ? Text.RichText : Text.PlainText
                        width: parent.width
                        text: row.previewHoldsEmoji ? ClassicEmojiText.markup(row.list.leadPreview) : row.list.leadPreview
                        color: row.secondaryColor
                        font.pixelSize: 15 * ClassicTextScale.scale
                        maximumLineCount: row.previewLines
                        wrapMode: Text.Wrap
                        elide: Text.ElideRight
                        Accessible.ignored: true
                    }
                }
            }
        }
    }
}
