import QtQuick
import QtQuick.Controls
import QEL.ChatUI

// "Выйти из учётной записи?" while the view's confirmation is open; either
// button closes it, "Выйти" signs out.
Dialog {
    id: dialog

    required property ClassicClientViewModel view
    required property classicPalette colors

    objectName: "chats-sign-out-confirmation"
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    title: "Выйти из учётной записи?"
    closePolicy: Popup.CloseOnEscape
    visible: view.confirmExit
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
