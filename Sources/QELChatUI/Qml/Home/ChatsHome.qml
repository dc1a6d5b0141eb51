import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QEL.ChatUI

// The home screen over the messaging core: by the view's screen the
// device-off screen, the privacy cover, the locked screen or the chat
// interface with its header and its chats, settings and diagnostics pages.
// The host supplies the view and the diagnostics page's content.
Item {
    id: home

    required property ChatsHomeView view
    property Component diagnostics: null
    // The look's colours for the texts and dividers drawn on the view's
    // surface.
    readonly property classicPalette colors: ClassicTheme.palette(view.dark)

    objectName: "chats-home"
    palette.windowText: colors.ink

    Rectangle {
        anchors.fill: parent
        color: home.view.surface
    }

    ChatsMessageScreen {
        objectName: "chats-device-off"
        anchors.fill: parent
        visible: home.view.screen === "deviceOff"
        title: home.view.deviceOffTitle
        glyph: "⚠"
        accent: home.view.accent

        Text {
            objectName: "chats-device-off-text"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: home.view.deviceOffText
            // The body style, at the user's text size.
            font.pixelSize: 17 * ClassicTextScale.scale
            color: home.colors.muted
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        ChatsActionButton {
            objectName: "chats-retry-connection"
            Layout.alignment: Qt.AlignHCenter
            text: "Повторить вход"
            accent: home.view.accent
            dark: home.view.dark
            enabled: !home.view.retrying
            onClicked: home.view.retry()
        }
    }

    Rectangle {
        objectName: "chats-privacy-cover"
        anchors.fill: parent
        visible: home.view.screen === "privacyCover"
        color: Qt.rgba(0.07, 0.14, 0.23, 1)
        Text {
            objectName: "chats-privacy-cover-title"
            anchors.centerIn: parent
            text: "QEL"
            // The large-title style, at the user's text size.
            font.pixelSize: 34 * ClassicTextScale.scale
            font.bold: true
            color: "white"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    ChatsMessageScreen {
        objectName: "chats-locked"
        anchors.fill: parent
        visible: home.view.screen === "locked"
        title: "QEL заблокирован"
        glyph: ""
        lockMark: true
        accent: home.view.accent

        ChatsActionButton {
            objectName: "chats-unlock"
            Layout.alignment: Qt.AlignHCenter
            text: "Разблокировать"
            accent: home.view.accent
            dark: home.view.dark
            onClicked: home.view.unlock()
        }
    }

    ColumnLayout {
        objectName: "chats-interface"
        anchors.fill: parent
        visible: home.view.screen === "list"
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 8
            Layout.bottomMargin: 8
            spacing: 8

            ChatsIconButton {
                objectName: "chats-back"
                visible: home.view.backTitle.length > 0
                title: home.view.backTitle
                glyph: "‹"
                accent: home.view.accent
                onClicked: home.view.back()
            }
            // The large-title style at the user's text size: it takes the
            // row's free width and wraps there rather than pushing the
            // buttons out.
            Text {
                objectName: "chats-page-title"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                color: home.colors.ink
                text: home.view.pageTitle
                font.pixelSize: 34 * ClassicTextScale.scale
                font.bold: true
                wrapMode: Text.WordWrap
                Accessible.role: Accessible.Heading
                Accessible.name: home.view.pageTitle
            }
            ChatsIconButton {
                objectName: "chats-lock"
                visible: home.view.page === "chats"
                title: "Заблокировать QEL"
                glyph: ""
                lockMark: true
                accent: home.view.accent
                onClicked: home.view.lock()
            }
            ChatsIconButton {
                objectName: "chats-settings"
                visible: home.view.page === "chats"
                title: "Настройки"
                glyph: "⚙"
                accent: home.view.accent
                onClicked: home.view.openSettings()
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: home.colors.border
        }

        ChatsListPage {
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: home.view.page === "chats"
            view: home.view
        }

        ScrollView {
            id: settingsPage
            objectName: "chats-settings-page"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: home.view.page === "settings"
            contentWidth: availableWidth
            // Padded by 20 above and below as at the sides, so the end of
            // the page scrolls clear of the edge.
            contentHeight: settingsColumn.implicitHeight + 40

            ColumnLayout {
                id: settingsColumn
                x: Math.max(20, (settingsPage.availableWidth - width) / 2)
                y: 20
                width: Math.min(640, settingsPage.availableWidth - 40)
                spacing: 18

                ClassicSwitch {
                    colors: ClassicTheme.palette(home.view.dark)
                    objectName: "chats-show-login"
                    Layout.fillWidth: true
                    // Body text at the user's text size (the home takes no
                    // font from a window's root).
                    font.pixelSize: 17 * ClassicTextScale.scale
                    text: "Показывать логин в уведомлении"
                    checked: home.view.showLogin
                    onToggled: home.view.showLogin = checked
                }
                Text {
                    objectName: "chats-show-login-footnote"
                    Layout.fillWidth: true
                    text: "Логин из ответа сервера может быть виден на заблокированном экране."
                    // The footnote style, at the user's text size, as the error under it.
                    font.pixelSize: 13 * ClassicTextScale.scale
                    color: home.colors.muted
                    wrapMode: Text.WordWrap
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Text {
                    objectName: "chats-settings-error"
                    textFormat: Text.PlainText
                    color: home.colors.danger
                    Layout.fillWidth: true
                    visible: home.view.settingsError.length > 0
                    text: home.view.settingsError
                    font.pixelSize: 13 * ClassicTextScale.scale
                    wrapMode: Text.WordWrap
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: !visible
                }
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: 1
                    color: home.colors.border
                }
                Button {
                    objectName: "chats-diagnostics"
                    Layout.fillWidth: true
                    // At least 44 high, and as high as its label grows.
                    implicitHeight: Math.max(44, implicitContentHeight + 8)
                    flat: true
                    Accessible.name: "Проверка"
                    onClicked: home.view.openDiagnostics()
                    contentItem: RowLayout {
                        Text {
                            objectName: "chats-diagnostics-label"
                            Layout.fillWidth: true
                            text: "✓ Проверка"
                            // The body style, at the user's text size.
                            font.pixelSize: 17 * ClassicTextScale.scale
                            wrapMode: Text.WordWrap
                            color: home.view.accent
                        }
                        Text {
                            text: "›"
                            font.pixelSize: 17 * ClassicTextScale.scale
                            color: home.view.accent
                            Accessible.ignored: true
                        }
                    }
                    background: Item {}
                }
            }
        }

        Loader {
            objectName: "chats-diagnostics-page"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: home.view.page === "diagnostics"
            active: home.view.page === "diagnostics"
            sourceComponent: home.diagnostics
        }
    }
}
