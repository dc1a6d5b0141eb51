import QtQuick
import QEL.ChatUI

// The tile being carried to another zone: it follows the pointer, is what
// the zones see entering, moving and dropping, and carries the drag's
// token as its text.
Rectangle {
    id: carried

    property string token: ""
    property string caption: ""
    property color accent: "#005E78"

    objectName: "horizon-carried"
    width: 64
    height: 64
    radius: 12
    visible: carried.Drag.active
    color: Qt.alpha(carried.accent, 0.35)
    z: 10
    Drag.keys: ["text/plain"]
    Drag.mimeData: ({ "text/plain": carried.token })
    Drag.hotSpot.x: 32
    Drag.hotSpot.y: 32

    Text {
        textFormat: Text.PlainText
        anchors.centerIn: parent
        width: parent.width - 8
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
        text: carried.caption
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
        carried.x = at.x - 32;
        carried.y = at.y - 32;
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
