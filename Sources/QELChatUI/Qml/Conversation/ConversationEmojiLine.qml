import QtQuick
import QEL.ChatUI

// One line of text whose emoji come from the colour emoji font, cut with an
// ellipsis where it is wider than `room`. Rich text names that font for the
// emoji, and rich text is not elided, so the line is cut here: a hidden
// field holds the whole line in the same fonts (the emoji drawn by the
// highlighter the message field uses) and tells where `room` ends. A line
// without emoji stays plain text and elides on its own. It is read out as
// written.
Text {
    id: line

    // The line as written; `text` is what is drawn.
    property string plain
    // The widest the line may be drawn.
    property real room: 100000

    readonly property bool holdsEmoji: ClassicEmojiText.holds(line.plain)
    // What of the line is drawn: all of it, or its start and an ellipsis.
    // Set once the hidden field has laid the line out.
    property string shown: line.plain
    // The line `shown` was fitted for; a new line is drawn whole until fitted.
    property string fittedFor: line.plain

    text: line.holdsEmoji ? ClassicEmojiText.markup(line.fittedFor === line.plain ? line.shown : line.plain)
                          : line.plain
    textFormat: line.holdsEmoji ? Text.RichText : Text.PlainText
    elide: Text.ElideRight
    maximumLineCount: 1
    Accessible.name: line.plain

    // Whether a cut at `i` keeps every character and emoji sequence whole:
    // not inside a surrogate pair, nor before a selector, keycap, joiner or
    // skin tone, nor after a joiner.
    function whole(text: string, i: int): bool {
        if (i <= 0 || i >= text.length) return true;
        const c = text.charCodeAt(i);
        const before = text.charCodeAt(i - 1);
        if (c >= 0xDC00 && c <= 0xDFFF) return false;
        if (c === 0xFE0F || c === 0x200D || c === 0x20E3 || before === 0x200D) return false;
        const next = i + 1 < text.length ? text.charCodeAt(i + 1) : 0;
        return !(c === 0xD83C && next >= 0xDFFB && next <= 0xDFFF);
    }

    // The longest whole start of `text` that fits `room` with the ellipsis.
    function fitted(text: string, room: real, width: real): string {
        if (width <= room) return text;
        const limit = room - ellipsisMetrics.advanceWidth("…");
        let cut = Math.min(text.length, measure.positionAt(Math.max(0, limit), measure.height / 2));
        while (cut > 0 && (!line.whole(text, cut) || measure.positionToRectangle(cut).x > limit)) --cut;
        return text.slice(0, cut).replace(/\s+$/, "") + "…";
    }

    // Fitted after the change that asks for it has run its course (a new
    // text resizes the line, which may give it another room).
    function refit() {
        line.shown = line.holdsEmoji && measure.text === line.plain
                     ? line.fitted(line.plain, line.room, measure.contentWidth) : line.plain;
        line.fittedFor = line.plain;
    }
    function refitLater() { fitting.restart(); }
    Timer {
        id: fitting
        interval: 0
        onTriggered: line.refit()
    }
    onPlainChanged: line.refitLater()
    onRoomChanged: line.refitLater()
    onFontChanged: line.refitLater()
    Component.onCompleted: line.refit()

    FontMetrics {
        id: ellipsisMetrics
        font: line.font
    }

    TextEdit {
        id: measure
        visible: false
        readOnly: true
        textFormat: TextEdit.PlainText
        wrapMode: TextEdit.NoWrap
        text: line.holdsEmoji ? line.plain : ""
        font: line.font
        Accessible.ignored: true
        onContentWidthChanged: line.refitLater()

        ClassicEmojiHighlighter { document: measure.textDocument }
    }
}
