import QtQuick
import QEL.ChatUI

// One of the chat list's own icons, tinted: `name` is the file name under
// Icons/Chats without ".svg".
ClassicToolIcon {
    property string name
    property real side: 16

    width: side
    height: side
    implicitWidth: side
    implicitHeight: side
    source: name === "" ? "" : "qrc:/qt/qml/QEL/ChatUI/Icons/Chats/" + name + ".svg"
}
