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

        // A finger on the list ends a glide under way.
        onMovementStarted: glide.stop()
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

    // The list's scroll animation, from where the list stands to where the
    // row asked for is centred.
    NumberAnimation {
        id: glide
        target: rows
        property: "contentY"
        duration: 350
        easing.type: Easing.InOutQuad
    }

    Connections {
        target: area.transcript
        // The tail's following waits while a glide runs: the rows laid out
        // on the way change the content's height, which is not new content.
        function onScrollRequested(row: int) {
            if (glide.running)
                return;
            rows.positionViewAtIndex(row, ListView.End);
        }
        function onCentreRequested(row: int) {
            glide.stop();
            rows.positionViewAtIndex(row, ListView.Center);
        }
        function onGlideRequested(row: int) {
            glide.stop();
            const from = rows.contentY;
            rows.positionViewAtIndex(row, ListView.Center);
            const to = rows.contentY;
            rows.contentY = from;
            glide.from = from;
            glide.to = to;
            glide.start();
        }
    }
}
