import QtQuick
import QEL.ChatUI

// The voice-note controls in the conversation's own composer bar: the
// microphone in the bar and the recording panel in the bar's protected
// slot, under a notice line standing for the transcript's. The bar keeps
// its bottom edge, as at the foot of the conversation, and grows upwards.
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

    ConversationComposer {
        id: composer
    }

    ConversationComposerBar {
        objectName: "composer"
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 60
        width: parent.width
        composer: composer
        noteButton: root.button
        notePanel: root.panel
        showsMicrophone: true
    }
}
