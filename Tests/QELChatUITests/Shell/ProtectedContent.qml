import QtQuick
import QEL.ChatUI

// A protected conversation stand-in for the capture tests: a black line on
// white, sharp unless blurred.
ChatCaptureProtected {
    id: wrapper
    role: ChatCaptureRole.Content

    Rectangle {
        anchors.fill: parent
        implicitHeight: 120
        color: "white"
        Rectangle {
            x: parent.width / 2
            width: 3
            height: parent.height
            color: "black"
        }
    }
}
