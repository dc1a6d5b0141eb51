import QtQuick
import QEL.ChatUI

// One of the root view's own icons (Icons/Root) drawn in one colour.
ClassicToolIcon {
    required property string name
    property real side: 24

    implicitWidth: side
    implicitHeight: side
    width: side
    height: side
    source: "qrc:/qt/qml/QEL/ChatUI/Icons/Root/" + name + ".svg"
    Accessible.ignored: true
}
