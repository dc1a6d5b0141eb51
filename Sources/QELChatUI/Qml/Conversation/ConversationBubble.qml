import QtQuick
import QtQuick.Controls
import QEL.ChatUI

// A message bubble: author line, quote strip, body, footer with the edited
// mark, the time and an own record's delivery mark; the context menu and
// the swipe to the left that answers the record. A file record's bubble
// holds its attachment card in place of the body.
Item {
    id: bubble

    property int index
    property real maxWidth: 280
    property string body
    property bool outgoing
    property string author
    property string time
    property bool edited
    property string status
    property string statusMark
    property bool statusClock
    property int statusTone
    property bool quoted
    property string quoteAuthor
    property string quoteExcerpt
    property string quoteLabel
    property bool canReply
    property bool canCopy
    property ChatAttachmentCard card: null
    property ClassicChatTranscript transcript
    property classicPalette colors: ClassicTheme.day

    // The offset of a running swipe; 0 at rest.
    property real swipe: 0

    readonly property color ownFill: colors.tone(0xD9EBFC, 0x163352)
    readonly property real inner: maxWidth - 22

    width: Math.min(maxWidth, Math.max(stack.implicitWidth + 22, 80))
    height: visible ? stack.implicitHeight + 14 : 0

    Rectangle {
        anchors.fill: parent
        anchors.leftMargin: bubble.swipe
        anchors.rightMargin: -bubble.swipe
        radius: 13
        color: bubble.outgoing ? bubble.ownFill : bubble.colors.bubble
        border.width: 0.7
        border.color: Qt.alpha(bubble.colors.border, 0.78)

        Column {
            id: stack
            x: 11
            y: 7
            width: bubble.width - 22
            spacing: 4

            Text {
                objectName: "bubble-author"
                visible: bubble.author !== ""
                text: bubble.author
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: bubble.colors.accent
            }

            Rectangle {
                objectName: "bubble-quote"
                visible: bubble.quoted
                property string text: bubble.quoteLabel
                width: Math.min(bubble.inner, quoteLines.implicitWidth + 24)
                implicitWidth: quoteLines.implicitWidth + 24
                height: quoteLines.implicitHeight + 8
                radius: 8
                color: Qt.alpha(bubble.colors.bubbleTint, 0.55)
                Accessible.name: bubble.quoteLabel

                Rectangle {
                    x: 7
                    y: 4
                    width: 3
                    height: parent.height - 8
                    radius: 1.5
                    color: bubble.colors.accent
                }

                Column {
                    id: quoteLines
                    x: 17
                    y: 4
                    spacing: 1

                    Text {
                        objectName: "bubble-quote-author"
                        width: Math.min(implicitWidth, bubble.inner - 24)
                        text: bubble.quoteAuthor
                        elide: Text.ElideRight
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: bubble.colors.accent
                    }

                    Text {
                        objectName: "bubble-quote-excerpt"
                        width: Math.min(implicitWidth, bubble.inner - 24)
                        text: bubble.quoteExcerpt
                        elide: Text.ElideRight
                        font.pixelSize: 15
                        color: bubble.colors.muted
                    }
                }

                TapHandler {
                    onTapped: bubble.transcript.openQuote(bubble.index)
                }
            }

            // qmllint disable unqualified
            Loader {
                objectName: "bubble-card"
                active: bubble.card !== null
                visible: active
                sourceComponent: ChatAttachmentCardView {
                    card: bubble.card
                    night: bubble.colors.night
                    colors: bubble.colors
                }
            }
            // qmllint enable unqualified

            Text {
                objectName: "bubble-text"
                visible: bubble.card === null
                width: Math.min(implicitWidth, bubble.inner)
                text: bubble.body
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 18
                color: bubble.colors.ink
            }

            Row {
                spacing: 4

                Text {
                    objectName: "bubble-edited"
                    visible: bubble.edited
                    text: bubble.transcript ? bubble.transcript.editedText : ""
                    font.pixelSize: 13
                    color: bubble.colors.muted
                }

                Text {
                    objectName: "bubble-time"
                    text: bubble.time
                    font.pixelSize: 13
                    color: bubble.colors.muted
                }

                Item {
                    objectName: "bubble-status"
                    visible: bubble.outgoing
                    property string text: bubble.status
                    width: bubble.statusClock ? 13 : mark.implicitWidth
                    height: mark.implicitHeight
                    Accessible.name: bubble.status

                    Text {
                        id: mark
                        visible: !bubble.statusClock
                        text: bubble.statusMark
                        font.pixelSize: 13
                        font.weight: bubble.statusTone === 1 ? Font.DemiBold : Font.Normal
                        color: bubble.statusTone === 2 ? bubble.colors.danger
                             : bubble.statusTone === 1 ? bubble.colors.accent : bubble.colors.muted
                    }

                    // The queue clock: a ring with two hands.
                    Rectangle {
                        visible: bubble.statusClock
                        anchors.centerIn: parent
                        width: 11
                        height: 11
                        radius: 5.5
                        color: "transparent"
                        border.width: 1.2
                        border.color: bubble.colors.muted

                        Rectangle {
                            x: 5
                            y: 2
                            width: 1.2
                            height: 4
                            color: bubble.colors.muted
                        }

                        Rectangle {
                            x: 5
                            y: 5
                            width: 3
                            height: 1.2
                            color: bubble.colors.muted
                        }
                    }
                }
            }
        }
    }

    Menu {
        id: menu
        objectName: "bubble-menu"

        MenuItem {
            objectName: "bubble-menu-reply"
            visible: bubble.canReply
            height: visible ? implicitHeight : 0
            text: bubble.transcript ? bubble.transcript.replyTitle : ""
            onTriggered: bubble.transcript.reply(bubble.index)
        }

        MenuItem {
            objectName: "bubble-menu-copy"
            visible: bubble.canCopy
            height: visible ? implicitHeight : 0
            text: bubble.transcript ? bubble.transcript.copyTitle : ""
            onTriggered: bubble.transcript.copy(bubble.index)
        }
    }

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: if (bubble.canReply || bubble.canCopy) menu.popup()
    }

    TapHandler {
        onLongPressed: if (bubble.canReply || bubble.canCopy) menu.popup()
    }

    DragHandler {
        id: drag
        target: null
        dragThreshold: 24
        yAxis.enabled: false
        onTranslationChanged: bubble.swipe = bubble.transcript.swipeOffset(bubble.index, drag.translation.x,
                                                                           drag.translation.y, bubble.swipe)
        onActiveChanged: {
            if (!drag.active) {
                bubble.transcript.swipeEnded(bubble.index, bubble.lastX, bubble.lastY);
                bubble.swipe = 0;
            }
        }
    }

    // The last translation of the running drag, kept for its end.
    property real lastX: 0
    property real lastY: 0
    Connections {
        target: drag
        function onTranslationChanged() {
            bubble.lastX = drag.translation.x;
            bubble.lastY = drag.translation.y;
        }
    }
}
