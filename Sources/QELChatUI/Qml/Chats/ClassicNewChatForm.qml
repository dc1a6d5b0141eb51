import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QEL.ChatUI

// The new-chat page: the other person's login, the fingerprint of the keys
// found for it with the confirmation, the progress and the message under
// the form. Everything it decides lives in its ClassicNewChat.
//
// Object names: "contact-login" (field), "contact-find", "contact-hint",
// "contact-fingerprint", "contact-confirm", "contact-busy", "contact-error".
Flickable {
    id: form

    required property ClassicNewChat chat
    required property classicPalette colors

    contentWidth: width
    contentHeight: column.implicitHeight + 40
    clip: true
    ScrollBar.vertical: ScrollBar {
        policy: ScrollBar.AlwaysOn
    }
    ChatSwipeRegion.excluding: false

    readonly property color inkColor: colors.ink

    // The texts below are elements of their own, read out by their words: the
    // fingerprint to compare, its hint and the message under the form.

    ColumnLayout {
        id: column
        x: Math.max(20, (form.width - width) / 2)
        y: 20
        width: Math.min(540, form.width - 40)
        spacing: 16

        TextField {
            id: login
            objectName: "contact-login"
            Layout.fillWidth: true
            placeholderText: "Логин собеседника"
            Accessible.name: placeholderText
            inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
            enabled: !form.chat.busy
            text: form.chat.typed
            onTextEdited: form.chat.typed = login.text
            ChatSwipeRegion.excluding: true
        }

        Text {
            objectName: "contact-hint"
            Layout.fillWidth: true
            visible: form.chat.hasChecked
            text: "Сверьте отпечаток ключа с собеседником по другому каналу."
            color: form.inkColor
            // The subheadline style, at the user's text size.
            font.pixelSize: 15 * ClassicTextScale.scale
            wrapMode: Text.Wrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: !visible
        }

        Text {
            objectName: "contact-fingerprint"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            visible: form.chat.hasChecked
            text: form.chat.checked
            color: form.inkColor
            // The body style in the monospaced design, at the user's text size.
            font.family: "monospace"
            font.pixelSize: 17 * ClassicTextScale.scale
            wrapMode: Text.WrapAnywhere
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: !visible
        }

        Button {
            objectName: "contact-confirm"
            // A click leaves the keyboard with the login field.
            focusPolicy: Qt.TabFocus
            visible: form.chat.hasChecked
            text: "Отпечаток совпадает — открыть чат"
            enabled: !form.chat.busy
            onClicked: form.chat.lookupOrConfirm(form.chat.checked)
            ChatSwipeRegion.excluding: true
        }

        Button {
            objectName: "contact-find"
            focusPolicy: Qt.TabFocus
            visible: !form.chat.hasChecked
            text: "Найти собеседника"
            enabled: form.chat.findEnabled
            onClicked: form.chat.lookupOrConfirm("")
            ChatSwipeRegion.excluding: true
        }

        BusyIndicator {
            objectName: "contact-busy"
            visible: form.chat.busy
            running: form.chat.busy
        }

        Text {
            objectName: "contact-error"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            visible: form.chat.error !== ""
            text: form.chat.error
            color: form.inkColor
            // The footnote style, at the user's text size.
            font.pixelSize: 13 * ClassicTextScale.scale
            wrapMode: Text.Wrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: !visible
        }
    }
}
