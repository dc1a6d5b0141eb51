import QtQuick
import QEL.ChatUI

// The chat list's notice that an edited photo was dropped when the app was
// sent away; its close clears the desk's flag.
ClassicNoteRow {
    id: lost

    property ChatPhotoDesk desk: null

    objectName: "photo-lost"
    closeName: "photo-lost-close"
    visible: lost.desk !== null && lost.desk.lost
    height: visible ? implicitHeight : 0
    text: ChatPhotoLabels.label("lost")
    onClosed: if (lost.desk) lost.desk.lost = false
}
