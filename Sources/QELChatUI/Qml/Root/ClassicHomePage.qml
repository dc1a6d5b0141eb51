import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QEL.ChatUI

// The home side under its header: the sign-in form (only while the home page
// itself is shown), the reconnect notice, or the signed-in home page with
// its connection row, notices, transports row and the chat list.
Item {
    id: home

    required property ClassicClientViewModel view
    required property classicPalette colors

    // The form is made afresh, empty, each time it shows. The loader makes
    // it inside itself, so its component cannot be bound to this file; the
    // names resolve through this file's context all the same.
    Loader {
        anchors.fill: parent
        active: home.view.home === ClassicClientViewModel.SignInForm
        // qmllint disable unqualified
        sourceComponent: Component {
            ClassicSignInForm {
                view: home.view
                colors: home.colors
            }
        }
        // qmllint enable unqualified
    }

    Item {
        anchors.fill: parent
        visible: home.view.home === ClassicClientViewModel.Reconnect

        Column {
            anchors.centerIn: parent
            width: Math.min(parent.width - 32, 520)
            spacing: 16

            Text {
                objectName: "chats-reconnect-notice"
                textFormat: Text.PlainText
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: home.view.reconnectText
                color: home.colors.ink
                // The body style, at the user's text size.
                font.pixelSize: 17 * ClassicTextScale.scale
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            Button {
                objectName: "chats-reconnect"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Подключиться снова"
                onClicked: home.view.retry()
            }

            ClassicMeshButton {
                anchors.horizontalCenter: parent.horizontalCenter
                view: home.view
                colors: home.colors
            }

            Button {
                objectName: "chats-reconnect-sign-out"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Выйти из учётной записи"
                // The footnote style, at the user's text size.
                font.pixelSize: 13 * ClassicTextScale.scale
                flat: true
                onClicked: home.view.askSignOut()
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        visible: home.view.home === ClassicClientViewModel.SignedIn
        spacing: 0

        // The connection row in the subheadline style and the notices in
        // the footnote style, at the user's text size; the close mark keeps
        // its fixed 13 points.
        RowLayout {
            objectName: "chats-connection"
            Layout.alignment: Qt.AlignHCenter
            Layout.fillWidth: true
            Layout.maximumWidth: 820
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            Layout.bottomMargin: 6

            Text {
                objectName: "chats-connection-text"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: home.view.connectionText
                color: home.colors.accent
                font.pixelSize: 15 * ClassicTextScale.scale
                wrapMode: Text.Wrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            Button {
                objectName: "chats-connection-retry"
                visible: home.view.offersRetry
                text: "Повторить"
                font.pixelSize: 15 * ClassicTextScale.scale
                flat: true
                onClicked: home.view.retry()
            }
        }

        Text {
            objectName: "chats-notice"
            textFormat: Text.PlainText
            visible: home.view.notice !== ""
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            text: home.view.notice
            color: home.colors.ink
            font.pixelSize: 13 * ClassicTextScale.scale
            wrapMode: Text.Wrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: !visible
        }

        // A voice note dropped when the app was sent away.
        ClassicNoteLostRow {
            Layout.fillWidth: true
            session: home.view.client ? home.view.client.noteSession : null
            colors: home.colors
        }

        // An edited photo dropped when the app was sent away.
        ChatPhotoLost {
            Layout.fillWidth: true
            desk: home.view.client ? home.view.client.photoDesk : null
            colors: home.colors
        }

        RowLayout {
            objectName: "chats-retained-notice"
            visible: home.view.retainedNotice !== ""
            Layout.alignment: Qt.AlignHCenter
            Layout.fillWidth: true
            Layout.maximumWidth: 820
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            spacing: 6

            Text {
                objectName: "chats-retained-notice-text"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: home.view.retainedNotice
                color: home.colors.ink
                font.pixelSize: 13 * ClassicTextScale.scale
                wrapMode: Text.Wrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            AbstractButton {
                id: noticeClose
                objectName: "chats-retained-notice-close"
                implicitWidth: 32
                implicitHeight: 32
                Accessible.name: "Скрыть"
                // Return and Enter press it as Space does.
                Keys.onReturnPressed: noticeClose.clicked()
                Keys.onEnterPressed: noticeClose.clicked()
                onClicked: home.view.dismissRetainedNotice()
                // The keyboard's focus is ringed.
                background: Rectangle {
                    radius: 8
                    color: "transparent"
                    border.width: noticeClose.visualFocus ? 2 : 0
                    border.color: home.colors.ink
                }
                contentItem: Text {
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    text: "✕"
                    color: home.colors.ink
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    // The button says its name; the glyph is not read.
                    Accessible.ignored: true
                }
            }
        }

        Text {
            objectName: "chats-pin-error"
            textFormat: Text.PlainText
            visible: home.view.pinError !== ""
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            text: home.view.pinError
            color: home.colors.danger
            font.pixelSize: 13 * ClassicTextScale.scale
            wrapMode: Text.Wrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: !visible
        }

        ClassicTransportRow {
            Layout.alignment: Qt.AlignHCenter
            Layout.fillWidth: true
            Layout.maximumWidth: 820
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            Layout.bottomMargin: 6
            transports: home.view.transports
            colors: home.colors
            stacked: home.view.accessibilitySize
            onChosen: transport => home.view.openTransport(transport)
        }

        // The chat list's place.
        Item {
            objectName: "chats-list-place"
            Layout.fillWidth: true
            Layout.fillHeight: true

            ClassicChatsScreen {
                anchors.fill: parent
                list: home.view.chats
                colors: home.colors
                accessibilitySize: home.view.accessibilitySize
            }
        }
    }
}
