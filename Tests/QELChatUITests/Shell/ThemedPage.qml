import QtQuick
import QEL.ChatUI

// A page coloured the way the root view colours its screens: the scheme of
// the stored mode at the clock's hour.
Rectangle {
    id: page
    required property ClassicThemeClock clock
    property int mode: ClassicThemeMode.Automatic
    readonly property classicPalette colors: ClassicTheme.paletteFor(mode, clock.hour)
    width: 200
    height: 120
    color: colors.page

    Text {
        objectName: "page-title"
        anchors.centerIn: parent
        text: "Чаты"
        color: page.colors.ink
        font.pixelSize: 24
    }
}
