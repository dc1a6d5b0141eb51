import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QEL.Diagnostics

// The background trial's panel: its heading and notes, "Начать пробу" or
// "Остановить", the refusal, and the record's lines.
//
// Object names: "diag-trial-start", "diag-trial-stop", "diag-trial-refusal",
// "diag-trial-result".
ColumnLayout {
    id: panel
    objectName: "diag-trial"

    required property DiagBackgroundTrial trial
    // The client model the start hands to the trial.
    required property QtObject client

    spacing: 10

    Label {
        font.bold: true
        font.pixelSize: 17
        text: panel.trial.title
    }
    Label {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        font.pixelSize: 13
        opacity: 0.7
        text: panel.trial.notice
    }
    Label {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        font.pixelSize: 13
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
        Layout.fillWidth: true
        visible: panel.trial.refusal !== ""
        wrapMode: Text.Wrap
        font.pixelSize: 13
        text: panel.trial.refusal
    }
    TextEdit {
        objectName: "diag-trial-result"
        Layout.fillWidth: true
        visible: panel.trial.hasRecord
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        font.family: "monospace"
        font.pixelSize: 11
        text: panel.trial.result
    }
}
