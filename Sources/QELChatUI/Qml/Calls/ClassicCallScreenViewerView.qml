import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QEL.ChatUI

// The peer's shared screen over everything: the picture zoomed by pinching
// (1× to 4×), panned by dragging while zoomed, reset by a double tap; the
// close button and the notes. Every rule is the viewer's.
//
// Object names: "call-screen-viewer", "call-screen-picture",
// "call-screen-waiting", "call-screen-close", "call-screen-note".
Rectangle {
    id: viewer
    objectName: "call-screen-viewer"

    required property ClassicCallScreenViewer screen

    color: "black"
    Accessible.role: Accessible.Dialog
    Accessible.name: "Собеседник показывает экран"

    QELTurnsModifier {
        enabled: true
    }

    // Over everything: while it is up only the viewer is read, in the whole
    // window, and the keyboard is the viewer's.
    ClassicAccessibleCover {
        alone: viewer
        covered: viewer.visible
    }
    // The viewer holds the keyboard from the start; Tab and Backtab take it
    // to the close button, where the ring shows it.
    Component.onCompleted: viewer.forceActiveFocus()
    Keys.onTabPressed: event => {
        closeButton.forceActiveFocus(Qt.TabFocusReason);
        event.accepted = true;
    }
    Keys.onBacktabPressed: event => {
        closeButton.forceActiveFocus(Qt.BacktabFocusReason);
        event.accepted = true;
    }

    Item {
        id: area
        anchors.fill: parent
        clip: true
        onWidthChanged: viewer.screen.setArea(width, height)
        onHeightChanged: viewer.screen.setArea(width, height)
        Component.onCompleted: viewer.screen.setArea(width, height)

        ClassicCallPictureItem {
            objectName: "call-screen-picture"
            anchors.fill: parent
            visible: viewer.screen.hasPicture
            // qmllint disable type
            image: viewer.screen.image
            // qmllint enable type
            magnification: viewer.screen.scale
            shiftX: viewer.screen.shiftX
            shiftY: viewer.screen.shiftY
            Accessible.name: "Собеседник показывает экран"
        }
        Text {
            objectName: "call-screen-waiting"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            anchors.centerIn: parent
            // Within the viewer's margins: at a large text size the line
            // breaks rather than running past the edges.
            width: parent.width - 24
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            visible: !viewer.screen.hasPicture
            color: "white"
            font.pixelSize: 17 * ClassicTextScale.scale
            text: "Ждём изображение экрана…"
        }
        PinchHandler {
            target: null
            property real last: 1
            onActiveChanged: {
                if (active) {
                    last = 1;
                } else {
                    viewer.screen.pinchEnded(last);
                }
            }
            onScaleChanged: {
                if (!active) return;
                last = activeScale;
                viewer.screen.pinchChanged(activeScale);
            }
        }
        DragHandler {
            target: null
            dragThreshold: 10
            property vector2d last
            onTranslationChanged: {
                last = translation;
                viewer.screen.panChanged(translation.x, translation.y);
            }
            onActiveChanged: {
                if (!active) viewer.screen.panEnded(last.x, last.y);
            }
        }
        TapHandler {
            onDoubleTapped: viewer.screen.doubleTap()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            Item {
                Layout.fillWidth: true
            }
            AbstractButton {
                id: closeButton
                objectName: "call-screen-close"
                // The viewer's only stop for the keyboard: Tab and Backtab
                // stay on it rather than going on to the call's buttons
                // under it.
                Keys.onTabPressed: event => event.accepted = true
                Keys.onBacktabPressed: event => event.accepted = true
                implicitHeight: Math.max(44, implicitContentHeight)
                implicitWidth: implicitContentWidth + 32
                text: "Закрыть"
                Accessible.name: "Закрыть"
                onClicked: viewer.screen.close()
                background: Rectangle {
                    radius: height / 2
                    color: Qt.rgba(0, 0, 0, 0.55)
                }
                contentItem: Item {
                    // The row's own size: the row is centred in this item,
                    // so its place follows this item's size.
                    implicitWidth: children[0].implicitWidth
                    implicitHeight: children[0].implicitHeight
                    Row {
                        anchors.centerIn: parent
                        spacing: 6
                        ClassicToolIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 17
                            height: 17
                            source: "qrc:/qt/qml/QEL/ChatUI/Icons/Calls/xmark.svg"
                            color: "white"
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            font.pixelSize: 17
                            font.weight: Font.DemiBold
                            color: "white"
                            text: "Закрыть"
                        }
                    }
                }
            }
        }
        Item {
            Layout.fillHeight: true
        }
        Repeater {
            model: viewer.screen.notes
            delegate: Rectangle {
                required property string modelData
                objectName: "call-screen-note"
                Layout.alignment: Qt.AlignHCenter
                // qmllint disable unqualified
                implicitWidth: Math.min(note.implicitWidth + 16, viewer.width - 24)
                // qmllint enable unqualified
                implicitHeight: note.implicitHeight + 16
                radius: 8
                color: Qt.rgba(0, 0, 0, 0.55)
                property alias text: note.text
                Text {
                    id: note
                    objectName: "call-screen-note-text"
                    textFormat: Text.PlainText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    anchors.centerIn: parent
                    width: parent.width - 16
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    // The footnote style, at the user's text size.
                    font.pixelSize: 13 * ClassicTextScale.scale
                    color: "white"
                    text: parent.modelData
                }
            }
        }
    }
}
