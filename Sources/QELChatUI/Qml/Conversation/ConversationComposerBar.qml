import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QEL.ChatUI

// The composer bar: the reply banner, the length counter and the input row
// with the growing text field and the send button. Its text and flags are
// the composer's; it keeps only the field's focus. The attach button before
// the field asks the screen for the attachment chooser.
Rectangle {
    id: bar

    required property ConversationComposer composer
    property classicPalette colors: ClassicTheme.day
    property real maxHeight: 46
    // The voice-note button and panel of the chat (none without notes), and
    // whether the microphone takes the send button's place.
    property ClassicNoteButton noteButton: null
    property ClassicNotePanel notePanel: null
    property bool showsMicrophone: false
    // The dictation button of the chat (none without a speech host or while
    // a sent message is edited).
    property ClassicDictationButton dictationButton: null
    // Reduced motion: the attach button's pressed fill changes at once.
    property bool reduceMotion: false

    signal attach()

    color: bar.colors.surface
    // While the recording panel shows, at least as high as it is.
    implicitHeight: Math.max(column.implicitHeight + 14,
                             bar.notePanel !== null && bar.notePanel.shown && notePanelLoader.item
                                 ? (notePanelLoader.item as ChatCaptureProtected).body.implicitHeight : 0)

    // At the bar's foot: while the panel makes the bar higher, the
    // microphone under a holding finger stays where it went down.
    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        anchors.bottomMargin: 7
        spacing: 3

        RowLayout {
            objectName: "conversation-banner"
            Layout.fillWidth: true
            Layout.leftMargin: 4
            visible: bar.composer.hasBanner
            spacing: 8

            Rectangle {
                Layout.preferredWidth: 3
                Layout.fillHeight: true
                radius: 1.5
                color: bar.colors.accent
            }

            // The title and the quoted line draw their emoji from the colour
            // emoji font, as the bubbles do, and are read out as written.
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 1

                ConversationEmojiLine {
                    objectName: "conversation-banner-title"
                    // It takes the room the row leaves it, whatever its
                    // text, and is cut to that.
                    Layout.fillWidth: true
                    Layout.preferredWidth: 0
                    room: width
                    plain: bar.composer.bannerTitle
                    // The subheadline style, at the user's text size.
                    font.pixelSize: 15 * ClassicTextScale.scale
                    font.weight: Font.DemiBold
                    color: bar.colors.accent
                    Accessible.role: Accessible.StaticText
                    Accessible.ignored: !bar.composer.hasBanner
                }

                ConversationEmojiLine {
                    objectName: "conversation-banner-detail"
                    // It takes the room the row leaves it, whatever its
                    // text, and is cut to that.
                    Layout.fillWidth: true
                    Layout.preferredWidth: 0
                    room: width
                    plain: bar.composer.bannerDetail
                    font.pixelSize: 15 * ClassicTextScale.scale
                    color: bar.colors.muted
                    Accessible.role: Accessible.StaticText
                    Accessible.ignored: !bar.composer.hasBanner
                }
            }

            AbstractButton {
                objectName: "conversation-banner-cancel"
                Layout.preferredWidth: 36
                Layout.preferredHeight: 36
                text: bar.composer.bannerCancelLabel
                Accessible.name: bar.composer.bannerCancelLabel
                onClicked: bar.composer.cancelBanner()

                contentItem: Text {
                    text: "✕"
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    // A mark of its own size, whatever the text size: it
                    // stays inside the button's fixed frame.
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: bar.colors.muted
                    // The button says its name; the glyph is not read.
                    Accessible.ignored: true
                }
                background: Item {}
            }
        }

        Text {
            objectName: "conversation-counter"
            textFormat: Text.PlainText
            Layout.alignment: Qt.AlignRight
            visible: bar.composer.counter !== ""
            text: bar.composer.counter
            // The footnote style, at the user's text size.
            font.pixelSize: 13 * ClassicTextScale.scale
            color: bar.composer.counterOver ? bar.colors.danger : bar.colors.muted
            // Read out like the banner: a plain text is no element of its own.
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: !visible
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            ChatAttachmentButton {
                Layout.alignment: Qt.AlignBottom
                visible: bar.composer.showsAttach
                night: bar.colors.night
                reduceMotion: bar.reduceMotion
                enabled: bar.composer.attachEnabled
                onOpen: bar.attach()
            }

            ScrollView {
                id: scroller
                objectName: "conversation-draft-frame"
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignBottom
                // Grows with the text to six of the field's own lines, at
                // least 46 and at most maxHeight; past that it scrolls.
                Layout.preferredHeight: Math.min(Math.max(field.implicitHeight, 46), bar.maxHeight,
                                                 field.contentHeight / Math.max(field.lineCount, 1) * 6
                                                 + field.topPadding + field.bottomPadding)
                enabled: bar.composer.editorEnabled

                TextArea {
                    id: field
                    objectName: "conversation-draft"
                    text: bar.composer.draft
                    placeholderText: bar.composer.placeholder
                    placeholderTextColor: bar.colors.muted
                    wrapMode: TextEdit.Wrap
                    leftPadding: 12
                    rightPadding: 12
                    topPadding: 9
                    bottomPadding: 9
                    // The field's 18 points follow the user's text size.
                    font.pixelSize: 18 * ClassicTextScale.scale
                    color: bar.colors.ink
                    Accessible.name: bar.composer.placeholder
                    onTextChanged: if (field.text !== bar.composer.draft) bar.composer.draft = field.text
                    // Tab and Backtab move on, as from a line field, and are never typed.
                    Keys.onTabPressed: field.moveFocus(true)
                    Keys.onBacktabPressed: field.moveFocus(false)
                    function moveFocus(forward: bool) {
                        const next = field.nextItemInFocusChain(forward);
                        if (next !== null) next.forceActiveFocus(Qt.TabFocusReason);
                    }

                    // Typed emoji are drawn in colour, as in the bubbles.
                    ClassicEmojiHighlighter { document: field.textDocument }

                    background: Rectangle {
                        radius: 12
                        color: bar.colors.surface
                        border.width: 1
                        // On the bar's own surface the frame alone marks
                        // the field out.
                        border.color: bar.colors.outline
                    }
                }
            }

            Loader {
                Layout.preferredWidth: 40
                Layout.preferredHeight: 46
                Layout.alignment: Qt.AlignBottom
                visible: bar.dictationButton !== null
                active: bar.dictationButton !== null
                // qmllint disable unqualified
                sourceComponent: DictationButton {
                    button: bar.dictationButton
                    colors: bar.colors
                    // The bar's editor and a running send hold both buttons.
                    enabled: bar.composer.editorEnabled && !bar.composer.sending
                }
                // qmllint enable unqualified
            }

            Loader {
                Layout.preferredWidth: 46
                Layout.preferredHeight: 46
                Layout.alignment: Qt.AlignBottom
                visible: bar.showsMicrophone && bar.noteButton !== null
                active: bar.noteButton !== null
                // qmllint disable unqualified
                sourceComponent: ClassicNoteButtonView {
                    button: bar.noteButton
                }
                // qmllint enable unqualified
            }

            AbstractButton {
                objectName: "conversation-send"
                visible: !(bar.showsMicrophone && bar.noteButton !== null)
                Layout.preferredWidth: 46
                Layout.preferredHeight: 46
                Layout.alignment: Qt.AlignBottom
                enabled: bar.composer.sendEnabled
                text: bar.composer.sendLabel
                Accessible.name: bar.composer.sendLabel
                onClicked: bar.composer.send()

                background: Rectangle {
                    radius: 12
                    color: "#FFB454"
                    opacity: bar.composer.sendOpacity
                }

                contentItem: Item {
                    BusyIndicator {
                        anchors.centerIn: parent
                        width: 26
                        height: 26
                        visible: bar.composer.sending
                        running: visible
                    }

                    // "checkmark" while an edit is open, else "arrow.right".
                    ClassicToolIcon {
                        objectName: "conversation-send-symbol"
                        anchors.centerIn: parent
                        width: 20
                        height: 20
                        visible: !bar.composer.sending
                        source: "qrc:/qt/qml/QEL/ChatUI/Icons/Conversation/" + bar.composer.sendSymbol + ".svg"
                        color: "#221503"
                        Accessible.ignored: true
                    }
                }
            }
        }
    }

    // Under the recording panel the bar's field and buttons are not read,
    // and they take no keys: the keyboard in the bar goes to the panel as
    // it shows (and back to where it was as the panel goes), and Tab and
    // Backtab pass over them. The hold of the microphone button is a touch
    // and goes on under the panel.
    readonly property bool noteCovers: bar.notePanel !== null && bar.notePanel.shown
    ClassicAccessibleCover {
        target: column
        covered: bar.noteCovers
    }
    property Item focusBefore: null
    property Item focusLast: null
    function holds(item: Item, inner: Item): bool {
        for (let at = item; at !== null; at = at.parent) {
            if (at === inner) return true;
        }
        return false;
    }
    // To the first control after `from` (before it backwards) outside the
    // covered controls; the panel itself when it has none.
    function passOver(from: Item, forward: bool) {
        let next = from;
        for (let steps = 0; steps < 256 && next !== null && bar.holds(next, column); ++steps) {
            next = next.nextItemInFocusChain(forward);
        }
        if (next === null || next === from || bar.holds(next, column)) next = notePanelLoader.item;
        if (next !== null) next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason);
    }
    onNoteCoversChanged: {
        const at = bar.Window.activeFocusItem;
        if (bar.noteCovers && bar.holds(at, column)) {
            bar.focusBefore = at;
            bar.passOver(at, true);
        } else if (!bar.noteCovers && bar.focusBefore !== null) {
            const before = bar.focusBefore;
            bar.focusBefore = null;
            if (at === null || bar.holds(at, notePanelLoader)) before.forceActiveFocus();
        }
    }
    Connections {
        target: bar.Window.window
        function onActiveFocusItemChanged() {
            const at = bar.Window.activeFocusItem;
            const last = bar.focusLast;
            bar.focusLast = at;
            if (!bar.noteCovers || at === null || !bar.holds(at, column)) return;
            bar.passOver(at, last === null || last.nextItemInFocusChain(true) === at);
        }
    }

    // The recording panel covers the whole bar while a recording or draft
    // of this chat exists, kept from screen captures. Should its protection
    // show lines, they stand above the bar, so the panel's controls stay
    // where the bar is.
    Loader {
        id: notePanelLoader
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: parent.height + (notePanelLoader.item ? (notePanelLoader.item as ChatCaptureProtected).linesHeight : 0)
        z: 1
        active: bar.notePanel !== null
        // qmllint disable unqualified
        // The panel is kept from captures as a passive copy: the chat's
        // own protection above the bar already says what the lines and the
        // screenshot notice say, so the panel adds none over the chat.
        sourceComponent: ChatCaptureProtected {
            objectName: "note-panel-protection"
            visible: bar.notePanel.shown
            role: ChatCaptureRole.Preview
            colors: bar.colors

            // It fills the protection's slot: the whole bar.
            ClassicNotePanelView {
                anchors.fill: parent
                panel: bar.notePanel
                colors: bar.colors
            }
        }
        // qmllint enable unqualified
    }
}
