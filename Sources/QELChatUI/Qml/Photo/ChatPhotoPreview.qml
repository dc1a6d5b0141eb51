import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QEL.ChatUI

// The preview of the photo sheet: "Отмена", the photo (the last rendering,
// else the prepared copy, else the photo as picked), the draft's problem,
// the busy indicator while it is sent, and the buttons "Отправить как
// есть" ("Отправить" once an edit was rendered) and "Изменить фото". All of
// it is disabled while the draft is being sent.
//
// Object names: photo-preview (this item), photo-cancel, photo-picture,
// photo-problem (text), photo-busy, photo-send, photo-edit.
ColumnLayout {
    id: preview
    objectName: "photo-preview"

    required property ChatPhotoDraft draft
    property classicPalette colors: ClassicTheme.day

    signal cancel
    signal send

    spacing: 10
    enabled: !(preview.draft?.sending ?? false)

    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 14
        Layout.rightMargin: 14
        Layout.topMargin: 8

        ChatPhotoWord {
            objectName: "photo-cancel"
            colors: preview.colors
            text: ChatPhotoSheetRules.cancelText
            onClicked: preview.cancel()
        }
        Item {
            Layout.fillWidth: true
        }
    }

    ChatPhotoPreviewPicture {
        objectName: "photo-picture"
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.leftMargin: 14
        Layout.rightMargin: 14
        draft: preview.draft
        Accessible.role: Accessible.Graphic
        Accessible.name: ChatPhotoSheetRules.photoLabel
    }

    Text {
        objectName: "photo-problem"
        textFormat: Text.PlainText
        Layout.fillWidth: true
        Layout.leftMargin: 14
        Layout.rightMargin: 14
        visible: (preview.draft?.problem ?? "") !== ""
        text: preview.draft?.problem ?? ""
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        font.pixelSize: 13 * ClassicTextScale.scale
        color: preview.colors.tone(0x152439, 0xE9EEF7)
    }

    BusyIndicator {
        objectName: "photo-busy"
        Layout.alignment: Qt.AlignHCenter
        visible: preview.draft?.sending ?? false
        running: visible
    }

    ColumnLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 14
        Layout.rightMargin: 14
        Layout.bottomMargin: 8
        spacing: 8

        AbstractButton {
            id: send
            objectName: "photo-send"
            Layout.fillWidth: true
            implicitHeight: Math.max(48, send.implicitContentHeight)
            text: ChatPhotoSheetRules.sendText(preview.draft?.rendered ?? false)
            Accessible.role: Accessible.Button
            Accessible.name: send.text
            onClicked: preview.send()

            // Amber with dark text in both schemes.
            contentItem: Text {
                textFormat: Text.PlainText
                text: send.text
                font.pixelSize: 17 * ClassicTextScale.scale
                font.weight: Font.Medium
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                color: Qt.rgba(34 / 255, 21 / 255, 3 / 255, 1)
            }
            background: Rectangle {
                radius: 16
                color: Qt.rgba(1, 180 / 255, 84 / 255, 1)
            }
        }

        AbstractButton {
            id: edit
            objectName: "photo-edit"
            Layout.fillWidth: true
            implicitHeight: Math.max(48, edit.implicitContentHeight)
            text: ChatPhotoSheetRules.editText
            Accessible.role: Accessible.Button
            Accessible.name: edit.text
            onClicked: preview.draft?.edit()

            contentItem: Text {
                textFormat: Text.PlainText
                text: edit.text
                font.pixelSize: 17 * ClassicTextScale.scale
                font.weight: Font.Medium
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                color: preview.colors.tone(0x005E78, 0x87E6F5)
            }
            background: Rectangle {
                radius: 16
                color: preview.colors.tone(0xE3EBF2, 0x22334A)
            }
        }
    }
}
