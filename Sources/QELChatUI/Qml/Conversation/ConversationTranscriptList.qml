import QtQuick
import QtQuick.Controls
import QEL.ChatUI

// The transcript's list: it reports its geometry to the transcript once
// per layout pass and scrolls where the transcript asks. Tab and Backtab
// go through its bubbles in their order, each made and scrolled to as it
// is reached; from the chat's head Tab enters at the oldest record on
// show (the older pages are read by the button above the list, never by
// the keys) and Backtab from the composer at the newest.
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

        // The way into the list: Tab from the stop before it enters at its
        // first bubble, Backtab from the stop after it at its last. From
        // bubble to bubble the bubbles move the keyboard themselves, and
        // each brings itself into the view as it takes the focus.
        ClassicListTabs {
            list: rows
            handlesRows: false
            keepsInView: false
            // A scroll for the keyboard is the user's: off the tail the
            // list stops following new messages, and the rows laid out as
            // it comes into the view do not pull it back to the tail.
            onRevealed: area.transcript.keyboardMoved(-(rows.contentY - rows.originY), rows.contentHeight, rows.height)
        }

        // A finger on the list ends a glide under way.
        onMovementStarted: {
            glide.stop();
            area.glideRow = -1;
        }
        onContentYChanged: measuring.restart()
        onContentHeightChanged: measuring.restart()
        onHeightChanged: measuring.restart()
    }

    // The measurement of this pass, sent on the next turn of the loop. A
    // glide is a scroll of ours: its places on the way are not sent, or a
    // first step still near the tail would take up the tail's following
    // again and the rows laid out after it would bring the list back there.
    Timer {
        id: measuring
        interval: 0
        onTriggered: {
            if (!glide.running)
                area.transcript.measure(-(rows.contentY - rows.originY), rows.contentHeight, rows.height);
        }
    }

    // The list's scroll animation, from where the list stands to where the
    // row asked for is centred. The rows made on the way have their own
    // heights, not the estimate the first aim was taken from, so each step
    // aims again at the row itself once it is made, and the glide ends
    // with the row centred however few frames were drawn on the way.
    property int glideRow: -1
    property real glideFrom: 0
    property real glideTo: 0
    property real glideProgress: 0

    NumberAnimation {
        id: glide
        target: area
        property: "glideProgress"
        from: 0
        to: 1
        duration: 350
        easing.type: Easing.InOutQuad
        onFinished: {
            area.centre(area.glideRow);
            measuring.restart();
            settling.restart();
        }
    }

    // The rows the glide's last step made are laid out on the next pass.
    Timer {
        id: settling
        interval: 0
        onTriggered: area.settle(area.glideRow)
    }

    onGlideProgressChanged: {
        if (!glide.running || glideRow < 0)
            return;
        const aim = centredPlace(glideRow);
        if (aim !== undefined)
            glideTo = aim;
        rows.contentY = glideFrom + (glideTo - glideFrom) * glideProgress;
    }

    // Where the list stands with the row's made item centred, within the
    // list's bounds; undefined while the row has no item.
    function centredPlace(row: int) {
        const item = rows.itemAtIndex(row);
        if (item === null)
            return undefined;
        return within(item.y + item.height / 2 - rows.height / 2);
    }

    // Where the list would stand with the row centred, from the rows'
    // average height, for a row not made yet.
    function estimatedPlace(row: int) {
        const step = (rows.contentHeight + rows.spacing) / Math.max(1, rows.count);
        return within(rows.originY + row * step + step / 2 - rows.height / 2);
    }

    function within(place: real) {
        const top = rows.originY - rows.topMargin;
        const bottom = rows.originY + rows.contentHeight + rows.bottomMargin - rows.height;
        return Math.max(top, Math.min(place, Math.max(top, bottom)));
    }

    function centre(row: int) {
        if (row >= 0 && row < rows.count)
            rows.positionViewAtIndex(row, ListView.Center);
    }

    // Centres the row again if the pass after the glide moved it.
    function settle(row: int) {
        if (glide.running || row !== glideRow || rows.moving)
            return;
        const aim = centredPlace(row);
        if (aim === undefined || Math.abs(aim - rows.contentY) > 1)
            centre(row);
        glideRow = -1;
    }

    Connections {
        target: area.transcript
        // The tail's following waits while a glide runs: the rows laid out
        // on the way change the content's height, which is not new content.
        function onScrollRequested(row: int) {
            if (glide.running)
                return;
            area.glideRow = -1;
            rows.positionViewAtIndex(row, ListView.End);
        }
        function onCentreRequested(row: int) {
            glide.stop();
            settling.stop();
            area.glideRow = -1;
            rows.positionViewAtIndex(row, ListView.Center);
        }
        function onGlideRequested(row: int) {
            glide.stop();
            settling.stop();
            if (row < 0 || row >= rows.count)
                return;
            const made = area.centredPlace(row);
            area.glideRow = row;
            area.glideFrom = rows.contentY;
            area.glideTo = made !== undefined ? made : area.estimatedPlace(row);
            area.glideProgress = 0;
            glide.start();
        }
    }
}
