import QtQuick

// A microphone drawn from shapes, so that it shows without any emoji font:
// the capsule, the lower half of the cradle round it, and the stand.
Item {
    id: mark

    property color color: "#221503"
    property real side: 22
    readonly property real stroke: Math.max(1.5, mark.side * 0.09)

    implicitWidth: mark.side
    implicitHeight: mark.side

    Rectangle {
        x: mark.side * 0.33
        y: 0
        width: mark.side * 0.34
        height: mark.side * 0.58
        radius: width / 2
        color: mark.color
    }
    Item {
        x: mark.side * 0.16
        y: mark.side * 0.4
        width: mark.side * 0.68
        height: mark.side * 0.38
        clip: true

        Rectangle {
            y: -parent.height
            width: parent.width
            height: parent.height * 2
            radius: width / 2
            color: "transparent"
            border.width: mark.stroke
            border.color: mark.color
        }
    }
    Rectangle {
        x: (mark.side - width) / 2
        y: mark.side * 0.76
        width: mark.stroke
        height: mark.side * 0.14
        color: mark.color
    }
    Rectangle {
        x: mark.side * 0.3
        y: mark.side * 0.9
        width: mark.side * 0.4
        height: mark.stroke
        radius: height / 2
        color: mark.color
    }
}
