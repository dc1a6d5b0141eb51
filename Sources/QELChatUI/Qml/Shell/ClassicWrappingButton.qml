import QtQuick
import QtQuick.Controls

// A button whose label is centred and wraps onto more lines where the
// button is too narrow for it at a large text size, instead of being cut
// (an alert's buttons, as wide as the alert). Its colours are the stock
// button's.
Button {
    id: control

    contentItem: Text {
        text: control.text
        font: control.font
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: control.flat && !control.down
               ? (control.visualFocus ? control.palette.highlight : control.palette.windowText)
               : control.palette.buttonText
    }
}
