import QtQuick
import QEL.ChatUI

// A page title in the header style: bold, at most two lines.
Text {
    required property classicPalette colors

    color: colors.ink
    font.pixelSize: 22
    font.bold: true
    wrapMode: Text.Wrap
    maximumLineCount: 2
    elide: Text.ElideRight
    Accessible.role: Accessible.Heading
}
