import QtQuick
import QEL.ChatUI

// A page title in the header style: bold, at most two lines.
Text {
    required property classicPalette colors

    color: colors.ink
    font.pixelSize: 22
    font.bold: true
    // Lines break between words only: a login, one word, is cut short with an
    // ellipsis rather than broken in two.
    wrapMode: Text.WordWrap
    maximumLineCount: 2
    elide: Text.ElideRight
    Accessible.role: Accessible.Heading
}
