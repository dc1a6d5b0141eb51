import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QEL.ChatUI

// The open group, in three parts for the groups page's list: its head (the
// way back, the title, the header with the end notice or the member count
// and the members button, the members panel, the line telling there are no
// records), its rows (the records with their chips and reaction menus) and
// its foot (the composer). The page's list is the one thing that scrolls;
// only the records near its view are made.
//
// Object names: "group-back" with "group-back-label", "group-title",
// "group-ended", "group-member-count", "group-members",
// "group-no-records", "group-record-<id>" with "group-record-author",
// "group-record-time", "group-record-state", "group-record-text",
// "group-record-download", "group-chip-<code>" with "group-chip-text",
// "group-menu",
// "group-menu-<code>", "group-menu-clear"; "group-note-<id>" with
// "group-note-text"; "group-blocked", "group-file",
// "group-draft", "group-send".
//
// The texts are drawn at the user's text size in their styles; the cards
// and chips grow with them, the icons keep their sizes.
Item {
    id: chat

    required property ClassicGroupsView groups
    // The page's list, whose rows the records are, and its keyboard.
    required property ListView list
    required property ClassicListTabs tabs
    property classicPalette colors: ClassicTheme.day
    // The place of the page's column: where the records stand.
    property real rowX: 0
    property real rowWidth: 0
    readonly property real spacing: 12

    // The top item of the window the group lies in: everything on the
    // screen but the overlay beside it.
    function screenItem() {
        let at = chat
        while (at.parent && at.parent !== chat.Window.contentItem)
            at = at.parent
        return at
    }

    // qmllint disable unqualified
    property Component head: ColumnLayout {
        spacing: chat.spacing

        AbstractButton {
            objectName: "group-back"
            implicitWidth: backRow.implicitWidth
            implicitHeight: backRow.implicitHeight + 8
            text: chat.groups.label("allGroups")
            Accessible.name: chat.groups.label("allGroups")
            onClicked: chat.groups.close()
            ChatSwipeRegion.excluding: true

            RowLayout {
                id: backRow
                y: 4
                spacing: 4
                ClassicToolIcon {
                    implicitWidth: 16
                    implicitHeight: 16
                    source: "qrc:/qt/qml/QEL/ChatUI/Icons/Tool/chevron.left.svg"
                    color: chat.colors.accent
                }
                Text {
                    objectName: "group-back-label"
                    textFormat: Text.PlainText
                    text: chat.groups.label("allGroups")
                    font.pixelSize: 15 * ClassicTextScale.scale
                    color: chat.colors.accent
                }
            }
        }
        Text {
            objectName: "group-title"
            Layout.fillWidth: true
            text: chat.groups.feedTitle
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 20 * ClassicTextScale.scale
            font.weight: Font.Bold
            color: chat.colors.ink
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            objectName: "group-ended"
            Layout.fillWidth: true
            visible: chat.groups.hasEnded
            text: chat.groups.endedText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13 * ClassicTextScale.scale
            color: chat.colors.muted
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: !visible
        }
        RowLayout {
            Layout.fillWidth: true
            visible: !chat.groups.hasEnded
            spacing: 16
            Text {
                objectName: "group-member-count"
                textFormat: Text.PlainText
                visible: chat.groups.memberCount !== ""
                text: chat.groups.memberCount
                // The row's free width, where its words wrap at a large text
                // size beside the members button.
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                font.pixelSize: 13 * ClassicTextScale.scale
                color: chat.colors.muted
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.ignored: !visible
            }
            Item {
                // The free width while there is no count.
                visible: chat.groups.memberCount === ""
                Layout.fillWidth: true
            }
            Button {
                objectName: "group-members"
                text: chat.groups.label("members")
                enabled: chat.groups.membersEnabled
                // A stop of Tab; a click leaves the focus where it was.
                focusPolicy: Qt.TabFocus
                onClicked: chat.groups.toggleMembers()
                ChatSwipeRegion.excluding: true
            }
        }

        ClassicGroupMembersPanel {
            Layout.fillWidth: true
            visible: chat.groups.showMembers
            groups: chat.groups
            colors: chat.colors
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: chat.colors.border
        }

        // Where the records would stand.
        Text {
            objectName: "group-no-records"
            textFormat: Text.PlainText
            visible: chat.groups.showsNoRecords
            text: chat.groups.label("noRecords")
            color: chat.colors.muted
            font.pixelSize: 15 * ClassicTextScale.scale
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: !visible
        }
    }
    // qmllint enable unqualified

    property Component record: Component {
        // qmllint disable unqualified

        Item {
            id: record
            required property var modelData
            required property int index
            readonly property bool note: record.modelData.kind === "note"
            objectName: (record.note ? "group-note-" : "group-record-") + record.modelData.id
            x: chat.rowX
            width: chat.rowWidth
            // Qt's order of Tab through the rows made is the records' order.
            ClassicTabPlace.index: record.index
            implicitHeight: record.note ? noteText.implicitHeight : card.implicitHeight
            // A card is read as one element: its author, its text, its time
            // and its state; its buttons and chips stay elements of their
            // own inside it. A note is read as its text.
            Accessible.ignored: record.note
            Accessible.role: Accessible.StaticText
            Accessible.name: [record.modelData.author, record.modelData.text, record.modelData.time,
                              record.modelData.state].filter(part => part !== "").join(", ")
            // A stop of Tab while it has a menu; the Menu key, Shift+F10 and
            // its element's show-menu action open the menu as a long press
            // does.
            activeFocusOnTab: !record.note && record.modelData.menu.length > 0
            function openContextMenu() {
                if (!record.note && record.modelData.menu.length > 0) menu.open();
            }
            Keys.onPressed: event => {
                if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))) {
                    record.openContextMenu();
                    event.accepted = true;
                }
            }

            Text {
                objectName: "group-note-text"
                id: noteText
                width: parent.width
                visible: record.note
                text: record.modelData.text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: 13 * ClassicTextScale.scale
                font.italic: true
                color: chat.colors.muted
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.ignored: !visible
            }

            Rectangle {
                id: card
                width: parent.width
                visible: !record.note
                implicitHeight: cardColumn.implicitHeight + 20
                radius: 10
                // The keyboard's focus draws a ring.
                border.width: record.activeFocus ? 2 : 0
                border.color: chat.colors.accent
                // The muted tint over the page, as one opaque colour: the
                // author's name is made legible on it.
                color: Qt.tint(chat.colors.page, Qt.rgba(chat.colors.muted.r, chat.colors.muted.g, chat.colors.muted.b,
                                                         record.modelData.outgoing ? 0.18 : 0.1))

                MouseArea {
                    anchors.fill: parent
                    acceptedButtons: Qt.LeftButton | Qt.RightButton
                    onPressAndHold: if (record.modelData.menu.length > 0) menu.open()
                    onClicked: (mouse) => {
                        if (mouse.button === Qt.RightButton && record.modelData.menu.length > 0) menu.open();
                    }
                }

                ColumnLayout {
                    id: cardColumn
                    x: 10
                    y: 10
                    width: parent.width - 20
                    spacing: 4

                    // The author, the time and the state on one line while
                    // they fit; otherwise the state goes under them at the
                    // card's whole width, so that its lines break between
                    // words, never inside one beside a narrow remainder.
                    Item {
                        id: recordHead
                        Layout.fillWidth: true
                        readonly property real headHeight: Math.max(recordAuthor.height, recordTime.height)
                        readonly property bool stateBeside: !recordState.visible
                            || recordTime.x + recordTime.width + 6 + Math.ceil(stateMetrics.advanceWidth) + 1 <= width
                        implicitHeight: recordHead.stateBeside
                                        ? Math.max(recordHead.headHeight, recordState.visible ? recordState.height : 0)
                                        : recordHead.headHeight + 2 + recordState.height

                        Text {
                            id: recordAuthor
                            objectName: "group-record-author"
                            text: record.modelData.author
                            textFormat: Text.PlainText
                            font.pixelSize: 12 * ClassicTextScale.scale
                            font.weight: Font.Bold
                            color: chat.colors.legibleOn(record.modelData.colour, card.color)
                            Accessible.ignored: true
                        }
                        Text {
                            id: recordTime
                            objectName: "group-record-time"
                            x: recordAuthor.width + 6
                            textFormat: Text.PlainText
                            text: record.modelData.time
                            font.pixelSize: 12 * ClassicTextScale.scale
                            color: chat.colors.muted
                            Accessible.ignored: true
                        }
                        // The state's width on one line, measured apart from the
                        // item, whose own sizes follow the place it is given.
                        TextMetrics {
                            id: stateMetrics
                            font: recordState.font
                            text: recordState.text
                        }
                        Text {
                            id: recordState
                            objectName: "group-record-state"
                            x: recordHead.stateBeside ? recordTime.x + recordTime.width + 6 : 0
                            y: recordHead.stateBeside ? 0 : recordHead.headHeight + 2
                            width: recordHead.width - x
                            visible: record.modelData.state !== ""
                            text: record.modelData.state
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: 12 * ClassicTextScale.scale
                            color: record.modelData.failed ? chat.colors.danger : chat.colors.muted
                            Accessible.ignored: true
                        }
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 10
                        ClassicToolIcon {
                            visible: record.modelData.kind === "file"
                            implicitWidth: 16
                            implicitHeight: 16
                            source: "qrc:/qt/qml/QEL/ChatUI/Icons/Channels/doc.svg"
                            color: chat.colors.ink
                        }
                        // In a layout, rich text would keep the height it had at no
                        // width: the text takes the row's width from an item of its own.
                        Item {
                            Layout.fillWidth: true
                            implicitWidth: recordText.implicitWidth
                            implicitHeight: recordText.implicitHeight
                            Text {
                                id: recordText
                                objectName: "group-record-text"
                                width: parent.width
                                // Emoji come from the colour emoji font (rich
                                // text names it); the record is read as written.
                                readonly property bool holdsEmoji: ClassicEmojiText.holds(record.modelData.text)
                                text: recordText.holdsEmoji ? ClassicEmojiText.markup(record.modelData.text)
                                                            : record.modelData.text
                                textFormat: recordText.holdsEmoji ? Text.RichText : Text.PlainText
                                wrapMode: Text.Wrap
                                font.pixelSize: 15 * ClassicTextScale.scale
                                font.italic: record.modelData.kind === "unsupported"
                                color: record.modelData.kind === "unsupported" ? chat.colors.muted : chat.colors.ink
                                Accessible.ignored: true
                            }
                        }
                        Button {
                            objectName: "group-record-download"
                            visible: record.modelData.kind === "file"
                            text: chat.groups.label("download")
                            font.pixelSize: 13 * ClassicTextScale.scale
                            enabled: chat.groups.downloadEnabled
                            // A stop of Tab; a click leaves the focus where it was.
                            focusPolicy: Qt.TabFocus
                            onClicked: chat.groups.download(record.modelData.id)
                            ChatSwipeRegion.excluding: true
                        }
                    }
                    Flow {
                        Layout.fillWidth: true
                        visible: record.modelData.chips.length > 0
                        spacing: 6
                        Repeater {
                            model: record.modelData.chips

                            AbstractButton {
                                id: chip
                                required property var modelData
                                objectName: "group-chip-" + chip.modelData.code
                                implicitWidth: chipText.implicitWidth + 12
                                implicitHeight: chipText.implicitHeight + 4
                                enabled: record.modelData.chipsEnabled
                                text: chip.modelData.label
                                onClicked: chat.groups.react(record.modelData.id, chip.modelData.code)
                                ChatSwipeRegion.excluding: true
                                Rectangle {
                                    anchors.fill: parent
                                    radius: height / 2
                                    color: Qt.rgba(chat.colors.muted.r, chat.colors.muted.g, chat.colors.muted.b,
                                                   chip.modelData.mine ? 0.35 : 0.15)
                                }
                                Text {
                                    id: chipText
                                    objectName: "group-chip-text"
                                    textFormat: Text.PlainText
                                    anchors.centerIn: parent
                                    text: chip.modelData.label
                                    font.pixelSize: 12 * ClassicTextScale.scale
                                    color: chat.colors.ink
                                }
                            }
                        }
                    }
                }

                // While a record's menu is open only it is read: the screen
                // the group lies on leaves the accessibility tree.
                // While the menu is open only it is read, in the whole window.
                ClassicAccessibleCover {
                    alone: menu
                    covered: menu.visible
                }

                Popup {
                    id: menu
                    objectName: "group-menu"
                    // Read by what it offers, as a message's reactions are.
                    ClassicModalName.text: chat.groups.label("reaction")
                    // Body text at the user's text size for the stock controls inside
                    // (a popup takes no font from the items it is declared in).
                    font.pixelSize: 17 * ClassicTextScale.scale
                    modal: true
                    // The keyboard is the menu's while it is open.
                    focus: true
                    padding: 8
                    y: card.height / 2

                    Flow {
                        width: 280
                        spacing: 6
                        Repeater {
                            // Made as the menu opens: a closed menu costs its record nothing.
                            model: menu.visible ? record.modelData.menu : []

                            Button {
                                id: entry
                                required property var modelData
                                objectName: "group-menu-" + entry.modelData.code
                                text: entry.modelData.label
                                // The emoji in colour, as a message's reactions
                                // show them: the default font has plain outline
                                // glyphs for some of them and would draw those.
                                font.family: ClassicEmojiText.family
                                flat: true
                                onClicked: {
                                    menu.close();
                                    chat.groups.react(record.modelData.id, entry.modelData.code);
                                }
                            }
                        }
                        Button {
                            objectName: "group-menu-clear"
                            visible: record.modelData.offersClear
                            text: chat.groups.label("clearReactions")
                            flat: true
                            onClicked: {
                                menu.close();
                                chat.groups.clearReactions(record.modelData.id);
                            }
                        }
                    }
                }
            }
        }
        // qmllint enable unqualified
    }

    // qmllint disable unqualified
    property Component foot: ColumnLayout {
        spacing: chat.spacing

        Text {
            objectName: "group-blocked"
            Layout.fillWidth: true
            visible: chat.groups.showsBlocked
            text: chat.groups.blockedText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13 * ClassicTextScale.scale
            color: chat.colors.muted
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: !visible
        }
        RowLayout {
            Layout.fillWidth: true
            visible: chat.groups.showsComposer
            spacing: 10
            AbstractButton {
                objectName: "group-file"
                implicitWidth: 28
                implicitHeight: 28
                enabled: chat.groups.fileEnabled
                Accessible.name: chat.groups.label("file")
                onClicked: chat.groups.importing = true
                ChatSwipeRegion.excluding: true
                ClassicToolIcon {
                    anchors.centerIn: parent
                    implicitWidth: 20
                    implicitHeight: 20
                    source: "qrc:/qt/qml/QEL/ChatUI/Icons/Groups/paperclip.svg"
                    color: chat.groups.fileEnabled ? chat.colors.accent : chat.colors.muted
                }
            }
            // A text area, not a line field: only its document can draw the
            // typed emoji in colour.
            TextArea {
                id: draftField
                objectName: "group-draft"
                Layout.fillWidth: true
                placeholderText: chat.groups.label("message")
                Accessible.name: chat.groups.label("message")
                enabled: !chat.groups.sending
                text: chat.groups.draft
                wrapMode: TextEdit.Wrap
                verticalAlignment: TextEdit.AlignVCenter
                onTextChanged: if (draftField.text !== chat.groups.draft) chat.groups.draft = draftField.text
                // Tab and Backtab move on, as from a line field, and are never typed.
                Keys.onTabPressed: draftField.moveFocus(true)
                Keys.onBacktabPressed: draftField.moveFocus(false)
                function moveFocus(forward: bool) {
                    if (chat.tabs.move(draftField, forward)) return;
                    const next = draftField.nextItemInFocusChain(forward);
                    if (next !== null) next.forceActiveFocus(Qt.TabFocusReason);
                }
                ChatSwipeRegion.excluding: true
                ClassicEmojiHighlighter { document: draftField.textDocument }
                // The line field's frame.
                background: Rectangle {
                    implicitWidth: 200
                    implicitHeight: 40
                    color: draftField.palette.base
                    border.width: draftField.activeFocus ? 2 : 1
                    border.color: draftField.activeFocus ? draftField.palette.highlight : draftField.palette.mid
                }
            }
            Button {
                objectName: "group-send"
                text: chat.groups.label("send")
                enabled: chat.groups.sendEnabled
                // A stop of Tab; a click leaves the draft its focus.
                focusPolicy: Qt.TabFocus
                onClicked: chat.groups.post()
                ChatSwipeRegion.excluding: true
            }
        }
    }
    // qmllint enable unqualified
}
