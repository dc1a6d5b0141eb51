import QtQuick
import QtQuick.Controls
import QEL.ChatUI

// The photo sheet over a conversation: the whole photo flow for one draft
// of the photo desk, kept out of screen captures. It follows the draft
// alone: the desk (or the account closing) may close or drop the draft at
// any time, and the presenter removes the sheet once the desk lets go.
// The sheet goes away only that way; it offers no way to swipe it off.
//
// `send` is the send step: a function called with the draft that hands it
// to the desk with the conversation's attachment action.
//
// Object names: photo-sheet (this item), photo-question (the question
// "Удалить изменения?") with photo-question-delete and photo-question-keep;
// the preview and the editor name their own controls.
Rectangle {
    id: sheet
    objectName: "photo-sheet"

    required property ChatPhotoDraft draft
    required property ChatPhotoDesk desk
    property string peer
    property var send
    property classicPalette colors: ClassicTheme.day

    // Answers the question when the sheet goes, so it does not come back
    // when the same draft is shown again.
    function answered() {
        if (sheet.draft && sheet.draft.asking) sheet.draft.asking = false;
    }

    color: sheet.colors.tone(0xF8FAFC, 0x0B1421)
    // A swipe back of the page under the sheet never starts on it: the
    // sheet goes only when the desk lets go of its draft.
    ChatSwipeRegion.excluding: true

    // The sheet is modal: nothing under it takes a touch, a click or the
    // wheel while it is up.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        onWheel: wheel => wheel.accepted = true
    }

    ChatCaptureProtected {
        anchors.fill: parent
        isProtected: true
        role: ChatCaptureRole.Content
        colors: sheet.colors

        ChatPhotoScreen {
            anchors.fill: parent
            draft: sheet.draft
            colors: sheet.colors
            onCancel: ChatPhotoSheetRules.cancel(sheet.draft, sheet.desk)
            onSend: {
                if (typeof sheet.send === "function" && sheet.draft) sheet.send.call(null, sheet.draft);
            }
        }
    }

    // While the question is open only it is read, in the whole window: the
    // editor under it leaves the accessibility tree.
    ClassicAccessibleCover {
        alone: question
        covered: question.visible
    }

    Dialog {
        id: question
        objectName: "photo-question"
        // Body text at the user's text size for the stock controls inside
        // (a popup takes no font from the items it is declared in).
        font.pixelSize: 17 * ClassicTextScale.scale
        anchors.centerIn: parent
        modal: true
        title: ChatPhotoSheetRules.questionTitle
        ClassicModalName.text: title
        // The title wraps whole, however long it is at the user's text size.
        header: ClassicDialogTitle { dialog: question }
        // As wide as its words, but no wider than the window can show.
        width: parent ? Math.min(implicitWidth, parent.width - 32) : implicitWidth
        closePolicy: Popup.CloseOnEscape
        visible: sheet.draft?.asking ?? false
        // A popup on the overlay does not take the sheet's palette: the
        // look's colours are its own.
        palette.window: sheet.colors.surface
        palette.windowText: sheet.colors.ink
        palette.button: sheet.colors.fill
        palette.buttonText: sheet.colors.ink
        palette.mid: sheet.colors.border
        onClosed: sheet.answered()
        footer: DialogButtonBox {
            Button {
                objectName: "photo-question-delete"
                text: ChatPhotoSheetRules.questionDelete
                palette.buttonText: sheet.colors.danger
                onClicked: ChatPhotoSheetRules.discard(sheet.draft, sheet.desk)
            }
            Button {
                objectName: "photo-question-keep"
                text: ChatPhotoSheetRules.questionKeep
                onClicked: sheet.answered()
            }
        }
    }

    // Modal for the keyboard too: a field under the sheet that held the
    // focus (the conversation's composer) takes no key while it is up.
    Component.onCompleted: sheet.forceActiveFocus()
    onVisibleChanged: {
        if (!sheet.visible) sheet.answered();
    }
    Component.onDestruction: sheet.answered()
}
