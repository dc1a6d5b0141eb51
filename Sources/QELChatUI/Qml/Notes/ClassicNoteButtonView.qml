import QtQuick
import QEL.ChatUI

// The hold-to-record microphone button of the composer. The finger's
// movement goes to `button` as a translation from where it went down.
Rectangle {
    id: root

    required property ClassicNoteButton button

    objectName: "conversation-microphone"
    implicitWidth: 46
    implicitHeight: 46
    radius: 12
    color: "#FFB454"
    opacity: root.button.enabled ? 1 : 0.56
    Accessible.role: Accessible.Button
    Accessible.name: root.button.label
    Accessible.onPressAction: root.button.activate()

    ClassicNoteMicrophoneMark {
        anchors.centerIn: parent
        side: 22
        color: "#221503"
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
