import QtQuick
import QEL.ChatUI

// "QEL заблокирован": unlock, or ask to sign out.
Item {
    id: screen

    required property ClassicClientViewModel view
    required property classicPalette colors

    // The stack stands in the middle of the window; where a large text
    // size makes it taller than the window, it scrolls.
    Flickable {
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, stack.implicitHeight + 32)
        interactive: contentHeight > height
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: stack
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

            // The buttons too stay inside the window's margins: their labels
            // wrap instead.
            ClassicWrappingButton {
                objectName: "chats-unlock"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(implicitWidth, screen.width - 32)
                text: "Разблокировать"
                onClicked: screen.view.unlock()
            }

            ClassicWrappingButton {
                objectName: "chats-locked-sign-out"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(implicitWidth, screen.width - 32)
                text: "Выйти из учётной записи"
                font.pixelSize: 13 * ClassicTextScale.scale
                flat: true
                onClicked: screen.view.askSignOut()
            }
        }
    }
}
