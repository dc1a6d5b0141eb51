import QtQuick
import QtQuick.Layouts
import QEL.ChatUI

// The home page's transports row: one button for each way to chat beside
// the server, side by side and sharing the width; at an accessibility text
// size one under the other, each as wide as the row.
GridLayout {
    id: row

    // Maps with "title", "icon" and "id", in order.
    required property var transports
    required property classicPalette colors
    property bool stacked: false

    // The button with that identifier was pressed.
    signal chosen(string transport)

    objectName: "chats-transports"
    columns: stacked ? 1 : Math.max(1, transports.length)
    columnSpacing: 8
    rowSpacing: 8

    // The repeater makes its buttons inside itself; the names resolve
    // through this file's context all the same.
    // qmllint disable unqualified
    Repeater {
        model: row.transports
        delegate: ClassicTransportButton {
            required property var modelData
            Layout.fillWidth: true
            objectName: modelData.id
            title: modelData.title
            symbol: modelData.icon
            colors: row.colors
            onClicked: row.chosen(modelData.id)
        }
    }
    // qmllint enable unqualified
}
