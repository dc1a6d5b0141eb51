import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QEL.ChatUI

// The offer of the peer's shared screen in an active call, with its watch
// button and notes. Every text and rule is the panel's. The lines are in
// the subheadline and footnote styles, at the user's text size.
//
// Object names: "call-screen-panel", "call-screen-offered",
// "call-screen-tcp", "call-screen-watch", "call-screen-audio",
// "call-screen-message".
ColumnLayout {
    id: block
    objectName: "call-screen-panel"

    required property ClassicCallScreenPanel panel
    property color textTone: "black"

    spacing: 8

    Text {
        objectName: "call-screen-offered"
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        font.pixelSize: 15 * ClassicTextScale.scale
        color: block.textTone
        text: "Собеседник показывает экран"
    }
    Text {
        objectName: "call-screen-tcp"
        textFormat: Text.PlainText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        visible: text !== ""
        font.pixelSize: 13 * ClassicTextScale.scale
        color: block.textTone
        text: block.panel.tcpText
    }
    Button {
        objectName: "call-screen-watch"
        Accessible.name: text
        Layout.alignment: Qt.AlignHCenter
        text: block.panel.watchText
        icon.source: "qrc:/qt/qml/QEL/ChatUI/Icons/Calls/" + block.panel.watchIcon + ".svg"
        enabled: block.panel.watchEnabled
        onClicked: block.panel.toggle()
    }
    Text {
        objectName: "call-screen-audio"
        textFormat: Text.PlainText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        visible: text !== ""
        font.pixelSize: 13 * ClassicTextScale.scale
        color: block.textTone
        text: block.panel.audioText
    }
    Text {
        objectName: "call-screen-message"
        textFormat: Text.PlainText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        visible: text !== ""
        font.pixelSize: 13 * ClassicTextScale.scale
        color: block.textTone
        text: block.panel.messageText
    }
}
