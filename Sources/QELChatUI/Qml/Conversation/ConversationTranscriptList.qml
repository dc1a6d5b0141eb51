import QtQuick
import QtQuick.Controls
import QEL.ChatUI

// The transcript's list: it reports its geometry to the transcript once
// per layout pass and scrolls where the transcript asks.
Item {
    id: area

    required property ClassicChatTranscript transcript
    required property classicPalette colors

    ListView {
        id: rows
        objectName: "conversation-transcript"
        anchors.fill: parent
        clip: true
        spacing: 5
        topMargin: 8
        bottomMargin: 8
        boundsBehavior: Flickable.StopAtBounds
        model: area.transcript
        ScrollBar.vertical: ScrollBar {}

        delegate: ConversationRow {}

        onContentYChanged: measuring.restart()
        onContentHeightChanged: measuring.restart()
        onHeightChanged: measuring.restart()
    }

    // The measurement of this pass, sent on the next turn of the loop.
    Timer {
        id: measuring
        interval: 0
        onTriggered: area.transcript.measure(-(rows.contentY - rows.originY), rows.contentHeight, rows.height)
    }

    Connections {
        target: area.transcript
        function onScrollRequested(row: int) {
            rows.positionViewAtIndex(row, ListView.End);
        }
        function onCentreRequested(row: int) {
            rows.positionViewAtIndex(row, ListView.Center);
        }
    }
}
