import QtQuick
import QEL.ChatUI

// The voice-note controls as the conversation lays them out: the notice
// row on top, a bubble, and the composer with the microphone button under
// the recording panel; the lost-note row of the home page at the bottom.
Item {
    id: root

    required property ClassicNoteSession session
    required property ClassicNoteButton button
    required property ClassicNotePanel panel
    required property ClassicNoteBubble bubble

    width: 390
    height: 420

    Rectangle {
        anchors.fill: parent
        color: "#F4F7FA"
    }

    Column {
        width: parent.width
        spacing: 8

        ClassicNoteNoticeRow {
            width: parent.width
            session: root.session
            peer: "bob"
        }

        ClassicNoteBubbleView {
            x: 12
            bubble: root.bubble
        }
    }

    Item {
        id: composer
        objectName: "composer"
        y: 300
        width: parent.width
        height: 60

        ClassicNoteButtonView {
            anchors.centerIn: parent
            button: root.button
        }

        ClassicNotePanelView {
            anchors.fill: parent
            panel: root.panel
        }
    }

    ClassicNoteLostRow {
        y: 380
        width: parent.width
        session: root.session
    }
}
