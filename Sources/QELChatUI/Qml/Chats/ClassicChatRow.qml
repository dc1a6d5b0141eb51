import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QEL.ChatUI

// One chat of the list: avatar, name with the pin mark, the last record's
// status and time, the preview line (key warning, draft or content) and the
// unread badge; a separator under it unless it is the last row. A tap opens
// the chat; a long press or a right click offers the pin entry.
ItemDelegate {
    id: row

    required property int index
    required property string peer
    required property string name
    required property bool pinned
    required property string pinLabel
    required property bool last
    required property string avatarName
    required property bool bold
    required property string time
    required property string previewKind
    required property string preview
    required property bool previewEmphasised
    required property string statusLook
    required property string statusText
    required property string statusLabel
    required property string badge
    required property string badgeLabel
    required property string spoken
    required property classicPalette colors
    // An accessibility text size: no avatar, the detail under the name, the
    // name not cut and the preview up to three lines.
    property bool accessibilitySize: false
    // The row heads the card: its top corners are the card's, rounded.
    property bool first: false

    signal pinChosen()

    objectName: "chats-row-" + peer
    width: ListView.view ? ListView.view.width : implicitWidth
    implicitHeight: Math.max(72, implicitContentHeight + topPadding + bottomPadding)
    leftPadding: 12
    rightPadding: 12
    topPadding: 10
    bottomPadding: 10
    Accessible.name: spoken
    // A stop of Tab (a delegate takes none by itself); a click leaves the
    // focus where it was.
    focusPolicy: Qt.TabFocus
    // Return and Enter press it as Space does.
    Keys.onReturnPressed: row.clicked()
    Keys.onEnterPressed: row.clicked()
    // The row with the keyboard is brought into the list's view; Tab and
    // Backtab go on to the next and the previous row, made if need be (the
    // list makes only the rows near its view).
    onActiveFocusChanged: {
        if (row.activeFocus && row.ListView.view !== null)
            row.ListView.view.positionViewAtIndex(row.index, ListView.Contain);
    }
    // Past either end of the list the keyboard goes on to the screen's
    // control beside the list: the first stop outside it in the window's
    // order (the list makes its rows in any order, so the stop after a row
    // in that order may be another row).
    function leaveList(view, forward: bool): bool {
        let next = view;
        let first = null;
        for (let step = 0; step < 1000; ++step) {
            next = next.nextItemInFocusChain(forward);
            // Round the whole window without a stop outside the list.
            if (next === null || next === first) return false;
            if (first === null) first = next;
            let inside = false;
            for (let at = next; at !== null && !inside; at = at.parent) inside = at === view;
            if (!inside) {
                next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason);
                return true;
            }
        }
        return false;
    }
    function focusRow(event, by: int) {
        const view = row.ListView.view;
        const to = row.index + by;
        if (view === null || to < 0 || to >= view.count) {
            const header = view !== null ? view.headerItem : null;
            if (by < 0 && header !== null && header.visible && header.activeFocusOnTab)
                header.forceActiveFocus(Qt.BacktabFocusReason);
            else if (view === null || !row.leaveList(view, by > 0))
                event.accepted = false;
            return;
        }
        view.positionViewAtIndex(to, ListView.Contain);
        const next = view.itemAtIndex(to);
        if (next === null) event.accepted = false;
        else next.forceActiveFocus(by > 0 ? Qt.TabFocusReason : Qt.BacktabFocusReason);
    }
    Keys.onTabPressed: event => row.focusRow(event, 1)
    Keys.onBacktabPressed: event => row.focusRow(event, -1)

    readonly property color textColor: colors.tone(0x152439, 0xE9EEF7)
    readonly property color secondaryColor: colors.tone(0x43566B, 0xCAD7E7)
    readonly property color warningColor: colors.tone(0x784400, 0xFFD18E)

    // The card's surface: rounded at the card's top and bottom corners
    // only, the ends of the rows that head and close it.
    background: Item {
        clip: true

        Rectangle {
            width: parent.width
            y: row.first ? 0 : -12
            height: parent.height - y + (row.last ? 0 : 12)
            radius: 12
            // The keyboard's focus is shown as a press is.
            color: row.down || row.visualFocus ? row.colors.pressed : row.colors.tone(0xFFFFFF, 0x142032)
        }

        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.leftMargin: 68
            anchors.rightMargin: 10
            height: 0.5
            visible: !row.last
            color: row.colors.tone(0xB6C6D5, 0x293A51)
            opacity: 0.55
        }
    }

    // Read out as one element: its name says everything the row shows, and
    // nothing inside it is an element of its own.
    contentItem: RowLayout {
        spacing: 11

        ClassicAvatar {
            objectName: "chats-row-avatar"
            visible: !row.accessibilitySize
            name: row.avatarName
            side: 46
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 5

            // The name, then the detail at the far end; at an accessibility
            // text size the detail under the name.
            GridLayout {
                Layout.fillWidth: true
                columns: row.accessibilitySize ? 1 : 3
                columnSpacing: 6
                rowSpacing: 5

                RowLayout {
                    objectName: "chats-row-name-line"
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignLeft | Qt.AlignBaseline
                    // The name's first baseline (the name is the first child).
                    baselineOffset: children[0].y + children[0].baselineOffset
                    spacing: 4

                    // The name takes what it needs and gives way to the
                    // detail. Its width is rounded up: a width a fraction
                    // short of the text's own would break a name that fits.
                    Text {
                        objectName: "chats-row-name"
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        Layout.maximumWidth: Math.ceil(implicitWidth)
                        text: row.name
                        color: row.textColor
                        font.pixelSize: 17 * ClassicTextScale.scale
                        font.weight: row.bold ? Font.Bold : Font.Medium
                        maximumLineCount: row.accessibilitySize ? undefined : 2
                        wrapMode: row.accessibilitySize ? Text.WrapAtWordBoundaryOrAnywhere : Text.Wrap
                        elide: row.accessibilitySize ? Text.ElideNone : Text.ElideRight
                        Accessible.ignored: true
                    }

                    ClassicChatIcon {
                        objectName: "chats-row-pin"
                        visible: row.pinned
                        name: "pin.fill"
                        side: 12 * ClassicTextScale.scale
                        color: row.secondaryColor
                        Accessible.ignored: true
                    }
                }

                Item {
                    visible: !row.accessibilitySize
                    Layout.fillWidth: true
                }

                // Never squeezed: it keeps its width and the name gives way.
                RowLayout {
                    objectName: "chats-row-detail"
                    visible: row.statusText !== "" || row.statusLook === "clock" || row.statusLook === "failed" || row.time !== ""
                    Layout.alignment: (row.accessibilitySize ? Qt.AlignLeft : Qt.AlignRight) | Qt.AlignBaseline
                    Layout.minimumWidth: implicitWidth
                    // The time's baseline, else the status text's (the last
                    // child and the first).
                    baselineOffset: row.time !== "" ? children[2].y + children[2].baselineOffset
                                  : row.statusText !== "" ? children[0].y + children[0].baselineOffset : implicitHeight
                    spacing: 4

                    Text {
                        objectName: "chats-row-status"
                        textFormat: Text.PlainText
                        Layout.alignment: Qt.AlignBaseline
                        visible: row.statusText !== ""
                        text: row.statusText
                        color: row.secondaryColor
                        font.pixelSize: 13 * ClassicTextScale.scale
                        Accessible.ignored: true
                    }

                    ClassicChatIcon {
                        objectName: "chats-row-status-icon"
                        visible: row.statusLook === "clock" || row.statusLook === "failed"
                        name: row.statusLook === "clock" ? "clock" : row.statusLook === "failed" ? "exclamationmark.circle" : ""
                        side: 13 * ClassicTextScale.scale
                        color: row.statusLook === "failed" ? row.colors.tone(0xA1263A, 0xFF8A8A) : row.secondaryColor
                        Accessible.ignored: true
                    }

                    Text {
                        objectName: "chats-row-time"
                        textFormat: Text.PlainText
                        Layout.alignment: Qt.AlignBaseline
                        visible: row.time !== ""
                        text: row.time
                        color: row.secondaryColor
                        font.pixelSize: 13 * ClassicTextScale.scale
                        Accessible.ignored: true
                    }
                }
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 6

                ChatCaptureProtected {
                    Layout.fillWidth: true
                    role: ChatCaptureRole.Preview
                    colors: row.colors
                    spokenByParent: true

                    RowLayout {
                        width: parent.width
                        spacing: 4

                        ClassicChatIcon {
                            objectName: "chats-row-key"
                            visible: row.previewKind === "keyWarning"
                            name: "key.fill"
                            side: 14 * ClassicTextScale.scale
                            color: row.warningColor
                            Accessible.ignored: true
                        }

                        Text {
                            objectName: "chats-row-preview"
                            Layout.fillWidth: true
                            // Emoji come from the colour emoji font: rich
                            // text names it, and rich text is not cut by
                            // lines, so the row clips it to its lines.
                            Layout.maximumHeight: row.previewHoldsEmoji ? row.previewLines * row.previewLineHeight : 100000
                            clip: row.previewHoldsEmoji
                            visible: row.previewKind !== ""
                            // The draft's lead word in the warning colour,
                            // then the line itself (one line, escaped);
                            // anything else as plain text.
                            textFormat: row.previewHoldsEmoji ? Text.RichText
                                      : row.previewKind === "draft" ? Text.StyledText : Text.PlainText
                            text: (row.previewKind === "draft"
                                   ? "<font color=\"" + row.warningColor + "\">Черновик </font>" : "")
                                  + (row.previewHoldsEmoji ? ClassicEmojiText.markup(row.preview)
                                     : row.previewKind === "draft" ? row.escaped(row.preview) : row.preview)
                            color: row.previewKind === "keyWarning" ? row.warningColor
                                 : row.previewEmphasised ? row.textColor : row.secondaryColor
                            font.pixelSize: 15 * ClassicTextScale.scale
                            maximumLineCount: row.previewLines
                            wrapMode: Text.Wrap
                            elide: Text.ElideRight
                            Accessible.ignored: true
                        }
                    }
                }

                ClassicChatBadge {
                    objectName: "chats-row-badge"
                    visible: row.badge !== ""
                    count: row.badge
                    label: row.badgeLabel
                    colors: row.colors
                    Accessible.ignored: true
                }
            }
        }
    }

    // StyledText reads markup: the peer's text is shown as typed.
    readonly property bool previewHoldsEmoji: ClassicEmojiText.holds(row.preview)
    readonly property int previewLines: row.accessibilitySize ? 3 : 2
    // A preview line's height: that of the taller of its two fonts.
    readonly property real previewLineHeight: Math.max(previewMetrics.height, emojiMetrics.height)
    FontMetrics {
        id: previewMetrics
        font.pixelSize: 15 * ClassicTextScale.scale
    }
    FontMetrics {
        id: emojiMetrics
        font.family: ClassicEmojiText.family
        font.pixelSize: 15 * ClassicTextScale.scale
    }

    function escaped(text: string): string {
        return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
    }

    onPressAndHold: menu.popup()

    // The Menu key, Shift+F10 and the row's show-menu action offer the pin
    // entry under the row.
    function openContextMenu() {
        menu.popup(row.leftPadding, row.height);
    }
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))) {
            row.openContextMenu();
            event.accepted = true;
        }
    }

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: menu.popup()
    }

    Menu {
        id: menu
        objectName: "chats-row-menu"
        // Body text at the user's text size for the stock controls inside
        // (a popup takes no font from the items it is declared in).
        font.pixelSize: 17 * ClassicTextScale.scale

        MenuItem {
            objectName: "chats-row-pin-action"
            text: row.pinLabel
            // "pin" to pin, "pin.slash" to unpin.
            icon.source: "qrc:/qt/qml/QEL/ChatUI/Icons/Chats/" + (row.pinned ? "pin.slash" : "pin") + ".svg"
            onTriggered: row.pinChosen()
        }
    }
    // While the menu is open only it is read, in the whole window.
    ClassicAccessibleCover {
        alone: menu
        covered: menu.visible
    }
}
