import QtQuick
import QtQuick.Controls
import QEL.ChatUI

// "Выйти из учётной записи?" while the view's confirmation is open; either
// button closes it, "Выйти" signs out.
Dialog {
    id: dialog
    // Body text at the user's text size for the stock controls inside
    // (a popup takes no font from the items it is declared in).
    font.pixelSize: 17 * ClassicTextScale.scale

    required property ClassicClientViewModel view
    required property classicPalette colors

    objectName: "chats-sign-out-confirmation"
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    // The keyboard is the modal's while it is open.
    focus: true
    title: "Выйти из учётной записи?"
    ClassicModalName.text: title
    // The title wraps whole, however long it is at the user's text size.
    header: ClassicDialogTitle { dialog: dialog }
    // As wide as its words, but no wider than the window can show.
    width: parent ? Math.min(implicitWidth, parent.width - 32) : implicitWidth
    closePolicy: Popup.CloseOnEscape
    visible: view.confirmExit
    // A popup on the overlay does not take the view's palette: the look's
    // colours are its own.
    palette.window: colors.surface
    palette.windowText: colors.ink
    palette.button: colors.fill
    palette.buttonText: colors.ink
    palette.mid: colors.border
    onClosed: if (dialog.view.confirmExit) dialog.view.cancelSignOut()

    footer: DialogButtonBox {
        Button {
            objectName: "chats-sign-out-cancel"
            text: "Отмена"
            onClicked: dialog.view.cancelSignOut()
        }
        Button {
            objectName: "chats-sign-out-confirm"
            text: "Выйти"
            palette.buttonText: dialog.colors.danger
            onClicked: dialog.view.confirmSignOut()
        }
    }
}
