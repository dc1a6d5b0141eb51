import QtQuick
import QEL.ChatUI

// One row of the transcript: a day chip, or a bubble placed trailing for
// own records and leading for the others, at most W − 46 wide (never under
// 80 nor over 560).
Item {
    id: row

    required property int index
    required property string kind
    required property string recordId
    required property string day
    required property string body
    required property bool outgoing
    required property string author
    required property string time
    required property bool edited
    required property string status
    required property string statusMark
    required property bool statusClock
    required property int statusTone
    required property string statusHelp
    required property bool quoted
    required property string quoteAuthor
    required property string quoteExcerpt
    required property string quoteLabel
    required property bool canReply
    required property bool canCopy
    required property bool canEdit
    required property bool canDelete
    required property bool canReact
    required property bool canSpeak
    required property var chips
    required property var ownReactions
    required property string spoken
    required property ChatAttachmentCard card

    // The list's model is the transcript; its colours are the screen's.
    readonly property ClassicChatTranscript transcript: ListView.view ? ListView.view.model as ClassicChatTranscript : null
    readonly property classicPalette colors: transcript ? transcript.colors : ClassicTheme.day

    width: ListView.view ? ListView.view.width : implicitWidth
    implicitHeight: row.kind === "day" ? chip.height + 10 : bubble.height

    // The list makes its rows in any order (those it let go of again as
    // they come back into its view); each takes its place among the list's
    // items by its index, so that Qt's order of Tab, into the list and out
    // of it, is the rows' order.
    ClassicTabPlace.index: row.index

    Rectangle {
        id: chip
        objectName: row.kind === "day" ? "day-" + row.recordId : ""
        visible: row.kind === "day"
        anchors.centerIn: parent
        width: dayText.implicitWidth + 18
        height: dayText.implicitHeight + 6
        radius: height / 2
        color: Qt.alpha(row.colors.tone(0xFFFFFF, 0x142032), 0.94)

        property string text: row.day

        Text {
            id: dayText
            objectName: "day-text"
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: row.day
            // The footnote style, at the user's text size.
            font.pixelSize: 13 * ClassicTextScale.scale
            font.weight: Font.Medium
            color: row.colors.tone(0x43566B, 0xCAD7E7)
            // Read out as the day it names; the chip of a bubble's row is none.
            Accessible.role: Accessible.StaticText
            Accessible.name: row.day
            Accessible.ignored: row.kind !== "day"
        }
    }

    ConversationBubble {
        id: bubble
        objectName: row.kind === "bubble" ? "bubble-" + row.recordId : ""
        visible: row.kind === "bubble"
        x: row.outgoing ? row.width - 12 - width : 12
        maxWidth: Math.min(560, Math.max(80, row.width - 46))
        index: row.index
        body: row.body
        outgoing: row.outgoing
        author: row.author
        time: row.time
        edited: row.edited
        status: row.status
        statusMark: row.statusMark
        statusClock: row.statusClock
        statusTone: row.statusTone
        statusHelp: row.statusHelp
        quoted: row.quoted
        quoteAuthor: row.quoteAuthor
        quoteExcerpt: row.quoteExcerpt
        quoteLabel: row.quoteLabel
        canReply: row.canReply
        canCopy: row.canCopy
        canEdit: row.canEdit
        canDelete: row.canDelete
        canReact: row.canReact
        canSpeak: row.canSpeak
        chips: row.chips
        ownReactions: row.ownReactions
        spoken: row.spoken
        card: row.card
        viewport: row.ListView.view
        transcript: row.transcript
        colors: row.colors
    }
}
