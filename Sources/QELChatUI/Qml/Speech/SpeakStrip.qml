import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QEL.ChatUI

// The read-aloud strip of one chat over `strip`: the desk's notice for this
// chat and the panel of the reading in progress (consent and voices,
// preparing, playing).
ColumnLayout {
    id: root

    required property ClassicSpeakStrip strip
    required property ClassicSpeakVoiceList voices
    property classicPalette colors: ClassicTheme.day

    spacing: 0

    ClassicNoteRow {
        objectName: "speak-notice"
        Layout.fillWidth: true
        visible: root.strip.notice !== ""
        colors: root.colors
        text: root.strip.notice
        closeName: "speak-notice-close"
        onClosed: root.strip.closeNotice()
    }

    Rectangle {
        objectName: "speak-panel"
        visible: root.strip.panelShown
        Layout.fillWidth: true
        implicitHeight: panel.implicitHeight + 14
        color: Qt.alpha(root.colors.tone(0x784400, 0xFFD08E), 0.13)

        Item {
            id: panel
            anchors.fill: parent
            anchors.leftMargin: 10
            anchors.rightMargin: 10
            anchors.topMargin: 7
            anchors.bottomMargin: 7
            implicitHeight: root.strip.phase === "asking" ? asking.implicitHeight
                            : root.strip.phase === "preparing" ? preparing.implicitHeight : playing.implicitHeight

            ColumnLayout {
                id: asking
                visible: root.strip.phase === "asking"
                anchors.left: parent.left
                anchors.right: parent.right
                spacing: 6
                Text {
                    objectName: "speak-consent-title"
                    textFormat: Text.PlainText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    visible: root.strip.consentShown
                    text: ClassicSpeechLabels.label("speakTitle")
                    font.pixelSize: 15 * ClassicTextScale.scale
                    font.weight: Font.DemiBold
                    color: root.colors.tone(0x152439, 0xE9EEF7)
                }
                Text {
                    objectName: "speak-consent-note"
                    textFormat: Text.PlainText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    visible: root.strip.consentShown
                    Layout.fillWidth: true
                    text: root.strip.consentText
                    wrapMode: Text.Wrap
                    font.pixelSize: 13 * ClassicTextScale.scale
                    color: root.colors.tone(0x152439, 0xE9EEF7)
                }
                Text {
                    objectName: "speak-truncation"
                    textFormat: Text.PlainText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    visible: root.strip.truncation !== ""
                    Layout.fillWidth: true
                    text: root.strip.truncation
                    wrapMode: Text.Wrap
                    font.pixelSize: 13 * ClassicTextScale.scale
                    font.weight: Font.DemiBold
                    color: root.colors.tone(0x152439, 0xE9EEF7)
                }
                Text {
                    objectName: "speak-instruction"
                    textFormat: Text.PlainText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Layout.fillWidth: true
                    text: ClassicSpeechLabels.label("speakInstruction")
                    wrapMode: Text.Wrap
                    font.pixelSize: 13 * ClassicTextScale.scale
                    color: root.colors.tone(0x43566B, 0xCAD7E7)
                }
                SpeakCards {
                    Layout.fillWidth: true
                    voices: root.voices
                    colors: root.colors
                }
                RowLayout {
                    Layout.alignment: Qt.AlignHCenter
                    spacing: 18
                    Button {
                        objectName: "speak-consent-go"
                        Accessible.name: text
                        flat: true
                        text: ClassicSpeechLabels.label("speak")
                        font.pixelSize: 15 * ClassicTextScale.scale
                        font.weight: Font.DemiBold
                        enabled: root.strip.goEnabled
                        onClicked: root.strip.go()
                    }
                    Button {
                        objectName: "speak-consent-cancel"
                        Accessible.name: text
                        flat: true
                        text: ClassicSpeechLabels.label("cancel")
                        font.pixelSize: 15 * ClassicTextScale.scale
                        onClicked: root.strip.cancel()
                    }
                }
            }

            RowLayout {
                id: preparing
                visible: root.strip.phase === "preparing"
                anchors.left: parent.left
                anchors.right: parent.right
                spacing: 10
                BusyIndicator {
                    running: parent.visible
                    Layout.preferredWidth: 20
                    Layout.preferredHeight: 20
                }
                Text {
                    objectName: "speak-preparing"
                    textFormat: Text.PlainText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Layout.fillWidth: true
                    text: ClassicSpeechLabels.label("preparing")
                    font.pixelSize: 13 * ClassicTextScale.scale
                    color: root.colors.tone(0x152439, 0xE9EEF7)
                }
                Button {
                    objectName: "speak-cancel"
                    Accessible.name: text
                    flat: true
                    text: ClassicSpeechLabels.label("cancel")
                    font.pixelSize: 15 * ClassicTextScale.scale
                    font.weight: Font.DemiBold
                    onClicked: root.strip.cancel()
                }
            }

            RowLayout {
                id: playing
                visible: root.strip.phase === "playing"
                anchors.left: parent.left
                anchors.right: parent.right
                spacing: 10
                // The app's own speaker icon: it shows without any emoji font.
                ClassicToolIcon {
                    objectName: "speak-playing-icon"
                    Layout.preferredWidth: 18
                    Layout.preferredHeight: 18
                    source: "qrc:/qt/qml/QEL/ChatUI/Icons/Speech/speaker.wave.2.fill.svg"
                    color: root.colors.tone(0x005E78, 0x87E6F5)
                    Accessible.ignored: true
                }
                Text {
                    objectName: "speak-playing"
                    textFormat: Text.PlainText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Layout.fillWidth: true
                    text: ClassicSpeechLabels.label("playing")
                    font.pixelSize: 13 * ClassicTextScale.scale
                    color: root.colors.tone(0x152439, 0xE9EEF7)
                }
                Button {
                    objectName: "speak-stop"
                    Accessible.name: text
                    flat: true
                    text: ClassicSpeechLabels.label("stop")
                    font.pixelSize: 15 * ClassicTextScale.scale
                    font.weight: Font.DemiBold
                    onClicked: root.strip.cancel()
                }
            }
        }
    }
}
