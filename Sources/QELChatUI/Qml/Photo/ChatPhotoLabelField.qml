import QtQuick
import QtQuick.Controls
import QEL.ChatUI

// The text of the label being written. It shows `written` (the draft's
// text) and reports every edit through typed(); when the draft keeps
// another text (the length limit), the field shows the draft's. The
// keyboard comes up 0.2 s after the field comes on screen.
//
// Object name: photo-label-text, accessible name "Надпись".
TextArea {
    id: field
    objectName: "photo-label-text"

    property string written
    property classicPalette colors: ClassicTheme.day

    signal typed(string text)

    // Shows the draft's text when the field holds another, keeping the
    // cursor where it was as far as the text reaches.
    function follow() {
        if (field.text === field.written) return;
        const at = Math.min(field.cursorPosition, field.written.length);
        field.text = field.written;
        field.cursorPosition = at;
    }

    wrapMode: TextEdit.Wrap
    font.pixelSize: 17 * ClassicTextScale.scale
    color: field.colors.tone(0x152439, 0xE9EEF7)
    placeholderTextColor: field.colors.tone(0x43566B, 0xCAD7E7)
    background: Item {}
    Accessible.role: Accessible.EditableText
    Accessible.name: ChatPhotoToolRules.fieldLabel
    // Tab and Backtab move on, as from a line field, and are never typed.
    Keys.onTabPressed: field.moveFocus(true)
    Keys.onBacktabPressed: field.moveFocus(false)
    function moveFocus(forward: bool) {
        const next = field.nextItemInFocusChain(forward);
        if (next !== null) next.forceActiveFocus(Qt.TabFocusReason);
    }

    Component.onCompleted: {
        field.text = field.written;
        typing.restart();
    }

    // Typed emoji are drawn in colour.
    ClassicEmojiHighlighter { document: field.textDocument }
    onVisibleChanged: {
        if (field.visible) typing.restart();
    }
    onWrittenChanged: field.follow()
    onTextChanged: {
        if (field.text === field.written) return;
        field.typed(field.text);
        field.follow();
    }

    Timer {
        id: typing
        interval: ChatPhotoToolRules.typingDelay
        onTriggered: field.forceActiveFocus()
    }
}
