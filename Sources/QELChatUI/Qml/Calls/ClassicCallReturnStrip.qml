import QtQuick
import QtQuick.Controls

// The strip above a call's chat that leads back to the call: its title
// and icon, read out by its title.
Button {
    // The icon's name among the call icons.
    property string iconName: ""

    height: visible ? Math.max(44, implicitHeight) : 0
    flat: true
    Accessible.name: text
    icon.source: iconName === "" ? "" : "qrc:/qt/qml/QEL/ChatUI/Icons/Calls/" + iconName + ".svg"
}
