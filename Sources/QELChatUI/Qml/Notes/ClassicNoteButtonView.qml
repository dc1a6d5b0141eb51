import QtQuick
import QtQuick.Controls
import QEL.ChatUI

// The hold-to-record microphone button of the composer. The finger's
// movement goes to `button` as a translation from where it went down.
// A button besides: reached by Tab, pressed by Space, Return or an
// assistive technology's press, and disabled while `button` is.
AbstractButton {
    id: root

    required property ClassicNoteButton button

    objectName: "conversation-microphone"
    implicitWidth: 46
    implicitHeight: 46
    enabled: root.button.enabled
    // A stop of Tab; a press leaves the focus where it was.
    focusPolicy: Qt.TabFocus
    Accessible.role: Accessible.Button
    Accessible.name: root.button.label
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    onClicked: root.button.activate()

    // Disabled, only the fill dims; the glyph keeps its colour.
    background: Rectangle {
        radius: 12
        color: Qt.rgba(1, 180 / 255, 84 / 255, root.button.enabled ? 1 : 0.56)
        border.width: root.visualFocus ? 2 : 0
        border.color: "#221503"
    }

    contentItem: Item {
        ClassicNoteMicrophoneMark {
            anchors.centerIn: parent
            side: 22
            color: "#221503"
        }
    }

    MouseArea {
        id: hold

        property point origin

        anchors.fill: parent
        preventStealing: true
        onPressed: mouse => {
            hold.origin = Qt.point(mouse.x, mouse.y)
            root.button.move(0, 0)
        }
        onPositionChanged: mouse => root.button.move(mouse.x - hold.origin.x, mouse.y - hold.origin.y)
        onReleased: root.button.lift()
        onCanceled: root.button.cancel()
    }
}
