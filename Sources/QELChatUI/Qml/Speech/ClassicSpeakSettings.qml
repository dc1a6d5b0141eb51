import QtQuick
import QtQuick.Layouts
import QEL.ChatUI

// The read-aloud section of the settings page: the voice menu (loaded only
// on request) and the credit lines.
ColumnLayout {
    id: root

    required property ClassicSpeakVoiceList voices
    property classicPalette colors: ClassicTheme.day

    objectName: "speak-settings"
    spacing: 10

    Binding {
        target: root.voices
        property: "night"
        value: root.colors.night
    }

    Text {
        objectName: "speak-settings-title"
        textFormat: Text.PlainText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        text: ClassicSpeechLabels.label("voiceSetting")
        font.pixelSize: 17 * ClassicTextScale.scale
        font.weight: Font.DemiBold
        color: root.colors.tone(0x152439, 0xE9EEF7)
    }
    SpeakVoiceMenu {
        voices: root.voices
        automatic: false
        colors: root.colors
    }
    Text {
        objectName: "speak-settings-about"
        textFormat: Text.PlainText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Layout.topMargin: 6
        text: ClassicSpeechLabels.label("about")
        font.pixelSize: 17 * ClassicTextScale.scale
        font.weight: Font.DemiBold
        color: root.colors.tone(0x152439, 0xE9EEF7)
    }
    Repeater {
        // None once the list has gone before the page does.
        model: root.voices?.credits ?? []
        delegate: Text {
            required property var modelData
            objectName: modelData.line
            textFormat: Text.PlainText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Layout.fillWidth: true
            text: modelData.line
            wrapMode: Text.Wrap
            font.pixelSize: 13 * ClassicTextScale.scale
            color: ClassicTheme.palette(modelData.night).tone(0x43566B, 0xCAD7E7)
        }
    }
}
