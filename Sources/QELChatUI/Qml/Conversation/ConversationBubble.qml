import QtQml
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QEL.ChatUI

// A message bubble: author line, quote strip, body, footer with the edited
// mark, the time and an own record's delivery mark; the context menu and
// the swipe to the left that answers the record. A file record's bubble
// holds its attachment card in place of the body.
Item {
    id: bubble

    property int index
    property real maxWidth: 280
    property string body
    property bool outgoing
    property string author
    property string time
    property bool edited
    property string status
    property string statusMark
    property bool statusClock
    property int statusTone
    // The help shown while the pointer rests on the mark; empty for none.
    property string statusHelp
    property bool quoted
    property string quoteAuthor
    property string quoteExcerpt
    property string quoteLabel
    property bool canReply
    property bool canCopy
    property bool canEdit
    property bool canDelete
    property bool canReact
    property bool canSpeak
    // The reaction chips ({text, count, mine, code}) and the user's own codes.
    property var chips: []
    property var ownReactions: []
    // The bubble read out as one element; a file record's parts (the card's
    // controls) stay separate elements instead.
    property string spoken
    readonly property bool combined: bubble.card === null
    readonly property bool offersMenu: canReply || canCopy || canEdit || canDelete || canReact || canSpeak
    property ChatAttachmentCard card: null
    // The transcript's list, in whose visible band the card measures itself.
    property Flickable viewport: null
    // The same list as a list, for the keyboard's moves through its rows.
    readonly property ListView rows: bubble.viewport as ListView
    property ClassicChatTranscript transcript
    property classicPalette colors: ClassicTheme.day

    // The offset of a running swipe; 0 at rest.
    property real swipe: 0

    readonly property color ownFill: colors.tone(0xD9EBFC, 0x163352)
    readonly property real inner: maxWidth - 22

    width: Math.min(maxWidth, Math.max(stack.implicitWidth + 22, 80))
    height: visible ? stack.implicitHeight + 14 : 0

    Accessible.ignored: !bubble.combined
    Accessible.role: Accessible.StaticText
    Accessible.name: bubble.spoken

    // A stop of Tab while it has a menu; the Menu key, Shift+F10 and its
    // element's show-menu action open the menu under the bubble.
    // A bubble whose quote strip jumps to the answered record is one too,
    // and Return jumps there; read out as one element, its press does.
    activeFocusOnTab: bubble.offersMenu || (bubble.quoted && bubble.combined)
    function openContextMenu() {
        if (bubble.offersMenu) menu.popup(0, bubble.height);
    }
    function openQuote() {
        if (bubble.quoted) bubble.transcript.openQuote(bubble.index);
    }
    Accessible.onPressAction: bubble.openQuote()
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))) {
            bubble.openContextMenu();
            event.accepted = true;
        } else if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && bubble.quoted && bubble.combined) {
            bubble.openQuote();
            event.accepted = true;
        }
    }
    // The bubble with the keyboard is brought into the list's view; a
    // scroll for it is the user's, so the transcript stops following its
    // newest message when it leaves the tail.
    onActiveFocusChanged: {
        if (!bubble.activeFocus || bubble.rows === null)
            return;
        const view = bubble.rows;
        const before = view.contentY;
        view.positionViewAtIndex(bubble.index, ListView.Contain);
        if (Math.abs(view.contentY - before) >= 0.5 && bubble.transcript !== null)
            bubble.transcript.keyboardMoved(-(view.contentY - view.originY), view.contentHeight, view.height);
    }
    // Tab and Backtab from `from`, the bubble or a stop inside it (the quote
    // strip, its card's controls), go to the bubble's next or previous
    // stop; past its last or first, to the next or previous row's stop,
    // made if need be (the list makes only the rows near its view, and in
    // any order, so Qt's order of the items is not the rows' order); past
    // the list's ends, to the stop beside the list. False where the bubble
    // lies in no list and leaves its stops: then Qt's order goes on.
    function tabFrom(from: Item, by: int): bool {
        // The stops of Tab in an item, in order. Plain script: the list may
        // drop this bubble while it moves.
        const stopsIn = (item, found) => {
            if (item.visible && item.enabled && item.activeFocusOnTab) found.push(item);
            for (let i = 0; i < item.children.length; ++i) stopsIn(item.children[i], found);
            return found;
        };
        const reason = by > 0 ? Qt.TabFocusReason : Qt.BacktabFocusReason;
        const own = stopsIn(bubble, []);
        const at = own.indexOf(from);
        if (at >= 0 && at + by >= 0 && at + by < own.length) {
            own[at + by].forceActiveFocus(reason);
            return true;
        }
        const view = bubble.rows;
        if (view === null)
            return false;
        const transcript = bubble.transcript;
        const before = view.contentY;
        for (let to = bubble.index + by; to >= 0 && to < view.count; to += by) {
            view.positionViewAtIndex(to, ListView.Contain);
            let row = view.itemAtIndex(to);
            if (row === null) {
                // A row far from the rows the list holds is placed where the
                // list guesses it lies; where that is where the list stands
                // already, the list lets its rows go without making the one
                // asked for. Laid out, it is made by a second placing.
                view.forceLayout();
                view.positionViewAtIndex(to, ListView.Contain);
                row = view.itemAtIndex(to);
            }
            const stops = row !== null ? stopsIn(row, []) : [];
            if (stops.length > 0) {
                stops[by > 0 ? 0 : stops.length - 1].forceActiveFocus(reason);
                if (Math.abs(view.contentY - before) >= 0.5 && transcript !== null)
                    transcript.keyboardMoved(-(view.contentY - view.originY), view.contentHeight, view.height);
                return true;
            }
        }
        const inList = item => {
            for (let up = item; up !== null; up = up.parent) {
                if (up === view) return true;
            }
            return false;
        };
        const met = [];
        let beside = view.nextItemInFocusChain(by > 0);
        while (beside !== null && inList(beside) && met.indexOf(beside) < 0) {
            met.push(beside);
            beside = beside.nextItemInFocusChain(by > 0);
        }
        if (beside === null || inList(beside))
            return false;
        beside.forceActiveFocus(reason);
        return true;
    }
    // Tab from a stop inside the bubble that Qt's order would move.
    function tabOnFrom(from: Item, by: int) {
        if (bubble.tabFrom(from, by))
            return;
        const next = from.nextItemInFocusChain(by > 0);
        if (next !== null)
            next.forceActiveFocus(by > 0 ? Qt.TabFocusReason : Qt.BacktabFocusReason);
    }
    Keys.onTabPressed: event => { event.accepted = bubble.tabFrom(bubble, 1); }
    Keys.onBacktabPressed: event => { event.accepted = bubble.tabFrom(bubble, -1); }

    Rectangle {
        anchors.fill: parent
        anchors.leftMargin: bubble.swipe
        anchors.rightMargin: -bubble.swipe
        radius: 13
        color: bubble.outgoing ? bubble.ownFill : bubble.colors.bubble
        // The keyboard's focus draws a ring.
        border.width: bubble.activeFocus ? 2 : 0.7
        border.color: bubble.activeFocus ? bubble.colors.accent : Qt.alpha(bubble.colors.border, 0.78)

        Column {
            id: stack
            x: 11
            y: 7
            width: bubble.width - 22
            spacing: 4

            Text {
                objectName: "bubble-author"
                textFormat: Text.PlainText
                visible: bubble.author !== ""
                Accessible.ignored: bubble.combined
                Accessible.name: text
                text: bubble.author
                font.pixelSize: 15 * ClassicTextScale.scale
                font.weight: Font.DemiBold
                color: bubble.colors.accent
            }

            Rectangle {
                id: quoteStrip
                objectName: "bubble-quote"
                visible: bubble.quoted
                property string text: bubble.quoteLabel
                width: Math.min(bubble.inner, quoteLines.implicitWidth + 24)
                implicitWidth: quoteLines.implicitWidth + 24
                height: quoteLines.implicitHeight + 8
                radius: 8
                color: Qt.alpha(bubble.colors.bubbleTint, 0.55)
                Accessible.name: bubble.quoteLabel
                Accessible.ignored: bubble.combined
                ChatSwipeRegion.excluding: true
                // Beside a file's card it is a button of its own: a stop of
                // Tab that Return and Space press, with the press action.
                Accessible.role: Accessible.Button
                Accessible.onPressAction: bubble.openQuote()
                activeFocusOnTab: !bubble.combined
                Keys.onReturnPressed: bubble.openQuote()
                Keys.onEnterPressed: bubble.openQuote()
                Keys.onSpacePressed: bubble.openQuote()
                Keys.onTabPressed: bubble.tabOnFrom(quoteStrip, 1)
                Keys.onBacktabPressed: bubble.tabOnFrom(quoteStrip, -1)
                border.width: quoteStrip.activeFocus ? 2 : 0
                border.color: bubble.colors.accent

                Rectangle {
                    x: 7
                    y: 4
                    width: 3
                    height: parent.height - 8
                    radius: 1.5
                    color: bubble.colors.accent
                }

                Column {
                    id: quoteLines
                    x: 17
                    y: 4
                    spacing: 1

                    // Emoji in the quote come from the colour emoji font, as
                    // in the body; the line is cut to the bubble.
                    ConversationEmojiLine {
                        objectName: "bubble-quote-author"
                        Accessible.ignored: bubble.combined
                        room: bubble.inner - 24
                        width: Math.min(implicitWidth, room)
                        plain: bubble.quoteAuthor
                        font.pixelSize: 15 * ClassicTextScale.scale
                        font.weight: Font.DemiBold
                        color: bubble.colors.accent
                    }

                    ConversationEmojiLine {
                        objectName: "bubble-quote-excerpt"
                        Accessible.ignored: bubble.combined
                        room: bubble.inner - 24
                        width: Math.min(implicitWidth, room)
                        plain: bubble.quoteExcerpt
                        font.pixelSize: 15 * ClassicTextScale.scale
                        color: bubble.colors.muted
                    }
                }

                TapHandler {
                    onTapped: bubble.openQuote()
                }
            }

            // qmllint disable unqualified
            Loader {
                objectName: "bubble-card"
                active: bubble.card !== null
                visible: active
                sourceComponent: ChatAttachmentCardView {
                    card: bubble.card
                    room: bubble.inner
                    viewport: bubble.viewport
                    band: bubble.viewport ? bubble.viewport.height : 0
                    night: bubble.colors.night
                    colors: bubble.colors
                    holderTabs: true
                    onTabbed: (from, forward) => bubble.tabOnFrom(from, forward ? 1 : -1)
                }
            }
            // qmllint enable unqualified

            Text {
                id: bodyText
                objectName: "bubble-text"
                // Emoji come from the colour emoji font (rich text names it).
                readonly property bool holdsEmoji: ClassicEmojiText.holds(bubble.body)
                visible: bubble.card === null
                width: Math.min(implicitWidth, bubble.inner)
                text: bodyText.holdsEmoji ? ClassicEmojiText.markup(bubble.body) : bubble.body
                textFormat: bodyText.holdsEmoji ? Text.RichText : Text.PlainText
                wrapMode: Text.Wrap
                Accessible.name: bubble.body
                Accessible.ignored: bubble.combined
                font.pixelSize: 18 * ClassicTextScale.scale
                color: bubble.colors.ink
            }

            Row {
                objectName: "bubble-chips"
                visible: bubble.chips.length > 0
                ChatSwipeRegion.excluding: true
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 4

                Repeater {
                    model: bubble.chips
                    // qmllint disable unqualified

                    AbstractButton {
                        id: chip
                        required property var modelData
                        objectName: "bubble-chip-" + chip.modelData.code.toString(16)
                        text: chip.modelData.count >= 2 ? chip.modelData.text + " " + chip.modelData.count
                                                        : chip.modelData.text
                        property bool mine: chip.modelData.mine
                        Accessible.name: chip.modelData.label
                        Accessible.ignored: bubble.combined
                        leftPadding: 6
                        rightPadding: 6
                        topPadding: 2
                        bottomPadding: 2
                        onClicked: if (bubble.canReact) bubble.transcript.react(bubble.index, chip.modelData.code)

                        contentItem: Row {
                            spacing: 2

                            Text {
                                textFormat: Text.PlainText
                                text: chip.modelData.text
                                Accessible.ignored: true
                                font.family: ClassicEmojiText.family
                                font.pixelSize: 15 * ClassicTextScale.scale
                                color: bubble.colors.ink
                            }

                            Text {
                                textFormat: Text.PlainText
                                visible: chip.modelData.count >= 2
                                Accessible.ignored: true
                                text: chip.modelData.count
                                font.pixelSize: 15 * ClassicTextScale.scale
                                color: bubble.colors.muted
                            }
                        }
                        // A chip is known by its shape alone, so its outline
                        // stands out at 3:1 from either bubble in both looks:
                        // a grey one, or the accent, thicker, for the user's
                        // own reaction.
                        background: Rectangle {
                            radius: height / 2
                            color: Qt.alpha(bubble.colors.tone(0xE6EDF4, 0x1C4672), 0.55)
                            border.width: chip.mine ? 1.5 : 1
                            border.color: chip.mine ? bubble.colors.accent : bubble.colors.tone(0x5E7288, 0x7B90AC)
                        }
                    }
                    // qmllint enable unqualified
                }
            }

            Row {
                spacing: 4

                Text {
                    objectName: "bubble-edited"
                    textFormat: Text.PlainText
                    visible: bubble.edited
                    Accessible.ignored: bubble.combined
                    Accessible.name: text
                    text: bubble.transcript ? bubble.transcript.editedText : ""
                    font.pixelSize: 13 * ClassicTextScale.scale
                    color: bubble.colors.muted
                }

                Text {
                    objectName: "bubble-time"
                    textFormat: Text.PlainText
                    text: bubble.time
                    Accessible.ignored: bubble.combined
                    Accessible.name: text
                    font.pixelSize: 13 * ClassicTextScale.scale
                    color: bubble.colors.muted
                }

                Item {
                    objectName: "bubble-status"
                    visible: bubble.outgoing
                    property string text: bubble.status
                    width: bubble.statusClock ? 13 * ClassicTextScale.scale : mark.implicitWidth
                    height: mark.implicitHeight
                    Accessible.name: bubble.status
                    Accessible.ignored: bubble.combined

                    HoverHandler {
                        id: statusHover
                        enabled: bubble.statusHelp !== ""
                    }

                    // In the footer's footnote size at the user's text
                    // size, its words read. A bubble the list makes again
                    // under the resting pointer shows it once it is in the
                    // window.
                    ClassicHelp {
                        objectName: "bubble-status-help"
                        text: bubble.statusHelp
                        delay: 600
                        visible: statusHover.hovered && bubble.statusHelp !== "" && bubble.Window.window !== null
                    }

                    Text {
                        id: mark
                        textFormat: Text.PlainText
                        visible: !bubble.statusClock
                        Accessible.ignored: true
                        text: bubble.statusMark
                        font.pixelSize: 13 * ClassicTextScale.scale
                        font.weight: bubble.statusTone === 1 ? Font.DemiBold : Font.Normal
                        color: bubble.statusTone === 2 ? bubble.colors.danger
                             : bubble.statusTone === 1 ? bubble.colors.accent : bubble.colors.muted
                    }

                    // The queue clock: a ring with two hands, a symbol of the
                    // footer's footnote size at the user's text size.
                    Rectangle {
                        id: clock
                        objectName: "bubble-status-clock"
                        visible: bubble.statusClock
                        anchors.centerIn: parent
                        readonly property real k: ClassicTextScale.scale
                        width: 11 * clock.k
                        height: 11 * clock.k
                        radius: width / 2
                        color: "transparent"
                        border.width: 1.2 * clock.k
                        border.color: bubble.colors.muted

                        Rectangle {
                            x: 5 * clock.k
                            y: 2 * clock.k
                            width: 1.2 * clock.k
                            height: 4 * clock.k
                            color: bubble.colors.muted
                        }

                        Rectangle {
                            x: 5 * clock.k
                            y: 5 * clock.k
                            width: 3 * clock.k
                            height: 1.2 * clock.k
                            color: bubble.colors.muted
                        }
                    }
                }
            }
        }
    }

    // The message menu and its reaction submenu are each as wide as the
    // entries they show need (the stock menus take 200), so that the submenu
    // finds room beside the message menu where it can; the message menu
    // never wider than the window, where its entries' words wrap. The room
    // beside the words is the entries' own: their paddings and, on the
    // reaction entry, the submenu's arrow and the space before it.
    FontMetrics {
        id: menuMetrics
        font: menu.font
    }
    FontMetrics {
        id: emojiMetrics
        font.family: ClassicEmojiText.family
        font.pixelSize: 15 * ClassicTextScale.scale
    }
    // The widest of the titles on one line, in the metrics' font. The
    // metrics' height is read so that a binding calling this follows their
    // font: what a method returns is not watched.
    function widestWords(metrics: FontMetrics, titles: list<string>): real {
        if (metrics.height <= 0) return 0
        let widest = 0
        for (const title of titles) widest = Math.max(widest, metrics.advanceWidth(title))
        return Math.ceil(widest)
    }
    // Measured once a menu is first about to show: a bubble made as the
    // list scrolls measures nothing (an emoji's measure draws its glyph).
    readonly property real menuWidth: {
        const entry = menu.count > 0 ? menu.itemAt(0) as MenuItem : null;
        if (!bubble.transcript || !entry || !menu.asked) return menu.implicitWidth;
        const arrow = entry.arrow ? entry.arrow.width + entry.spacing : 0;
        // Each entry's symbol and the space after it.
        const symbol = bubble.menuSymbolSize + entry.spacing;
        const words = symbol + Math.max(bubble.widestWords(menuMetrics, [bubble.transcript.reactTitle]) + arrow,
                               bubble.widestWords(menuMetrics, [bubble.transcript.replyTitle, bubble.transcript.editTitle,
                                                                bubble.transcript.copyTitle, bubble.transcript.speakTitle,
                                                                bubble.transcript.deleteTitle]));
        return Math.min(menu.leftPadding + entry.leftPadding + words + entry.rightPadding + menu.rightPadding,
                        bubble.Window.width - menu.leftMargin - menu.rightMargin);
    }
    // The emoji, with the tick and its spacing before the user's own, and
    // the entry that removes them while there are any.
    readonly property real reactionsWidth: {
        if (!bubble.transcript || !reactions.asked) return 0;
        const widest = bubble.widestWords(emojiMetrics, bubble.transcript.quickReactions.map(quick => quick.text));
        if (bubble.ownReactions.length === 0) return widest + 52;
        // The entry that removes them as wide as it asks to be, at the
        // menu's own font.
        return Math.max(widest + 52 + reactions.tickRoom,
                        Math.ceil(clearEntry.implicitWidth) + reactions.leftPadding + reactions.rightPadding);
    }

    // Where the reaction submenu opens: beside the message menu, on the side
    // the stock placement picks, where either side has room for it; else
    // below the message menu's entries, or above them where there is more
    // room there, but never over them. The submenu's margins keep it in the
    // part of the window it may take.
    function placeReactions() {
        const entry = menu.itemAt(0);
        const width = bubble.Window.width;
        const height = bubble.Window.height;
        reactions.leftMargin = 0;
        reactions.rightMargin = 0;
        reactions.topMargin = 0;
        reactions.bottomMargin = 0;
        if (!entry || width <= 0 || height <= 0) return;
        const left = entry.mapToItem(null, 0, 0).x;
        const right = left + entry.width;
        const reach = menu.rightPadding - reactions.overlap + reactions.width;
        if (right + reach <= width || left - reach >= 0) return;
        const top = bubble.mapToItem(null, menu.x, menu.y).y;
        const bottom = top + menu.height;
        if (height - bottom >= reactions.implicitHeight || height - bottom >= top) reactions.topMargin = bottom;
        else reactions.bottomMargin = height - top;
    }

    // The menu entries' symbols, as large as their words.
    readonly property real menuSymbolSize: Math.round(20 * ClassicTextScale.scale)
    readonly property string symbols: "qrc:/qt/qml/QEL/ChatUI/Icons/Conversation/"

    // An entry of the message menu: its symbol, then its words, which wrap
    // onto more lines where the menu, as wide as the window, is too narrow
    // for them; they stop before the submenu's arrow. The entry reads them
    // as its name.
    component MenuEntry: MenuItem {
        id: entry
        // As large as the words.
        readonly property real symbolSize: Math.round(20 * ClassicTextScale.scale)
        contentItem: Row {
            spacing: entry.spacing
            IconImage {
                y: (parent.height - height) / 2
                width: entry.symbolSize
                height: entry.symbolSize
                sourceSize.width: entry.symbolSize
                sourceSize.height: entry.symbolSize
                source: entry.icon.source
                color: entry.palette.windowText
                Accessible.ignored: true
            }
            Text {
                Accessible.ignored: true
                textFormat: Text.PlainText
                width: entry.availableWidth - entry.symbolSize - entry.spacing
                rightPadding: entry.subMenu && entry.arrow ? entry.arrow.width + entry.spacing : 0
                text: entry.text
                font: entry.font
                color: entry.palette.windowText
                wrapMode: Text.Wrap
                verticalAlignment: Text.AlignVCenter
            }
        }
    }

    Menu {
        id: menu
        objectName: "bubble-menu"
        // Body text at the user's text size for the stock controls inside
        // (a popup takes no font from the items it is declared in).
        font.pixelSize: 17 * ClassicTextScale.scale
        onYChanged: if (reactions.visible) bubble.placeReactions()
        onHeightChanged: if (reactions.visible) bubble.placeReactions()
        // Whether the menu was ever about to show: it is measured from then on.
        property bool asked: false
        onAboutToShow: menu.asked = true
        width: bubble.menuWidth
        // The reaction entry, made by the menu for its submenu.
        delegate: MenuEntry { icon.source: "qrc:/qt/qml/QEL/ChatUI/Icons/Conversation/face.smiling.svg" }

        Menu {
            id: reactions
            objectName: "bubble-menu-react"
            // Body text at the user's text size for the stock controls inside
            // (a popup takes no font from the items it is declared in).
            font.pixelSize: 17 * ClassicTextScale.scale
            title: bubble.transcript ? bubble.transcript.reactTitle : ""
            width: bubble.transcript && reactions.asked ? bubble.reactionsWidth : implicitWidth
            // An entry's tick and the space after it.
            readonly property real tickRoom: 30
            // Whether the submenu was ever about to show: it is measured
            // from then on.
            property bool asked: false
            // Placed as it opens, and again while either menu takes its
            // final size and place.
            onAboutToShow: {
                reactions.asked = true;
                bubble.placeReactions();
            }
            onImplicitHeightChanged: if (reactions.visible) bubble.placeReactions()
            onWidthChanged: if (reactions.visible) bubble.placeReactions()

            Instantiator {
                model: bubble.transcript ? bubble.transcript.quickReactions : []
                onObjectAdded: (index, object) => reactions.insertItem(index, object)
                onObjectRemoved: (index, object) => reactions.removeItem(object)
                // qmllint disable unqualified

                MenuItem {
                    id: quick
                    required property var modelData
                    objectName: "bubble-react-" + quick.modelData.code.toString(16)
                    text: quick.modelData.text
                    // The emoji alone, in colour at the chips' size.
                    font.family: ClassicEmojiText.family
                    font.pixelSize: 15 * ClassicTextScale.scale
                    property bool own: bubble.ownReactions.indexOf(quick.modelData.code) >= 0
                    // The user's own emoji carry the module's own tick.
                    icon.source: quick.own ? "qrc:/qt/qml/QEL/ChatUI/Icons/Conversation/checkmark.svg" : ""
                    onTriggered: bubble.transcript.react(bubble.index, quick.modelData.code)
                }
                // qmllint enable unqualified
            }

            MenuSeparator {
                visible: bubble.ownReactions.length > 0
                height: visible ? implicitHeight : 0
            }

            MenuItem {
                id: clearEntry
                objectName: "bubble-react-clear"
                visible: bubble.ownReactions.length > 0
                height: visible ? implicitHeight : 0
                text: bubble.transcript ? bubble.transcript.clearReactionsTitle : ""
                onTriggered: bubble.transcript.clearReactions(bubble.index)
            }
        }

        MenuEntry {
            objectName: "bubble-menu-reply"
            icon.source: bubble.symbols + "arrowshape.turn.up.left.svg"
            visible: bubble.canReply
            height: visible ? implicitHeight : 0
            text: bubble.transcript ? bubble.transcript.replyTitle : ""
            onTriggered: bubble.transcript.reply(bubble.index)
        }

        MenuEntry {
            objectName: "bubble-menu-edit"
            icon.source: bubble.symbols + "pencil.svg"
            visible: bubble.canEdit
            height: visible ? implicitHeight : 0
            text: bubble.transcript ? bubble.transcript.editTitle : ""
            onTriggered: bubble.transcript.editMessage(bubble.index)
        }

        MenuEntry {
            objectName: "bubble-menu-copy"
            icon.source: bubble.symbols + "doc.on.doc.svg"
            visible: bubble.canCopy
            height: visible ? implicitHeight : 0
            text: bubble.transcript ? bubble.transcript.copyTitle : ""
            onTriggered: bubble.transcript.copy(bubble.index)
        }

        MenuEntry {
            objectName: "bubble-menu-speak"
            icon.source: bubble.symbols + "speaker.wave.2.svg"
            visible: bubble.canSpeak
            height: visible ? implicitHeight : 0
            text: bubble.transcript ? bubble.transcript.speakTitle : ""
            onTriggered: bubble.transcript.speak(bubble.index)
        }

        MenuEntry {
            objectName: "bubble-menu-delete"
            icon.source: bubble.symbols + "trash.svg"
            visible: bubble.canDelete
            height: visible ? implicitHeight : 0
            text: bubble.transcript ? bubble.transcript.deleteTitle : ""
            palette.windowText: bubble.colors.danger
            onTriggered: bubble.transcript.deleteMessage(bubble.index)
        }
    }

    // While the menu is open only it is read, in the whole window; while
    // its reactions are open over it, only they are.
    ClassicAccessibleCover {
        alone: reactions.visible ? reactions : menu
        covered: menu.visible || reactions.visible
    }

    // The submenu's entry is there only while reactions can be sent.
    Binding {
        target: menu.itemAt(0)
        property: "visible"
        value: bubble.canReact
    }
    Binding {
        target: menu.itemAt(0)
        property: "height"
        value: bubble.canReact ? menu.itemAt(0).implicitHeight : 0
    }
    Binding {
        target: menu.itemAt(0)
        property: "objectName"
        value: "bubble-menu-react-entry"
    }

    // Opens the menu at a point of the bubble, beside it rather than under
    // it: a pointer left over an entry would highlight it, and over the
    // reaction entry open the submenu by itself. The menu's corner takes
    // the point's lower right, or its left or top where the window has no
    // room for the menu on that side.
    function openMenuAt(x: real, y: real) {
        // Measured before it is placed: its side depends on its width.
        menu.asked = true;
        const at = bubble.mapToItem(null, x, y);
        const right = bubble.Window.width - Math.max(menu.rightMargin, 0);
        const bottom = bubble.Window.height - Math.max(menu.bottomMargin, 0);
        const left = at.x + 1 + menu.width <= right ? at.x + 1 : at.x - 1 - menu.width;
        const top = at.y + 1 + menu.implicitHeight <= bottom ? at.y + 1 : at.y - 1 - menu.implicitHeight;
        const place = bubble.mapFromItem(null, left, top);
        menu.popup(place.x, place.y);
    }

    // The menu opens where the bubble was clicked or held (a finger's press
    // is not where the mouse pointer was last).
    TapHandler {
        id: rightTap
        acceptedButtons: Qt.RightButton
        onTapped: if (bubble.offersMenu) bubble.openMenuAt(rightTap.point.position.x, rightTap.point.position.y)
    }

    TapHandler {
        id: hold
        onLongPressed: if (bubble.offersMenu) bubble.openMenuAt(hold.point.position.x, hold.point.position.y)
    }

    // The swipe. The handler takes only sideways drags, so the list keeps
    // scrolling; the finger's vertical travel is read from its position.
    DragHandler {
        id: drag
        objectName: "bubble-swipe"
        target: null
        dragThreshold: 24
        yAxis.enabled: false
        readonly property real dx: drag.centroid.position.x - drag.centroid.pressPosition.x
        readonly property real dy: drag.centroid.position.y - drag.centroid.pressPosition.y
        onCentroidChanged: if (drag.active) {
            bubble.lastX = drag.dx;
            bubble.lastY = drag.dy;
            bubble.swipe = bubble.transcript.swipeOffset(bubble.index, drag.dx, drag.dy, bubble.swipe);
        }
        // A release lets go of the grab; a grab taken away (the list
        // scrolling instead) cancels it. Whichever comes first decides.
        onGrabChanged: (transition, point) => {
            if (bubble.dragEnd !== 0) return;
            if (transition === PointerDevice.UngrabExclusive) bubble.dragEnd = 1;
            else if (transition === PointerDevice.CancelGrabExclusive) bubble.dragEnd = 2;
        }
        onActiveChanged: {
            if (drag.active) {
                bubble.dragEnd = 0;
                return;
            }
            ending.restart();
        }
    }

    // Settles the end on the next turn of the event loop.
    Timer {
        id: ending
        interval: 0
        onTriggered: bubble.dragEnded()
    }

    // The last travel of the running drag, kept for its end, and how the
    // drag ended: 0 not yet, 1 released, 2 taken away.
    property real lastX: 0
    property real lastY: 0
    property int dragEnd: 0
    function dragEnded() {
        if (bubble.dragEnd === 1) bubble.transcript.swipeEnded(bubble.index, bubble.lastX, bubble.lastY);
        bubble.swipe = 0;
    }
}
