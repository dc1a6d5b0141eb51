import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QEL.ChatUI

// The settings page: the look, the user's own login and fingerprint, the
// notification switch, the entries to other pages, sign-out and the build
// label.
ScrollView {
    id: page
    objectName: "settings-page"

    required property ClassicClientViewModel view
    required property ChatSettings settings
    required property classicPalette colors

    // The looks in ClassicThemeMode order.
    readonly property list<string> modeNames: ["День / ночь", "Светлая", "Тёмная"]

    contentWidth: availableWidth
    ScrollBar.vertical.policy: ScrollBar.AsNeeded
    // The whole page is where a swipe-back may start, but for its controls.
    ChatSwipeRegion.excluding: false

    ColumnLayout {
        x: 20 + Math.max(0, (page.availableWidth - 40 - width) / 2)
        y: 20
        width: Math.min(page.availableWidth - 40, 590)
        spacing: 20

        // The label and the menu's button, the button under the label
        // where the two do not fit one line at a large text size.
        Flow {
            Layout.fillWidth: true
            spacing: 12

            Text {
                // Level with the button's label.
                height: appearanceButton.height
                verticalAlignment: Text.AlignVCenter
                text: "Оформление"
                color: page.colors.ink
                font.pixelSize: 17 * ClassicTextScale.scale
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            // A menu of the three looks, under a button naming the one chosen.
            Button {
                id: appearanceButton
                objectName: "appearance-mode"
                ChatSwipeRegion.excluding: true
                text: page.modeNames[page.view.mode] + "  ▾"
                onClicked: appearanceMenu.open()

                Menu {
                    id: appearanceMenu
                    // Body text at the user's text size for the stock controls inside
                    // (a popup takes no font from the items it is declared in).
                    font.pixelSize: 17 * ClassicTextScale.scale
                    y: appearanceButton.height
                    // As wide as its widest entry's words, within the window.
                    width: {
                        let widest = implicitWidth;
                        for (let i = 0; i < appearanceMenu.count; ++i)
                            widest = Math.max(widest, (appearanceMenu.itemAt(i)?.implicitWidth ?? 0) + leftPadding + rightPadding);
                        return Math.min(widest, page.width);
                    }

                    // Each tick follows the stored look: choosing the look
                    // already chosen keeps its tick.
                    MenuItem {
                        objectName: "appearance-automatic"
                        text: page.modeNames[0]
                        checkable: true
                        checked: page.view.mode === ClassicThemeMode.Automatic
                        onTriggered: {
                            checked = Qt.binding(() => page.view.mode === ClassicThemeMode.Automatic)
                            page.view.chooseAppearance(ClassicThemeMode.Automatic)
                        }
                    }
                    MenuItem {
                        objectName: "appearance-light"
                        text: page.modeNames[1]
                        checkable: true
                        checked: page.view.mode === ClassicThemeMode.Light
                        onTriggered: {
                            checked = Qt.binding(() => page.view.mode === ClassicThemeMode.Light)
                            page.view.chooseAppearance(ClassicThemeMode.Light)
                        }
                    }
                    MenuItem {
                        objectName: "appearance-dark"
                        text: page.modeNames[2]
                        checkable: true
                        checked: page.view.mode === ClassicThemeMode.Dark
                        onTriggered: {
                            checked = Qt.binding(() => page.view.mode === ClassicThemeMode.Dark)
                            page.view.chooseAppearance(ClassicThemeMode.Dark)
                        }
                    }
                }
                // While the menu is open only it is read, in the whole window.
                ClassicAccessibleCover {
                    alone: appearanceMenu
                    covered: appearanceMenu.visible
                }
            }
        }

        Text {
            objectName: "appearance-note"
            visible: page.view.mode === ClassicThemeMode.Automatic
            Layout.fillWidth: true
            text: "Светлая тема с 07:00 до 21:00 по местному времени."
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: !visible
            color: page.colors.muted
            // The footnote style, at the user's text size.
            font.pixelSize: 13 * ClassicTextScale.scale
            wrapMode: Text.Wrap
        }

        Text {
            objectName: "account-own-login"
            textFormat: Text.PlainText
            visible: page.view.ownLogin !== ""
            text: page.view.ownLogin
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: !visible
            color: page.colors.ink
            // The headline style, at the user's text size.
            font.pixelSize: 17 * ClassicTextScale.scale
            font.weight: Font.DemiBold
        }

        ColumnLayout {
            visible: page.view.fingerprint !== ""
            Layout.fillWidth: true
            spacing: 6

            Text {
                objectName: "account-fingerprint-title"
                text: "Мой отпечаток"
                Accessible.role: Accessible.Heading
                Accessible.name: text
                color: page.colors.ink
                font.pixelSize: 17 * ClassicTextScale.scale
                font.weight: Font.DemiBold
            }

            TextEdit {
                objectName: "account-fingerprint"
                ChatSwipeRegion.excluding: true
                // Read out, and selectable, as the text it is.
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.readOnly: true
                Accessible.selectableText: true
                Layout.fillWidth: true
                text: page.view.fingerprint
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.WrapAnywhere
                color: page.colors.ink
                // The footnote size in the monospaced design.
                font.family: "monospace"
                font.pixelSize: 13 * ClassicTextScale.scale
            }

            Text {
                objectName: "account-fingerprint-hint"
                Layout.fillWidth: true
                text: "Передайте собеседнику по другому каналу для сверки ключей."
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                color: page.colors.muted
                font.pixelSize: 13 * ClassicTextScale.scale
                wrapMode: Text.Wrap
            }
        }

        ClassicSwitch {
            colors: page.colors
            objectName: "chats-show-login"
            // The column's width, where its label wraps (as wide as the
            // label's one line, it would widen the page past the window).
            Layout.fillWidth: true
            ChatSwipeRegion.excluding: true
            text: "Показывать логин в уведомлении"
            palette.windowText: page.colors.ink
            checked: page.settings ? page.settings.showLogin : false
            // The switch shows what is stored, not where the finger left it:
            // a save that fails leaves the stored value, which no change
            // signal would bring back.
            onToggled: {
                const on = checked
                checked = Qt.binding(() => page.settings ? page.settings.showLogin : false)
                if (page.settings) page.settings.save(on)
            }
        }

        Text {
            objectName: "settings-error"
            textFormat: Text.PlainText
            visible: page.settings !== null && page.settings.error !== ""
            Layout.fillWidth: true
            text: page.settings ? page.settings.error : ""
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: !visible
            color: page.colors.ink
            font.pixelSize: 13 * ClassicTextScale.scale
            wrapMode: Text.Wrap
        }

        ClassicMeshButton {
            view: page.view
            colors: page.colors
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: page.colors.border
        }

        // The read-aloud voice and the credit lines.
        Loader {
            objectName: "settings-speak"
            Layout.fillWidth: true
            active: page.view.speakVoices !== null
            visible: active
            ChatSwipeRegion.excluding: true
            // qmllint disable unqualified
            sourceComponent: ClassicSpeakSettings {
                voices: page.view.speakVoices
                colors: page.colors
            }
            // qmllint enable unqualified
        }

        Rectangle {
            visible: page.view.speakVoices !== null
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: page.colors.border
        }

        // The repeater makes its buttons inside itself, so the delegate
        // cannot be bound to this file; its names resolve through this
        // file's context all the same.
        // qmllint disable unqualified
        Repeater {
            model: page.view.settingsEntries
            delegate: Button {
                required property var modelData
                objectName: modelData.id
                ChatSwipeRegion.excluding: true
                text: modelData.label
                flat: true
                onClicked: page.view.openEntry(modelData.id)
                contentItem: Row {
                    spacing: 8

                    ClassicPageIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: page.iconFile(modelData.icon)
                        side: 20
                        color: page.colors.accent
                    }

                    Text {
                        textFormat: Text.PlainText
                        anchors.verticalCenter: parent.verticalCenter
                        text: modelData.label
                        color: page.colors.accent
                        font.pixelSize: 15 * ClassicTextScale.scale
                    }
                }
            }
        }
        // qmllint enable unqualified

        // The call check, for the session's mailbox; the loader makes the
        // panel inside itself, its names resolve through this file's context.
        // qmllint disable unqualified
        Loader {
            Layout.fillWidth: true
            active: page.view.callCheck !== null
            visible: active
            ChatSwipeRegion.excluding: true
            sourceComponent: ClassicVoiceDiagnosticsPanel {
                check: page.view.callCheck
                colors: page.colors
            }
        }
        // qmllint enable unqualified

        ClassicWrappingButton {
            objectName: "account-sign-out"
            // Never wider than the column: its label wraps instead.
            Layout.maximumWidth: parent.width
            ChatSwipeRegion.excluding: true
            text: "Выйти из учётной записи"
            onClicked: page.view.askSignOut()
        }

        Text {
            objectName: "build-label"
            textFormat: Text.PlainText
            text: QELBuildLabel.current
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            color: page.colors.muted
            font.pixelSize: 13 * ClassicTextScale.scale
        }

        Item {
            Layout.preferredHeight: 20
        }
    }

    function iconFile(symbol: string): string {
        switch (symbol) {
        case "megaphone": return "megaphone";
        case "person.3": return "person-3";
        case "checkmark.shield": return "checkmark-shield";
        case "icloud": return "icloud";
        default: return "wifi";
        }
    }
}
