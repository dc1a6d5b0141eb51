import QtQuick
import QEL.ChatUI

// The home page's row: a note was dropped when the app was sent away.
ClassicNoteRow {
    id: lost

    required property ClassicNoteSession session

    objectName: "note-lost"
    closeName: "note-lost-close"
    visible: face.shown
    height: visible ? implicitHeight : 0
    text: face.text
    onClosed: face.close()

    ClassicNoteLost {
        id: face
        session: lost.session
    }
}
