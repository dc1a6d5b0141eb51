import QtQuick
import QtQuick.Controls
import QEL.ChatUI

// The delete switch's alert: a title (the chat's name, or the message
// itself), the message below when the title is the chat's name, and either
// "OK" or, for the question to add a contact, its default button and
// "Отмена".
Dialog {
    id: alert
    // Body text at the user's text size for the stock controls inside
    // (a popup takes no font from the items it is declared in).
    font.pixelSize: 17 * ClassicTextScale.scale

    required property ClassicDeleteSwitch deletion
    property classicPalette colors: ClassicTheme.day

    objectName: "chat-delete-alert"
    // Read by its title, which it draws in its content.
    ClassicModalName.text: deletion.alertTitle
    modal: true
    // The keyboard is the modal's while it is open.
    focus: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(340, Overlay.overlay ? Overlay.overlay.width - 32 : 340)
    closePolicy: Popup.CloseOnEscape
    // A popup on the overlay does not take the view's palette: the look's
    // colours are its own (the default button on the look's dark accent).
    palette.window: colors.surface
    palette.windowText: colors.ink
    palette.button: colors.fill
    palette.buttonText: colors.ink
    palette.mid: colors.border
    palette.dark: colors.tone(0x005E78, 0x315770)
    palette.brightText: "#FFFFFF"
    visible: deletion.alertShown
    onClosed: deletion.dismissAlert()

    // While the alert is open only it is read: the whole window under it
    // leaves the accessibility tree.
    ClassicAccessibleCover {
        alone: alert
        covered: alert.visible
    }

    Column {
        width: parent.width
        spacing: 8

        Label {
            objectName: "chat-alert-title"
            textFormat: Text.PlainText
            width: parent.width
            wrapMode: Text.Wrap
            font.weight: Font.DemiBold
            text: alert.deletion.alertTitle
        }

        Label {
            objectName: "chat-alert-message"
            textFormat: Text.PlainText
            visible: text !== ""
            width: parent.width
            wrapMode: Text.Wrap
            text: alert.deletion.alertMessage
        }

        Button {
            objectName: "chat-alert-accept"
            width: parent.width
            highlighted: true
            text: alert.deletion.alertAction
            onClicked: alert.deletion.acceptAlert()
        }

        Button {
            objectName: "chat-alert-cancel"
            visible: alert.deletion.alertAsks
            width: parent.width
            flat: true
            text: alert.deletion.cancelText
            onClicked: alert.deletion.dismissAlert()
        }
    }
}
