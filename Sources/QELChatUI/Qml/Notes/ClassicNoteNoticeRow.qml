import QtQuick
import QEL.ChatUI

// The session's notice in the conversation of `peer`.
ClassicNoteRow {
    id: notice

    required property ClassicNoteSession session
    required property string peer

    objectName: "note-notice"
    closeName: "note-notice-close"
    visible: face.shown
    height: visible ? implicitHeight : 0
    text: face.text
    onClosed: face.close()

    ClassicNoteNotice {
        id: face
        session: notice.session
        peer: notice.peer
    }
}
