import QtQuick
import QtQuick.Controls
import QEL.ChatUI

// One round control of the full-screen video: a 52-point circle with a
// white icon; the label is the accessibility name.
AbstractButton {
    id: round

    property string iconName
    property string label
    property color fill: Qt.rgba(1, 1, 1, 0.22)

    implicitWidth: 52
    implicitHeight: 52
    padding: 0
    text: label
    Accessible.name: label
    opacity: enabled ? 1 : 0.45

    // Tab and Backtab go round the view's controls, which the view steps.
    signal stepped(bool forward)
    Keys.onTabPressed: event => {
        round.stepped(true);
        event.accepted = true;
    }
    Keys.onBacktabPressed: event => {
        round.stepped(false);
        event.accepted = true;
    }

    background: Rectangle {
        radius: 26
        color: round.fill
    }
    contentItem: Item {
        ClassicToolIcon {
            anchors.centerIn: parent
            width: 21
            height: 21
            source: round.iconName === "" ? "" : "qrc:/qt/qml/QEL/ChatUI/Icons/Calls/" + round.iconName + ".svg"
            color: "white"
        }
    }
}
