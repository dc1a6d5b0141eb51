import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QEL.ChatUI

// The conversation's canvas banner: one full-width button while the
// banner holds an invitation, nothing (no height) otherwise. It polls while
// it is on screen.
//
// Object names: canvas-banner (this item), canvas-banner-button (text: its title).
ColumnLayout {
    id: banner
    objectName: "canvas-banner"

    required property ClassicCanvasInvitationBanner model
    property classicPalette colors: ClassicTheme.day

    // The model goes before the banner does (the conversation lets go of
    // it first): until then the banner shows nothing.
    readonly property bool shown: banner.model?.shown ?? false
    readonly property string title: banner.model?.title ?? ""

    spacing: 0
    visible: banner.shown

    Component.onCompleted: banner.model.appear()
    Component.onDestruction: if (banner.model) banner.model.disappear()

    Button {
        objectName: "canvas-banner-button"
        visible: banner.shown
        Layout.fillWidth: true
        Layout.leftMargin: 12
        Layout.rightMargin: 12
        flat: true
        text: banner.title
        onClicked: banner.model.open()
        contentItem: Text {
            textFormat: Text.PlainText
            text: "✎  " + banner.title
            horizontalAlignment: Text.AlignLeft
            verticalAlignment: Text.AlignVCenter
            // Its lines break inside the banner at a large text size.
            wrapMode: Text.Wrap
            // The banner's title at the user's text size.
            font.pixelSize: 14 * ClassicTextScale.scale
            font.weight: Font.DemiBold
            color: banner.colors.accent
        }
    }
}
