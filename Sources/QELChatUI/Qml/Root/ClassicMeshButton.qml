import QtQuick
import QtQuick.Controls
import QEL.ChatUI

// "Bluetooth рядом": the way to the Bluetooth page from the reconnect notice
// and the settings page, shown only while the mesh desk has an owner (the
// rule is the view's). A swipe-back cannot start on it.
Button {
    id: button

    required property ClassicClientViewModel view
    required property classicPalette colors

    objectName: "mesh-open"
    visible: button.view.offersMesh
    flat: true
    text: button.view.meshLabel
    Accessible.name: button.view.meshLabel
    ChatSwipeRegion.excluding: true
    onClicked: button.view.openMesh()

    contentItem: Row {
        spacing: 8

        ClassicPageIcon {
            objectName: "mesh-open-icon"
            anchors.verticalCenter: parent.verticalCenter
            name: "antenna"
            // The label's icon, grown with its text.
            side: 20 * ClassicTextScale.scale
            color: button.colors.accent
        }

        Text {
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            text: button.view.meshLabel
            color: button.colors.accent
            // No style of its own: the body text at the user's text size.
            font.pixelSize: 17 * ClassicTextScale.scale
        }
    }
}
