import QtQuick
import QEL.ChatUI

// One warning line above protected content: small text, centred, wrapping,
// on the warning colour at low opacity.
Rectangle {
    id: line

    property alias text: label.text
    property classicPalette colors: ClassicTheme.day
    // No element of its own (inside one that is read out whole).
    property bool spokenByParent: false

    implicitHeight: label.implicitHeight
    height: visible ? implicitHeight : 0
    color: Qt.alpha(colors.warning, 0.13)

    Text {
        id: label
        objectName: line.objectName + "-text"
        textFormat: Text.PlainText
        width: parent.width
        padding: 6
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        font.pixelSize: 13 * ClassicTextScale.scale
        color: line.colors.ink
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: line.spokenByParent || !visible
    }
}
