import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QEL.ChatUI
import QEL.Diagnostics

// The tester screen: title and build label, the diagnostics panel, the
// background trial, and the two in-memory self-checks. Opening it runs the
// session-start check once by itself.
//
// Object names: "diag-screen", "diag-checks" (the checks' state), "diag-name", "diag-build", "diag-connection", "ios01-title",
// "ios01-result", "ios01-run", "ios02-title", "ios02-result", "ios02-run", "diag-memory-note".
//
// The product name, the two checks' titles and the closing note are in
// named text styles and follow the user's text size; each takes the
// column's width and breaks its lines there rather than be cut. The checks'
// buttons wrap their labels likewise rather than widen the column.
ScrollView {
    id: screen
    objectName: "diag-screen"

    required property DiagnosticDesk desk
    // The client model, handed to the trial.
    required property QtObject client
    property bool sceneActive: true

    ScrollBar.vertical.policy: ScrollBar.AlwaysOn
    contentWidth: availableWidth

    DiagnosticsScreen {
        id: checks
        objectName: "diag-checks"
        desk: screen.desk
        client: screen.client
    }

    Component.onCompleted: checks.check()

    // While the panel's wipe question or journal sheet is open only it is
    // read: the screen under it leaves the accessibility tree.
    ClassicAccessibleCover {
        target: screen
        covered: panelView.diag.confirmWipe || panelView.diag.showJournal
    }

    ColumnLayout {
        x: 24
        width: screen.availableWidth - 48
        spacing: 18

        Item { Layout.preferredHeight: 6 }
        Label {
            objectName: "diag-name"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            // The large-title style, bold.
            font.bold: true
            font.pixelSize: 34 * ClassicTextScale.scale
            text: "QEL"
        }
        Label {
            objectName: "diag-build"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            opacity: 0.7
            text: screen.desk.buildLabel
        }
        Label {
            objectName: "diag-connection"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: checks.connectionText
            Accessible.name: checks.connectionName
        }
        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: "#d0d0d0" }

        DiagnosticPanelView {
            id: panelView
            Layout.fillWidth: true
            desk: screen.desk.panel
            sceneActive: screen.sceneActive
        }
        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: "#d0d0d0" }

        DiagTrialPanelView {
            Layout.fillWidth: true
            trial: screen.desk.trial
            client: screen.client
        }
        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: "#d0d0d0" }

        Label {
            objectName: "ios01-title"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            // The headline style.
            font.bold: true
            font.pixelSize: 17 * ClassicTextScale.scale
            text: "Локальная проверка IOS01"
        }
        Label {
            objectName: "ios01-result"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: checks.stateText
        }
        ClassicWrappingButton {
            objectName: "ios01-run"
            // As wide as its label, and never wider than the column: at a
            // large text size its label breaks onto more lines instead.
            Layout.fillWidth: true
            Layout.maximumWidth: implicitWidth
            Layout.alignment: Qt.AlignHCenter
            text: "Повторить проверку"
            enabled: !checks.running
            onClicked: checks.check()
        }
        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: "#d0d0d0" }

        Label {
            objectName: "ios02-title"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            // The headline style.
            font.bold: true
            font.pixelSize: 17 * ClassicTextScale.scale
            text: "Локальная проверка IOS02"
        }
        Label {
            objectName: "ios02-result"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: checks.ios02Text
        }
        ClassicWrappingButton {
            objectName: "ios02-run"
            // As wide as its label, and never wider than the column: at a
            // large text size its label breaks onto more lines instead.
            Layout.fillWidth: true
            Layout.maximumWidth: implicitWidth
            Layout.alignment: Qt.AlignHCenter
            text: "Проверить обе подписи"
            enabled: !checks.ios02Running
            onClicked: checks.checkIOS02()
        }
        Label {
            objectName: "diag-memory-note"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            // The footnote style.
            font.pixelSize: 13 * ClassicTextScale.scale
            opacity: 0.7
            text: "Проверка выполняется в памяти устройства. Сервер не используется."
        }
        Item { Layout.preferredHeight: 6 }
    }
}
