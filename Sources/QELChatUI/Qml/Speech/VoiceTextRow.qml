import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QEL.ChatUI

// The row under a received voice note: the consent, the offer, the
// progress, the text or the failure of the note's text, as `row` says.
// Every text it draws is an element of its own for a screen reader.
ColumnLayout {
    id: root

    required property ClassicVoiceTextRow row
    property classicPalette colors: ClassicTheme.day

    spacing: 4

    // Consent.
    Text {
        objectName: "voice-text-consent-title"
        textFormat: Text.PlainText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        visible: root.row.state === "consent"
        Layout.fillWidth: true
        text: ClassicSpeechLabels.label("transcriptTitle")
        font.pixelSize: 13 * ClassicTextScale.scale
        font.weight: Font.DemiBold
        color: root.colors.tone(0x152439, 0xE9EEF7)
    }
    Text {
        objectName: "voice-text-consent-note"
        textFormat: Text.PlainText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        visible: root.row.state === "consent"
        Layout.fillWidth: true
        text: root.row.consentText
        wrapMode: Text.Wrap
        font.pixelSize: 13 * ClassicTextScale.scale
        color: root.colors.tone(0x152439, 0xE9EEF7)
    }
    RowLayout {
        visible: root.row.state === "consent"
        Layout.alignment: Qt.AlignHCenter
        spacing: 16
        Button {
            objectName: "voice-text-consent-send"
            Accessible.name: text
            flat: true
            text: ClassicSpeechLabels.label("transcriptSend")
            font.pixelSize: 13 * ClassicTextScale.scale
            font.weight: Font.DemiBold
            onClicked: root.row.send()
        }
        Button {
            objectName: "voice-text-consent-cancel"
            Accessible.name: text
            flat: true
            text: ClassicSpeechLabels.label("cancel")
            font.pixelSize: 13 * ClassicTextScale.scale
            font.weight: Font.DemiBold
            onClicked: root.row.cancelConsent()
        }
    }

    // Offer.
    Button {
        objectName: "voice-text-show"
        Accessible.name: text
        visible: root.row.state === "offer"
        flat: true
        text: ClassicSpeechLabels.label("showText")
        font.pixelSize: 13 * ClassicTextScale.scale
        enabled: root.row.showEnabled
        onClicked: root.row.show()
    }

    // Running.
    RowLayout {
        visible: root.row.state === "running"
        Layout.alignment: Qt.AlignHCenter
        spacing: 8
        BusyIndicator {
            objectName: "voice-text-progress"
            running: parent.visible
            Layout.preferredWidth: 20
            Layout.preferredHeight: 20
        }
        Text {
            objectName: "voice-text-recognising"
            textFormat: Text.PlainText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            text: ClassicSpeechLabels.label("recognising")
            font.pixelSize: 13 * ClassicTextScale.scale
            color: root.colors.tone(0x43566B, 0xCAD7E7)
        }
        Button {
            objectName: "voice-text-cancel"
            Accessible.name: text
            flat: true
            text: ClassicSpeechLabels.label("cancel")
            font.pixelSize: 13 * ClassicTextScale.scale
            onClicked: root.row.cancel()
        }
    }

    // Text.
    Text {
        objectName: "voice-text"
        textFormat: Text.PlainText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        visible: root.row.state === "text"
        Layout.fillWidth: true
        text: root.row.state === "text" ? root.row.text : ""
        wrapMode: Text.Wrap
        font.pixelSize: 17 * ClassicTextScale.scale
        color: root.colors.tone(0x152439, 0xE9EEF7)
    }
    Button {
        objectName: "voice-text-hide"
        Accessible.name: text
        visible: root.row.state === "text"
        flat: true
        text: ClassicSpeechLabels.label("hideText")
        font.pixelSize: 13 * ClassicTextScale.scale
        onClicked: root.row.hide()
    }

    // Failed.
    Text {
        objectName: "voice-text-failure"
        textFormat: Text.PlainText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        visible: root.row.state === "failed"
        Layout.fillWidth: true
        text: root.row.state === "failed" ? root.row.text : ""
        wrapMode: Text.Wrap
        font.pixelSize: 13 * ClassicTextScale.scale
        color: root.colors.tone(0x152439, 0xE9EEF7)
    }
    RowLayout {
        visible: root.row.state === "failed"
        Layout.alignment: Qt.AlignHCenter
        spacing: 14
        Button {
            objectName: "voice-text-retry"
            Accessible.name: text
            flat: true
            text: ClassicSpeechLabels.label("showText")
            font.pixelSize: 13 * ClassicTextScale.scale
            enabled: root.row.showEnabled
            onClicked: root.row.show()
        }
        Button {
            objectName: "voice-text-failure-hide"
            Accessible.name: text
            flat: true
            text: ClassicSpeechLabels.label("hideText")
            font.pixelSize: 13 * ClassicTextScale.scale
            onClicked: root.row.hide()
        }
    }
}
