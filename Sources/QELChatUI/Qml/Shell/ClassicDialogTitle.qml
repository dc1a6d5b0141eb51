import QtQuick
import QtQuick.Controls
import QEL.ChatUI

// A dialog's title, always shown whole: wrapped over as many lines as it
// needs at any text size, where the stock header cuts it short. Set as the
// dialog's header.
Label {
    required property Dialog dialog

    objectName: "dialog-title"
    text: dialog.title
    visible: text !== ""
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    padding: 16
    // An alert's title: the headline style at the user's text size.
    font.pixelSize: 17 * ClassicTextScale.scale
    font.weight: Font.DemiBold
}
