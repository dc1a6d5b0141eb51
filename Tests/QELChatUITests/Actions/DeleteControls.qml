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
    property classicPalette colors: ClassicTheme.day

    width: 390
    height: 700

    Rectangle {
        anchors.fill: parent
        color: root.colors.page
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
        colors: root.colors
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
        colors: root.colors
        deletion: root.deletion
    }
}
