import QtQuick
import QtQuick.Controls

// A dialog's title as the stock header draws it (bold, 12 of padding, on
// the dialog's own colour), wrapping onto more lines where the dialog is
// too narrow for it at a large text size instead of being cut:
//   header: ClassicDialogTitle { text: dialog.title }
Label {
    id: title
    visible: text !== ""
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    font.bold: true
    padding: 12
    background: Rectangle {
        x: 1
        y: 1
        width: title.width - 2
        height: title.height - 1
        color: title.palette.window
    }
}
