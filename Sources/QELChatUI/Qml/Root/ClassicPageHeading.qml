import QtQuick
import QEL.ChatUI

// A page title in the header style: bold, at most two lines; at an
// accessibility text size as many lines as it takes, never cut.
Text {
    id: heading
    textFormat: Text.PlainText

    required property classicPalette colors
    property bool unlimited: false

    color: colors.ink
    // The title-2 style at the user's text size.
    font.pixelSize: 22 * ClassicTextScale.scale
    font.bold: true
    // Lines break between words only: a login, one word, is cut short with an
    // ellipsis rather than broken in two. Unlimited, a word too long for
    // the line is broken instead.
    wrapMode: unlimited ? Text.WrapAtWordBoundaryOrAnywhere : Text.WordWrap
    maximumLineCount: unlimited ? undefined : 2
    elide: unlimited ? Text.ElideNone : Text.ElideRight
    Accessible.role: Accessible.Heading
    // A role of its own leaves the element's name empty: it says the title.
    Accessible.name: heading.text
}
