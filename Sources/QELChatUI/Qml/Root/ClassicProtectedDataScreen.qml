import QtQuick
import QtQuick.Controls
import QEL.ChatUI

// Waiting for the device's protected data, or the stored data could not be
// opened: two lines and "Попробовать снова".
Item {
    id: screen

    required property ClassicClientViewModel view
    required property classicPalette colors
    readonly property bool storage: view.content === ClassicClientViewModel.StorageRecovery

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 32, 520)
        spacing: 16

        ClassicPageIcon {
            objectName: "chats-protected-lock"
            anchors.horizontalCenter: parent.horizontalCenter
            name: "lock-fill"
            // The title font's size.
            side: 28 * ClassicTextScale.scale
            color: screen.colors.ink
        }

        Text {
            objectName: "chats-protected-title"
            textFormat: Text.PlainText
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: screen.view.protectedTitle
            color: screen.colors.ink
            font.pixelSize: 17 * ClassicTextScale.scale
            font.weight: screen.storage ? Font.Normal : Font.DemiBold
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        Text {
            objectName: "chats-protected-detail"
            textFormat: Text.PlainText
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: screen.view.protectedDetail
            color: screen.colors.ink
            font.pixelSize: (screen.storage ? 13 : 17) * ClassicTextScale.scale
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Button {
            objectName: "account-retry-storage"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Попробовать снова"
            onClicked: screen.view.retry()
        }
    }
}
