import QtQuick
import QEL.ChatUI

// The chat menu, the delete question and the switch's alert side by side,
// their inputs settable from the test.
Item {
    id: root

    required property ClassicDeleteSwitch deletion
    property string peer: "bob"
    property bool hasMailbox: true
    property bool reconnecting: false
    property bool asking: false
    property var choiceIds: []
    property var choiceTitles: []
    property string reason: ""
    property int chosenIndex: -1
    property int dismissals: 0

    width: 390
    height: 700

    Rectangle {
        anchors.fill: parent
        color: "#F4F7FA"
    }

    ChatMoreButton {
        objectName: "more"
        x: parent.width - width - 12
        y: 12
        deletion: root.deletion
        peer: root.peer
        hasMailbox: root.hasMailbox
        reconnecting: root.reconnecting
    }

    ClassicDeleteDialog {
        asking: root.asking
        choiceIds: root.choiceIds
        choiceTitles: root.choiceTitles
        reason: root.reason
        onChosen: (index) => root.chosenIndex = index
        onDismissed: {
            root.dismissals += 1
            root.asking = false
        }
    }

    ClassicDeleteAlertDialog {
        deletion: root.deletion
    }
}
