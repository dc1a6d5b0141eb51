import QtQuick

// A padlock drawn in one colour: the shackle over the body.
Item {
    id: mark

    required property color tint
    property real size: 20

    implicitWidth: mark.size
    implicitHeight: mark.size

    Rectangle {
        x: mark.size * 0.25
        y: 0
        width: mark.size * 0.5
        height: mark.size * 0.6
        radius: width / 2
        color: "transparent"
        border.color: mark.tint
        border.width: Math.max(2, mark.size * 0.1)
    }
    Rectangle {
        x: mark.size * 0.12
        y: mark.size * 0.42
        width: mark.size * 0.76
        height: mark.size * 0.58
        radius: mark.size * 0.1
        color: mark.tint
    }
}
