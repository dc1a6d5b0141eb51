import QtQuick
import QtQuick.Controls
import QEL.ChatUI

// The panel in place of the list (or under the developer row): "Чатов пока
// нет" with "Начать чат", or "Ничего не найдено" with "Очистить поиск".
Rectangle {
    id: panel

    required property ClassicChatsList list
    required property classicPalette colors
    // The no-chats form; otherwise the no-matches form.
    required property bool noChats

    objectName: noChats ? "chats-empty" : "chats-no-matches"
    implicitHeight: column.implicitHeight + 44
    radius: 12
    color: colors.tone(0xFFFFFF, 0x142032)

    Column {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.margins: 22
        spacing: 10

        Text {
            objectName: panel.objectName + "-title"
            textFormat: Text.PlainText
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: panel.noChats ? "Чатов пока нет" : "Ничего не найдено"
            color: panel.colors.tone(0x152439, 0xE9EEF7)
            // The headline style, at the user's text size.
            font.pixelSize: 17 * ClassicTextScale.scale
            font.weight: Font.DemiBold
            // Read out before its button: a plain text is no element of its own.
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Button {
            objectName: panel.objectName + "-button"
            anchors.horizontalCenter: parent.horizontalCenter
            text: panel.noChats ? "Начать чат" : "Очистить поиск"
            enabled: !panel.noChats || panel.list.newChatEnabled
            onClicked: {
                if (panel.noChats)
                    panel.list.startNewChat()
                else
                    panel.list.clearQuery()
            }
        }
    }
}
