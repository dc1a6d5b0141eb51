import QtQuick

// Where the keyboard is: a ring over the item that holds the window's
// keyboard focus, once the keyboard has taken it there (a control's
// `visualFocus`; an item of our own that Tab stops at has the focus only from
// the keyboard). A field shows its cursor instead. The ring is drawn as a
// child of the focused item, so it scrolls, clips and hides with it, and
// takes no touch and is read by no screen reader.
Rectangle {
    id: ring

    // The window's active focus item.
    property Item target: null
    property color ink: "#152439"
    property color halo: "#FFFFFF"

    readonly property bool marks: {
        const at = ring.target;
        if (at === null || !at.visible) return false;
        if (at.cursorPosition !== undefined) return false;
        if (at.visualFocus !== undefined) return at.visualFocus === true;
        return at.activeFocusOnTab === true;
    }

    parent: marks ? target : null
    visible: marks
    x: 0
    y: 0
    z: 1000
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    radius: Math.min(8, height / 2)
    color: "transparent"
    border.width: 2
    border.color: ring.ink
    enabled: false
    Accessible.ignored: true

    // A thin light line inside the dark one keeps the ring seen on a dark
    // surface as on a light one.
    Rectangle {
        anchors.fill: parent
        anchors.margins: 2
        radius: Math.max(0, ring.radius - 2)
        color: "transparent"
        border.width: 1
        border.color: ring.halo
    }
}
