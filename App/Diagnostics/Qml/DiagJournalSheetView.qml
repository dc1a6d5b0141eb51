import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QEL.ChatUI
import QEL.Diagnostics

// The journal sheet: "Журнал" with "Закрыть", "Скопировать" (the whole
// journal), the note on the copy, the cut note when only the end shows,
// and the end of the journal.
//
// Object names: "diag-journal-sheet", "diag-journal-close", "diag-copy",
// "diag-journal-note", "diag-journal-cut", "diag-journal-text".
//
// Every text follows the user's text size: the notes and the journal in
// their named styles, the bar's title and buttons in the body size the
// sheet's popup gives them.
Page {
    id: page
    objectName: "diag-journal-sheet"

    required property DiagPanelDesk desk
    required property string text
    signal dismiss()

    DiagJournalSheet {
        id: sheet
        desk: page.desk
        text: page.text
    }

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "diag-journal-close"
                text: "Закрыть"
                onClicked: page.dismiss()
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                font.bold: true
                text: "Журнал"
            }
        }
    }

    ScrollView {
        anchors.fill: parent
        ScrollBar.vertical.policy: ScrollBar.AlwaysOn
        contentWidth: availableWidth

        ColumnLayout {
            width: parent.width
            spacing: 12

            Button {
                objectName: "diag-copy"
                Layout.margins: 12
                highlighted: true
                text: sheet.copyTitle
                onClicked: sheet.copy()
            }
            Label {
                objectName: "diag-journal-note"
                Layout.fillWidth: true
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                wrapMode: Text.Wrap
                // The footnote style, as the cut note.
                font.pixelSize: 13 * ClassicTextScale.scale
                opacity: 0.7
                text: "«Скопировать» копирует весь журнал. Вставьте его в сообщение в течение 10 минут."
            }
            Label {
                objectName: "diag-journal-cut"
                Layout.fillWidth: true
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                visible: sheet.cut
                wrapMode: Text.Wrap
                font.pixelSize: 13 * ClassicTextScale.scale
                opacity: 0.7
                text: "Здесь показан конец журнала."
            }
            TextEdit {
                id: journalText
                objectName: "diag-journal-text"
                // Read by a screen reader as the words it shows, which can
                // be selected and copied.
                Accessible.role: Accessible.StaticText
                Accessible.name: journalText.text
                Accessible.readOnly: true
                Accessible.selectableText: true
                Layout.fillWidth: true
                Layout.margins: 12
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                // The caption style, monospaced, in the ink of the sheet's
                // labels (a TextEdit takes no colour from the palette).
                font.family: "monospace"
                font.pixelSize: 12 * ClassicTextScale.scale
                color: page.palette.windowText
                text: sheet.shown
            }
        }
    }
}
