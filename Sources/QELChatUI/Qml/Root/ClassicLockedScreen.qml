import QtQuick
import QtQuick.Controls
import QEL.ChatUI

// "QEL заблокирован": unlock, or ask to sign out.
Item {
    id: screen

    required property ClassicClientViewModel view
    required property classicPalette colors

    Column {
        objectName: "chats-locked"
        anchors.centerIn: parent
        spacing: 18

        ClassicPageIcon {
            objectName: "chats-locked-lock"
            anchors.horizontalCenter: parent.horizontalCenter
            name: "lock-fill"
            // The large-title font's size.
            side: 34 * ClassicTextScale.scale
            color: screen.colors.ink
        }

        Text {
            objectName: "chats-locked-title"
            anchors.horizontalCenter: parent.horizontalCenter
            // Its lines break inside the window's margins at a large text
            // size, the longest word too where it alone is wider.
            width: Math.min(implicitWidth, screen.width - 32)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            text: "QEL заблокирован"
            color: screen.colors.ink
            font.pixelSize: 22 * ClassicTextScale.scale
            font.bold: true
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        Button {
            objectName: "chats-unlock"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Разблокировать"
            onClicked: screen.view.unlock()
        }

        Button {
            objectName: "chats-locked-sign-out"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Выйти из учётной записи"
            font.pixelSize: 13 * ClassicTextScale.scale
            flat: true
            onClicked: screen.view.askSignOut()
        }
    }
}
