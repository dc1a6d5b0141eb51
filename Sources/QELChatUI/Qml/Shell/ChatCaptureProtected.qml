import QtQuick
import QEL.ChatUI

// Chat content wrapped against screen captures. Put the content inside; set
// `role` to ChatCaptureRole.Preview for list-row previews. This system lets
// no window keep itself out of captures, so content views say so in a line
// above the content; while the screen is captured the content is blurred
// under a veil, and after a screenshot a notice row shows until closed.
Item {
    id: root

    default property alias content: slot.data
    property alias isProtected: guard.isProtected
    property alias role: guard.role
    property alias coveredByCall: guard.coveredByCall
    property classicPalette colors: ClassicTheme.day
    // Inside an element that is read out as one (a list row): its lines are
    // no elements of their own.
    property bool spokenByParent: false
    readonly property ChatCaptureProtectedState guard: guard

    readonly property Item body: slot.children.length > 0 ? slot.children[0] : null
    // The height of the lines above the content.
    readonly property real linesHeight: lines.height
    implicitWidth: body ? body.implicitWidth : 0
    implicitHeight: lines.height + (body ? body.implicitHeight : 0)

    ChatCaptureProtectedState {
        id: guard
    }

    Column {
        id: lines
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top

        ChatCaptureLine {
            objectName: "capture-unavailable"
            width: parent.width
            visible: guard.showsUnavailableLine
            text: guard.unavailableText
            colors: root.colors
            spokenByParent: root.spokenByParent
        }

        ChatCaptureLine {
            objectName: "capture-recording"
            width: parent.width
            visible: guard.showsRecordingLine
            text: guard.recordingText
            colors: root.colors
            spokenByParent: root.spokenByParent
        }

        Rectangle {
            objectName: "capture-notice"
            width: parent.width
            height: Math.max(noticeText.implicitHeight, 32)
            visible: guard.noticeShown && guard.role === ChatCaptureRole.Content
            color: Qt.alpha(root.colors.warning, 0.13)

            Row {
                anchors.fill: parent
                anchors.leftMargin: 6
                spacing: 6

                Text {
                    id: noticeText
                    objectName: "capture-notice-text"
                    textFormat: Text.PlainText
                    width: parent.width - 32 - parent.spacing
                    anchors.verticalCenter: parent.verticalCenter
                    text: guard.noticeText
                    wrapMode: Text.Wrap
                    font.pixelSize: 13 * ClassicTextScale.scale
                    color: root.colors.ink
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: root.spokenByParent || !visible
                }

                Item {
                    objectName: "capture-notice-close"
                    width: 32
                    height: 32
                    anchors.verticalCenter: parent.verticalCenter
                    Accessible.role: Accessible.Button
                    Accessible.name: guard.closeText
                    Accessible.onPressAction: guard.dismissNotice()
                    Accessible.ignored: root.spokenByParent
                    // A stop of Tab that Space and Return press as a tap does.
                    activeFocusOnTab: true
                    Keys.onPressed: event => {
                        if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                            guard.dismissNotice();
                            event.accepted = true;
                        }
                    }

                    // The keyboard's ring while it is here.
                    Rectangle {
                        anchors.fill: parent
                        radius: width / 2
                        color: "transparent"
                        border.width: 2
                        border.color: root.colors.ink
                        visible: parent.activeFocus
                    }

                    // The close mark: two crossed strokes, 13 px across.
                    Rectangle {
                        anchors.centerIn: parent
                        width: 15
                        height: 2
                        radius: 1
                        rotation: 45
                        color: root.colors.ink
                    }

                    Rectangle {
                        anchors.centerIn: parent
                        width: 15
                        height: 2
                        radius: 1
                        rotation: -45
                        color: root.colors.ink
                    }

                    TapHandler {
                        onTapped: guard.dismissNotice()
                    }
                }
            }
        }
    }

    Item {
        id: shield
        objectName: "capture-shield"
        anchors.top: lines.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        Item {
            id: slot
            objectName: "capture-slot"
            anchors.fill: parent
        }

        ChatCaptureBlur {
            objectName: "capture-blur"
            anchors.fill: parent
            source: slot
            radius: guard.blurRadius
            active: guard.blurred
        }

        Rectangle {
            objectName: "capture-veil"
            anchors.fill: parent
            visible: guard.blurred
            color: Qt.alpha(root.colors.surface, 0.55)
            Accessible.ignored: true
        }
    }
}
