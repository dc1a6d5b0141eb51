import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QEL.ChatUI

// The dictation strip of one chat over `strip`: the consent prompt, the
// notice and the status of a running dictation.
ColumnLayout {
    id: root

    required property ClassicDictationStrip strip
    property classicPalette colors: ClassicTheme.day

    spacing: 0

    Rectangle {
        objectName: "dictation-consent"
        visible: root.strip.consentShown
        Layout.fillWidth: true
        implicitHeight: consent.implicitHeight + 16
        color: Qt.alpha(root.colors.tone(0x784400, 0xFFD18E), 0.13)

        ColumnLayout {
            id: consent
            anchors.fill: parent
            anchors.leftMargin: 10
            anchors.rightMargin: 10
            anchors.topMargin: 8
            anchors.bottomMargin: 8
            spacing: 6
            Text {
                objectName: "dictation-consent-title"
                textFormat: Text.PlainText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                text: ClassicSpeechLabels.label("dictationTitle")
                font.pixelSize: 15 * ClassicTextScale.scale
                font.weight: Font.DemiBold
                color: root.colors.tone(0x152439, 0xE9EEF7)
            }
            Text {
                objectName: "dictation-consent-note"
                textFormat: Text.PlainText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Layout.fillWidth: true
                text: root.strip.consentText
                wrapMode: Text.Wrap
                font.pixelSize: 13 * ClassicTextScale.scale
                color: root.colors.tone(0x152439, 0xE9EEF7)
            }
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 18
                Button {
                    objectName: "dictation-consent-proceed"
                    Accessible.name: text
                    flat: true
                    text: ClassicSpeechLabels.label("continue")
                    font.pixelSize: 15 * ClassicTextScale.scale
                    font.weight: Font.DemiBold
                    onClicked: root.strip.proceed()
                }
                Button {
                    objectName: "dictation-consent-cancel"
                    Accessible.name: text
                    flat: true
                    text: ClassicSpeechLabels.label("cancel")
                    font.pixelSize: 15 * ClassicTextScale.scale
                    onClicked: root.strip.dismiss()
                }
            }
        }
    }

    ClassicNoteRow {
        objectName: "dictation-notice"
        Layout.fillWidth: true
        visible: root.strip.notice !== ""
        colors: root.colors
        text: root.strip.notice
        closeName: "dictation-notice-close"
        onClosed: root.strip.closeNotice()
    }

    Rectangle {
        objectName: "dictation-status"
        visible: root.strip.statusShown
        Layout.fillWidth: true
        implicitHeight: status.implicitHeight + 10
        color: Qt.alpha(root.colors.tone(0x784400, 0xFFD18E), 0.13)

        RowLayout {
            id: status
            anchors.fill: parent
            anchors.leftMargin: 10
            anchors.rightMargin: 10
            anchors.topMargin: 5
            anchors.bottomMargin: 5
            spacing: 10
            Text {
                objectName: "dictation-mark"
                text: "✎"
                font.pixelSize: 15 * ClassicTextScale.scale
                color: root.colors.tone(0xA1263A, 0xFF8A8A)
                // The pen's strokes are thin, mostly anti-aliased edges: an
                // outline in its own ink gives them the weight to stand out
                // from the strip.
                style: Text.Outline
                styleColor: color
                Accessible.ignored: true
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    objectName: "dictation-status-text"
                    textFormat: Text.PlainText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Layout.fillWidth: true
                    text: root.strip.statusText
                    wrapMode: Text.Wrap
                    font.pixelSize: 13 * ClassicTextScale.scale
                    color: root.colors.tone(0x152439, 0xE9EEF7)
                }
                Text {
                    objectName: "dictation-time"
                    textFormat: Text.PlainText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    visible: root.strip.timeShown
                    text: root.strip.timeText
                    font.pixelSize: 13 * ClassicTextScale.scale
                    color: root.colors.tone(0x43566B, 0xCAD7E7)
                }
            }
            BusyIndicator {
                objectName: "dictation-progress"
                visible: root.strip.progressShown
                running: visible
                Layout.preferredWidth: 20
                Layout.preferredHeight: 20
            }
            Button {
                objectName: "dictation-cancel"
                Accessible.name: text
                flat: true
                text: ClassicSpeechLabels.label("cancel")
                font.pixelSize: 15 * ClassicTextScale.scale
                font.weight: Font.DemiBold
                onClicked: root.strip.cancel()
            }
        }
    }
}
