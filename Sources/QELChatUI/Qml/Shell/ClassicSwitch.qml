import QtQuick
import QtQuick.Controls
import QEL.ChatUI

// A switch in the look's colours, readable as a control on the page and on
// panels: the off track and the knob's ring in a grey that stands out at
// 3:1 from both, the on track in the accent, the knob in the page's colour
// (so it stands out from either track), the label in the ink, wrapping
// onto more lines where one is too narrow for it, never cut.
Switch {
    id: control

    property classicPalette colors: ClassicTheme.day

    palette.midlight: colors.outline
    palette.mid: colors.outline
    palette.dark: colors.accent
    palette.window: colors.page
    palette.light: colors.pressed
    palette.windowText: colors.ink
    palette.highlight: colors.accent

    contentItem: Text {
        leftPadding: control.indicator && !control.mirrored ? control.indicator.width + control.spacing : 0
        rightPadding: control.indicator && control.mirrored ? control.indicator.width + control.spacing : 0
        text: control.text
        font: control.font
        color: control.palette.windowText
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.Wrap
    }
}
