import QtQuick
import QtQuick.Controls
import QEL.ChatUI

// The help a control shows while the pointer rests on it: its words in the
// footnote size at the user's text size (a popup takes no font from its
// control). The popup is no named element of its own, so its words are:
// a screen reader reads the help as the text it shows.
ToolTip {
    id: help

    font.pixelSize: 13 * ClassicTextScale.scale

    contentItem: Text {
        textFormat: Text.PlainText
        text: help.text
        font: help.font
        wrapMode: Text.Wrap
        color: help.palette.toolTipText
        Accessible.role: Accessible.StaticText
        Accessible.name: help.text
        Accessible.ignored: help.text === ""
    }
}
