import QtQuick
import QtQuick.Controls
import QEL.ChatUI

// The question that follows "delete" on a message: one destructive button
// per offered choice, then "Отмена"; the reason, when there is one, under
// the title. It is open while `asking` holds; closing it without a choice
// reports `dismissed`.
Dialog {
    id: dialog
    // Body text at the user's text size for the stock controls inside
    // (a popup takes no font from the items it is declared in).
    font.pixelSize: 17 * ClassicTextScale.scale

    required property bool asking
    // Identifiers ("onlyMine", "everyone") and titles, in order.
    required property var choiceIds
    required property var choiceTitles
    required property string reason
    property string cancelText: "Отмена"
    property classicPalette colors: ClassicTheme.day

    signal chosen(int index)
    signal dismissed()

    objectName: "chat-delete-dialog"
    modal: true
    // The keyboard is the modal's while it is open.
    focus: true
    title: "Удалить только у себя или у всех?"
    ClassicModalName.text: title
    // The title wraps whole, however long it is at the user's text size.
    header: ClassicDialogTitle { dialog: dialog }
    anchors.centerIn: Overlay.overlay
    width: Math.min(340, Overlay.overlay ? Overlay.overlay.width - 32 : 340)
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    // A popup on the overlay does not take the view's palette: the look's
    // colours are its own.
    palette.window: colors.surface
    palette.windowText: colors.ink
    palette.button: colors.fill
    palette.buttonText: colors.ink
    palette.mid: colors.border
    onAskingChanged: asking ? open() : close()
    Component.onCompleted: if (asking) open()
    onClosed: if (asking) dismissed()

    // While the question is open only it is read: the whole window under
    // it leaves the accessibility tree.
    ClassicAccessibleCover {
        alone: dialog
        covered: dialog.visible
    }

    Column {
        width: parent.width
        spacing: 8

        Label {
            objectName: "chat-delete-reason"
            textFormat: Text.PlainText
            visible: dialog.reason !== ""
            width: parent.width
            wrapMode: Text.Wrap
            // The reason under the title, at the user's text size.
            font.pixelSize: 13 * ClassicTextScale.scale
            text: dialog.reason
        }

        Repeater {
            model: dialog.choiceTitles.length
            // qmllint disable unqualified

            Button {
                required property int index
                objectName: "chat-delete-" + dialog.choiceIds[index]
                width: parent.width
                text: dialog.choiceTitles[index]
                palette.buttonText: dialog.colors.danger
                onClicked: dialog.chosen(index)
            }
            // qmllint enable unqualified
        }

        Button {
            objectName: "chat-delete-cancel"
            width: parent.width
            flat: true
            text: dialog.cancelText
            onClicked: dialog.close()
        }
    }
}
