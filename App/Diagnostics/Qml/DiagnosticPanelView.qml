import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QEL.ChatUI
import QEL.Diagnostics

// The diagnostics panel: the seven status rows, "Запустить" with its
// activity indicator, "Показать журнал", "Стереть проверочные данные" with
// its confirmation, and the journal sheet.
//
// Object names are the accessibility identifiers: "diag-armed",
// "diag-registered", "diag-request", "diag-result", "diag-start",
// "diag-journal", "diag-wipe"; also "diag-busy", "diag-row-N" (1…7),
// "diag-wipe-alert", "diag-wipe-confirm", "diag-wipe-cancel",
// "diag-journal-sheet"; the title "diag-panel-title" and its note
// "diag-panel-note".
//
// The title, the note and the rows are in named text styles and follow the
// user's text size; the buttons keep the controls' own font, and the wipe
// button's long label wraps rather than widen the panel past the window.
ColumnLayout {
    id: panel
    objectName: "diag-panel"

    required property DiagPanelDesk desk
    // Whether the application is in front; turning true refreshes the rows.
    property bool sceneActive: true
    readonly property DiagModel diag: diagModel
    // The look the page is drawn in, light or dark, for the popups.
    readonly property classicPalette look: ClassicTheme.palette(panel.palette.window.hslLightness < 0.5)

    spacing: 10

    // The erasing buttons' red on a button fill: the dark look's on a dark
    // fill, the light look's on a light one (the alert, a popup, may be
    // drawn in other colours than the page).
    function dangerOn(fill: color): color {
        return ClassicTheme.palette(fill.hslLightness < 0.5).danger
    }

    DiagModel {
        id: diagModel
        desk: panel.desk
    }

    // The alert and the sheet follow the model's flags; closing either
    // clears its flag.
    Connections {
        target: diagModel
        function onChanged() {
            if (diagModel.confirmWipe && !wipeAlert.visible) wipeAlert.open()
            if (diagModel.showJournal && !sheet.visible) sheet.open()
        }
    }

    Component.onCompleted: diagModel.refreshStatus()
    onSceneActiveChanged: if (sceneActive) diagModel.refreshStatus()

    Label {
        objectName: "diag-panel-title"
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        text: "Проверка"
        // The headline style.
        font.bold: true
        font.pixelSize: 17 * ClassicTextScale.scale
    }
    Label {
        objectName: "diag-panel-note"
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        // The footnote style, as the rows.
        font.pixelSize: 13 * ClassicTextScale.scale
        opacity: 0.7
        text: "Диагностика использует учебные данные. Результаты проверок остаются на устройстве."
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 4
        Repeater {
            model: panel.diag.rows
            delegate: Label {
                required property var modelData
                required property int index
                textFormat: Text.PlainText
                Layout.fillWidth: true
                objectName: modelData.id !== "" ? modelData.id : "diag-row-" + (index + 1)
                Accessible.name: text
                wrapMode: Text.Wrap
                font.pixelSize: 13 * ClassicTextScale.scale
                text: modelData.text
            }
        }
    }

    RowLayout {
        spacing: 10
        Button {
            objectName: "diag-start"
            highlighted: true
            text: "Запустить"
            enabled: !panel.diag.busy
            onClicked: panel.diag.start()
        }
        BusyIndicator {
            objectName: "diag-busy"
            visible: panel.diag.busy
            running: visible
            Accessible.name: "Выполняется проверка"
            implicitWidth: 28
            implicitHeight: 28
        }
    }
    Button {
        objectName: "diag-journal"
        text: "Показать журнал"
        enabled: !panel.diag.busy
        onClicked: panel.diag.openJournal()
    }
    ClassicWrappingButton {
        objectName: "diag-wipe"
        // As wide as its label, and never wider than the panel: at a
        // large text size its label breaks onto more lines instead.
        Layout.fillWidth: true
        Layout.maximumWidth: implicitWidth
        text: "Стереть проверочные данные"
        enabled: !panel.diag.busy
        palette.buttonText: panel.dangerOn(panel.palette.button)
        onClicked: panel.diag.confirmWipe = true
    }

    // While the alert or the sheet is open only it is read, in the whole
    // window.
    ClassicAccessibleCover {
        alone: wipeAlert
        covered: wipeAlert.visible
    }
    ClassicAccessibleCover {
        alone: sheet
        covered: sheet.visible
    }

    // The alert and the sheet show over the window; they sit outside the
    // layout's rows.
    Item {
        Layout.preferredWidth: 0
        Layout.preferredHeight: 0

        Dialog {
            id: wipeAlert
            objectName: "diag-wipe-alert"
            // Body text at the user's text size for the stock controls
            // inside (a popup takes no font from the items it is declared
            // in).
            font.pixelSize: 17 * ClassicTextScale.scale
            parent: Overlay.overlay
            anchors.centerIn: parent
            modal: true
            focus: true
            width: 320
            title: "Стереть проверочные данные?"
            ClassicModalName.text: title
            // A popup on the overlay does not take the page's palette: it
            // is drawn in the page's own look.
            palette.window: panel.look.surface
            palette.windowText: panel.look.ink
            palette.base: panel.look.surface
            palette.text: panel.look.ink
            palette.button: panel.look.fill
            palette.buttonText: panel.look.ink
            palette.highlight: panel.look.accent
            palette.mid: panel.look.border
            onClosed: panel.diag.confirmWipe = false
            // The question is the dialog's name, drawn over its message.
            header: null
            contentItem: Column {
                spacing: 12
                Label {
                    width: parent.width
                    wrapMode: Text.Wrap
                    font.bold: true
                    text: wipeAlert.title
                }
                Label {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: "Журнал, учебные записи и фоновая проверка будут удалены. Перед этим скопируйте журнал, если ещё не отправили его."
                }
            }
            footer: RowLayout {
                Button {
                    objectName: "diag-wipe-cancel"
                    text: "Отмена"
                    onClicked: wipeAlert.close()
                }
                Button {
                    objectName: "diag-wipe-confirm"
                    text: "Стереть"
                    palette.buttonText: panel.dangerOn(wipeAlert.palette.button)
                    onClicked: {
                        wipeAlert.close()
                        panel.diag.wipe()
                    }
                }
            }
        }

        Popup {
            id: sheet
            objectName: "diag-journal-popup"
            // Body text at the user's text size for the sheet's controls
            // (a popup takes no font from the items it is declared in).
            font.pixelSize: 17 * ClassicTextScale.scale
            // Read by the sheet's title.
            ClassicModalName.text: "Журнал"
            // A popup on the overlay does not take the page's palette: it
            // is drawn in the page's own look.
            palette.window: panel.look.surface
            palette.windowText: panel.look.ink
            palette.base: panel.look.surface
            palette.text: panel.look.ink
            palette.button: panel.look.fill
            palette.buttonText: panel.look.ink
            palette.highlight: panel.look.accent
            palette.mid: panel.look.border
            parent: Overlay.overlay
            x: 0
            y: 0
            width: parent ? parent.width : 400
            height: parent ? parent.height : 600
            modal: true
            focus: true
            onClosed: panel.diag.showJournal = false
            contentItem: Loader {
                active: sheet.visible
                // qmllint disable unqualified
                sourceComponent: DiagJournalSheetView {
                    desk: panel.desk
                    text: panel.diag.journalText
                    onDismiss: sheet.close()
                }
                // qmllint enable unqualified
            }
        }
    }
}
