import QtQuick
import QEL.ChatUI

// The tile being carried to another zone: it follows the pointer, is what
// the zones see entering, moving and dropping, and carries the drag's
// token as its text. A square as large as a tile's picture (larger with
// the text size), widened to hold its caption whole; only a caption
// longer than the board is elided.
Rectangle {
    id: carried

    property string token: ""
    property string caption: ""
    property color accent: "#005E78"
    // The page it is carried over: the square is the accent at a third
    // over the page whatever lies under it, so that its caption reads the
    // same over a zone, a tile or the page.
    property color page: "#F8FAFC"
    // The caption's colour, the look's ink: the square is light in the
    // light look and dark in the dark.
    property color ink: "#152439"

    readonly property real side: 64 * Math.max(1, ClassicTextScale.scale)

    objectName: "horizon-carried"
    width: Math.max(carried.side, Math.min(label.implicitWidth + 16, carried.parent ? carried.parent.width : carried.side))
    height: carried.side
    radius: 12
    visible: carried.Drag.active
    color: Qt.tint(carried.page, Qt.alpha(carried.accent, 0.35))
    z: 10
    Drag.keys: ["text/plain"]
    Drag.mimeData: ({ "text/plain": carried.token })
    Drag.hotSpot.x: carried.width / 2
    Drag.hotSpot.y: carried.height / 2

    Text {
        id: label
        textFormat: Text.PlainText
        anchors.centerIn: parent
        width: parent.width - 16
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
        text: carried.caption
        color: carried.ink
        // A caption at the user's text size.
        font.pixelSize: 11 * ClassicTextScale.scale
    }

    function carry(token: string, caption: string, at: point) {
        carried.token = token;
        carried.caption = caption;
        carried.moveTo(at);
        carried.Drag.active = true;
    }
    function moveTo(at: point) {
        carried.x = at.x - carried.width / 2;
        carried.y = at.y - carried.height / 2;
    }
    function release() {
        carried.Drag.drop();
        carried.Drag.active = false;
    }
    function cancel() {
        carried.Drag.cancel();
        carried.Drag.active = false;
    }
}
