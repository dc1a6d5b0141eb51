import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QEL.ChatUI

// The call check of the settings page: "Проверка звонка" opens and closes
// it; open, it shows the call report (or a progress indicator while the
// first one loads, or that no call has been made), "Обновить", "Скопировать
// отчёт" while a report shows, and the copied note. Its texts are in the
// footnote style, at the user's text size.
//
// Object names: "call-report", "call-report-toggle", "call-report-text",
// "call-report-progress", "call-report-empty", "call-report-refresh",
// "call-report-copy", "call-report-copied".
ColumnLayout {
    id: panel
    objectName: "call-report"

    required property ClassicVoiceDiagnostics check
    property classicPalette colors: ClassicTheme.day

    spacing: 8
    // The check may already be gone when its loader closes at sign-out.
    Component.onDestruction: if (panel.check) panel.check.disappear()

    Button {
        objectName: "call-report-toggle"
        flat: true
        text: (panel.check.expanded ? "▾ " : "▸ ") + "Проверка звонка"
        Accessible.name: "Проверка звонка"
        onClicked: panel.check.expanded = !panel.check.expanded
    }

    ColumnLayout {
        id: report
        Layout.fillWidth: true
        visible: panel.check.expanded
        spacing: 8

        TextEdit {
            objectName: "call-report-text"
            Accessible.name: text
            Layout.fillWidth: true
            visible: panel.check.hasSummary
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            font.family: "monospace"
            font.pixelSize: 13 * ClassicTextScale.scale
            color: panel.colors.ink
            text: panel.check.summary
        }
        BusyIndicator {
            objectName: "call-report-progress"
            visible: panel.check.showsProgress
            running: visible
        }
        Text {
            objectName: "call-report-empty"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            visible: panel.check.showsEmpty
            font.pixelSize: 13 * ClassicTextScale.scale
            color: panel.colors.ink
            text: "В этом сеансе ещё не было звонков."
        }
        // "Обновить" and "Скопировать отчёт" side by side; one under the
        // other where the two do not fit one line at a large text size.
        GridLayout {
            id: actions
            readonly property bool oneLine:
                refreshButton.implicitWidth + (copyButton.visible ? copyButton.implicitWidth + columnSpacing : 0)
                <= report.width
            columns: actions.oneLine ? 2 : 1
            columnSpacing: 16
            rowSpacing: 8
            Button {
                id: refreshButton
                objectName: "call-report-refresh"
                Accessible.name: text
                flat: true
                text: "Обновить"
                onClicked: panel.check.refresh()
            }
            Button {
                id: copyButton
                objectName: "call-report-copy"
                Accessible.name: text
                flat: true
                visible: panel.check.hasSummary
                text: "Скопировать отчёт"
                onClicked: panel.check.copy()
            }
        }
        Text {
            objectName: "call-report-copied"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            visible: panel.check.copied
            font.pixelSize: 13 * ClassicTextScale.scale
            color: panel.colors.ink
            text: "Отчёт скопирован на 10 минут"
        }
    }
}
