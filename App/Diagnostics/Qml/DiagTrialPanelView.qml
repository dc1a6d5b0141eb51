import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QEL.ChatUI
import QEL.Diagnostics

// The background trial's panel: its heading and notes, "Начать пробу" or
// "Остановить", the refusal, and the record's lines.
//
// Object names: "diag-trial-title", "diag-trial-notice",
// "diag-trial-instructions", "diag-trial-start", "diag-trial-stop",
// "diag-trial-refusal", "diag-trial-result".
//
// Its texts are in named text styles and follow the user's text size; the
// buttons keep the controls' own font.
ColumnLayout {
    id: panel
    objectName: "diag-trial"

    required property DiagBackgroundTrial trial
    // The client model the start hands to the trial.
    required property QtObject client

    spacing: 10

    Label {
        objectName: "diag-trial-title"
        textFormat: Text.PlainText
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        // The headline style.
        font.bold: true
        font.pixelSize: 17 * ClassicTextScale.scale
        text: panel.trial.title
    }
    Label {
        objectName: "diag-trial-notice"
        textFormat: Text.PlainText
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        // The footnote style, as the instructions and the refusal.
        font.pixelSize: 13 * ClassicTextScale.scale
        opacity: 0.7
        text: panel.trial.notice
    }
    Label {
        objectName: "diag-trial-instructions"
        textFormat: Text.PlainText
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        font.pixelSize: 13 * ClassicTextScale.scale
        opacity: 0.7
        text: panel.trial.instructions
    }
    Button {
        objectName: "diag-trial-stop"
        visible: panel.trial.running
        text: "Остановить"
        onClicked: panel.trial.stop()
    }
    Button {
        objectName: "diag-trial-start"
        visible: !panel.trial.running
        text: "Начать пробу"
        onClicked: panel.trial.start(panel.client)
    }
    Label {
        objectName: "diag-trial-refusal"
        textFormat: Text.PlainText
        Layout.fillWidth: true
        visible: panel.trial.refusal !== ""
        wrapMode: Text.Wrap
        font.pixelSize: 13 * ClassicTextScale.scale
        text: panel.trial.refusal
    }
    TextEdit {
        objectName: "diag-trial-result"
        Layout.fillWidth: true
        visible: panel.trial.hasRecord
        // Read by a screen reader as the record it is, its lines selectable.
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.readOnly: true
        Accessible.selectableText: true
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        // The caption style, monospaced.
        font.family: "monospace"
        font.pixelSize: 12 * ClassicTextScale.scale
        text: panel.trial.result
    }
}
