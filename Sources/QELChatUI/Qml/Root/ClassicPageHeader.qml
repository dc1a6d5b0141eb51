import QtQuick
import QtQuick.Layouts
import QEL.ChatUI

// The header of one side of the page area. The home page's: the app mark,
// "Чаты" with the user's own login, the settings tool while there is no
// mailbox, and the lock tool. A conversation's: back, the peer's avatar and
// name over the user's own connection, and the call tool. Every other
// page's: back and its title. At an accessibility text size the
// conversation's avatar goes, the home title and the own login stack and no
// title is cut.
Item {
    id: header

    required property ClassicClientViewModel view
    required property classicPalette colors
    // The page this header heads; home unless set.
    property classicClientPage page
    readonly property bool home: page.isHome
    readonly property bool conversation: page.isConversation
    // An accessibility text size: no avatar, the home title over the own
    // login, titles not cut.
    readonly property bool large: view.accessibilitySize

    implicitHeight: row.implicitHeight + 10

    RowLayout {
        id: row
        anchors.verticalCenter: parent.verticalCenter
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width - 28, 820)
        spacing: 9

        // The app's mark: its glyph in white on the accent of the light look.
        Rectangle {
            objectName: header.home ? "chats-mark" : ""
            visible: header.home
            Layout.preferredWidth: 35
            Layout.preferredHeight: 35
            radius: 8
            color: "#005E78"
            Accessible.ignored: true

            ClassicPageIcon {
                anchors.centerIn: parent
                name: "qel-mark"
                side: 27
                color: "white"
            }
        }

        ClassicTool {
            objectName: header.home ? "" : "page-back"
            visible: !header.home
            name: "Назад"
            icon.name: "chevron.left"
            colors: header.colors
            onClicked: header.view.back()
        }

        // Only at regular text sizes.
        ClassicAvatar {
            objectName: header.conversation ? "chat-avatar" : ""
            visible: header.conversation && !header.large
            name: header.view.avatarName
            side: 36
            developer: header.view.avatarDeveloper
        }

        // The home title with the user's own login: side by side on the
        // first baseline, at an accessibility text size one above the other.
        GridLayout {
            visible: header.home && header.view.ownLogin !== ""
            Layout.fillWidth: true
            columns: header.large ? 1 : 2
            columnSpacing: 7
            rowSpacing: 4

            ClassicPageHeading {
                objectName: header.home && header.view.ownLogin !== "" ? "chats-title" : ""
                // At its ideal size, never squeezed.
                Layout.minimumWidth: implicitWidth
                Layout.alignment: Qt.AlignLeft | Qt.AlignBaseline
                text: "Чаты"
                colors: header.colors
                unlimited: header.large
            }

            Text {
                objectName: header.home ? "chats-own-login" : ""
                textFormat: Text.PlainText
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignLeft | Qt.AlignBaseline
                text: header.view.ownLogin
                color: header.colors.accent
                // The subheadline style at the user's text size.
                font.pixelSize: 15 * ClassicTextScale.scale
                wrapMode: header.large ? Text.WrapAtWordBoundaryOrAnywhere : Text.NoWrap
                elide: header.large ? Text.ElideNone : Text.ElideRight
                maximumLineCount: header.large ? undefined : 1
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        // A conversation's name over the user's own connection.
        Column {
            visible: header.conversation
            Layout.fillWidth: true
            spacing: 2

            ClassicPageHeading {
                objectName: header.conversation ? "chat-title" : ""
                width: parent.width
                text: header.view.pageTitle
                colors: header.colors
                unlimited: header.large
            }

            Text {
                objectName: header.conversation ? "chat-own-connection" : ""
                textFormat: Text.PlainText
                width: parent.width
                text: header.view.ownConnection
                color: header.colors.accent
                // The footnote style at the user's text size.
                font.pixelSize: 13 * ClassicTextScale.scale
                wrapMode: Text.Wrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        ClassicPageHeading {
            objectName: header.home ? (header.view.ownLogin === "" ? "chats-title" : "") : (header.conversation ? "" : "page-title")
            visible: !header.conversation && !(header.home && header.view.ownLogin !== "")
            Layout.fillWidth: true
            text: header.home ? "Чаты" : header.view.pageTitle
            colors: header.colors
            unlimited: header.large
        }

        ClassicTool {
            objectName: header.conversation ? "chat-call" : ""
            visible: header.conversation
            name: "Голосовой звонок"
            icon.name: "phone.fill"
            colors: header.colors
            enabled: !header.view.callClosed
            onClicked: header.view.startCall()
        }

        // The chat's "Ещё" menu after the call tool.
        ChatMoreButton {
            visible: header.conversation
            named: header.conversation
            deletion: header.view.deletion
            peer: header.page.peer
            hasMailbox: header.view.hasMailbox
            reconnecting: !header.view.client || !header.view.client.online || header.view.client.busy
            night: header.view.dark
            notes: header.view.client && header.view.client.voicePlayer ? header.view.client.voicePlayer.settings : null
        }

        ClassicTool {
            objectName: header.home ? "chats-settings" : ""
            visible: header.home && header.view.offersSettingsTool
            name: "Настройки"
            icon.name: "gearshape"
            colors: header.colors
            onClicked: header.view.open(ClassicClientPage.Settings)
        }

        ClassicTool {
            objectName: header.home ? "chats-lock" : ""
            visible: header.home
            name: "Заблокировать QEL"
            icon.name: "lock"
            colors: header.colors
            onClicked: header.view.lock()
        }
    }
}
