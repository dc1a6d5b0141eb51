import QtQuick
import QtQuick.Controls
import QEL.ChatUI

// A capsule button filled with the accent colour.
Button {
    id: button

    required property color accent
    required property bool dark

    flat: true
    leftPadding: 20
    rightPadding: 20
    topPadding: 12
    bottomPadding: 12
    contentItem: Text {
        textFormat: Text.PlainText
        text: button.text
        font.pixelSize: 17 * ClassicTextScale.scale
        font.weight: Font.DemiBold
        color: button.dark ? "black" : "white"
        horizontalAlignment: Text.AlignHCenter
        opacity: button.enabled ? 1 : 0.5
    }
    background: Rectangle {
        radius: height / 2
        color: button.accent
        opacity: button.enabled ? 1 : 0.5
    }
}
