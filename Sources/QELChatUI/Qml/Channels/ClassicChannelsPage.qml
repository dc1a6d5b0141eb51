import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QEL.ChatUI

// The channels page: the list page (search, the found channel's card, the
// subscriptions) or a channel's page (header, actions, posts, composer),
// then the spinner and the status line. Every rule is the view's; other
// parties' texts are drawn as plain text.
//
// Object names: "channel-search-title", "channel-search-hint",
// "channel-name", "channel-find", "channel-subscribe", "channel-open",
// "channel-card", "channel-subscriptions-title",
// "channel-subscriptions-empty", "channel-row-<name>" with
// "channel-row-title" and "channel-row-handle", "channel-back" with
// "channel-back-label", "channel-title", "channel-handle",
// "channel-about", "channel-refresh", "channel-unsubscribe",
// "channel-post-<id>", "channel-no-posts", "channel-read-only",
// "channel-draft", "channel-send", "channel-busy", "channel-status",
// "channel-end", "channel-leave-dialog", "channel-leave-confirm",
// "channel-leave-cancel".
//
// Every text is in a named text style (or the body style) and drawn at the
// user's text size; the rows and cards grow with their lines, and the
// chevrons and the document mark keep their sizes.
ListView {
    id: page

    required property ClassicChannelsView channels
    property classicPalette colors: ClassicTheme.day
    // Where the page's column stands.
    readonly property real columnWidth: Math.min(590, page.width - 40)
    readonly property real columnX: Math.max(20, (page.width - page.columnWidth) / 2)

    clip: true
    spacing: 12
    currentIndex: -1
    model: ClassicKeyedList { rows: page.channels.channelShown ? page.channels.posts : []; key: "id" }
    // Tab and Backtab pass the posts, which hold no control, between the
    // channel's head and its composer.
    ClassicListTabs {
        id: tabs
        list: page
        rowHolds: index => false
        onRevealed: page.toEnd = false
    }
    ScrollBar.vertical: ScrollBar {
        policy: ScrollBar.AlwaysOn
    }
    ChatSwipeRegion.excluding: false

    readonly property string lastPost: channels.lastPostId
    // A new last post scrolls the page to its end, and keeps it there while
    // the new rows take their places, until the reader scrolls away from it
    // (a drag, the scroll bar, the keyboard).
    property bool toEnd: false
    onLastPostChanged: {
        page.toEnd = page.channels.channelShown;
        if (page.toEnd) page.scrollToEnd();
    }
    onContentHeightChanged: if (page.toEnd) page.scrollToEnd()
    onHeightChanged: if (page.toEnd) page.scrollToEnd()
    onMovementStarted: page.toEnd = false
    property bool following: false
    onContentYChanged: if (page.toEnd && !page.following && !page.atYEnd) page.toEnd = false

    function scrollToEnd() {
        page.following = true;
        if (page.count > 0)
            page.positionViewAtEnd();
        else
            page.contentY = page.originY + Math.max(0, page.contentHeight - page.height);
        page.following = false;
    }

    Component.onCompleted: page.channels.appear()
    Component.onDestruction: page.channels.disappear()

    // qmllint disable unqualified
    header: Item {
        width: page.width
        // Before the rows in Qt's order of Tab.
        ClassicTabPlace.index: -1
        // The page's margin above, and the posts' spacing below a channel's head.
        implicitHeight: column.implicitHeight + 20 + (page.channels.channelShown ? page.spacing : 0)
        ColumnLayout {
            id: column
            x: page.columnX
            y: 20
            width: page.columnWidth
            spacing: 16

            // The list page.
            ColumnLayout {
                Layout.fillWidth: true
                visible: !page.channels.channelShown
                spacing: 10

                Text {
                    objectName: "channel-search-title"
                    Layout.fillWidth: true
                    text: "Найти канал"
                    wrapMode: Text.Wrap
                    font.pixelSize: 17 * ClassicTextScale.scale
                    font.weight: Font.DemiBold
                    color: page.colors.ink
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    objectName: "channel-search-hint"
                    Layout.fillWidth: true
                    text: "Каналы ищут по @имени. Подписчики не видят друг друга; владелец видит только их число."
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 13 * ClassicTextScale.scale
                    color: page.colors.muted
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 10

                    TextField {
                        id: nameField
                        objectName: "channel-name"
                        Layout.fillWidth: true
                        placeholderText: "@имя канала"
                        Accessible.name: placeholderText
                        inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                        enabled: !page.channels.busy
                        text: page.channels.typed
                        onTextEdited: page.channels.typed = nameField.text
                        ChatSwipeRegion.excluding: true
                    }
                    Button {
                        objectName: "channel-find"
                        text: "Найти"
                        enabled: !page.channels.busy && page.channels.online
                        // Reached by Tab; a tap leaves the focus in the field.
                        focusPolicy: Qt.TabFocus
                        onClicked: page.channels.find()
                        ChatSwipeRegion.excluding: true
                    }
                }

                Rectangle {
                    objectName: "channel-card"
                    Layout.fillWidth: true
                    visible: page.channels.hasFound
                    implicitHeight: card.implicitHeight + 24
                    radius: 12
                    color: Qt.rgba(page.colors.muted.r, page.colors.muted.g, page.colors.muted.b, 0.1)

                    ColumnLayout {
                        id: card
                        x: 12
                        y: 12
                        width: parent.width - 24
                        spacing: 6

                        Text {
                            objectName: "channel-card-title"
                            Layout.fillWidth: true
                            text: page.channels.foundLine
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: 17 * ClassicTextScale.scale
                            font.weight: Font.DemiBold
                            color: page.colors.ink
                            Accessible.role: Accessible.Heading
                            Accessible.name: text
                        }
                        Text {
                            objectName: "channel-card-about"
                            Layout.fillWidth: true
                            visible: page.channels.foundAbout !== ""
                            text: page.channels.foundAbout
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: 15 * ClassicTextScale.scale
                            color: page.colors.ink
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            Accessible.ignored: !visible
                        }
                        Text {
                            objectName: "channel-card-count"
                            textFormat: Text.PlainText
                            text: page.channels.foundCount
                            font.pixelSize: 13 * ClassicTextScale.scale
                            color: page.colors.muted
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                        Button {
                            objectName: "channel-open"
                            visible: page.channels.foundSubscribed
                            text: "Открыть канал"
                            enabled: !page.channels.busy
                            focusPolicy: Qt.TabFocus
                            onClicked: page.channels.open(page.channels.foundName)
                            ChatSwipeRegion.excluding: true
                        }
                        Button {
                            objectName: "channel-subscribe"
                            visible: !page.channels.foundSubscribed
                            text: "Подписаться"
                            enabled: !page.channels.busy && page.channels.online
                            focusPolicy: Qt.TabFocus
                            onClicked: page.channels.subscribe(page.channels.foundName)
                            ChatSwipeRegion.excluding: true
                        }
                    }
                }

                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: 1
                    color: page.colors.border
                }

                Text {
                    objectName: "channel-subscriptions-title"
                    Layout.fillWidth: true
                    text: "Мои подписки"
                    wrapMode: Text.Wrap
                    font.pixelSize: 17 * ClassicTextScale.scale
                    font.weight: Font.DemiBold
                    color: page.colors.ink
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    objectName: "channel-subscriptions-empty"
                    visible: page.channels.subscriptions.length === 0
                    text: "Подписок пока нет"
                    color: page.colors.muted
                    font.pixelSize: 15 * ClassicTextScale.scale
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: !visible
                }
                Repeater {
                    model: ClassicKeyedList { rows: page.channels.subscriptions; key: "name" }

                    AbstractButton {
                        id: row
                        required property var modelData
                        objectName: "channel-row-" + row.modelData.name
                        // What assistive technology reads for the row.
                        text: row.modelData.title
                        Accessible.name: row.modelData.title
                        Accessible.description: row.modelData.handle
                        Layout.fillWidth: true
                        implicitWidth: rowContent.implicitWidth
                        implicitHeight: rowContent.implicitHeight + 12
                        enabled: !page.channels.busy
                        onClicked: page.channels.open(row.modelData.name)
                        ChatSwipeRegion.excluding: true

                        RowLayout {
                            id: rowContent
                            y: 6
                            width: parent.width
                            spacing: 10

                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                Text {
                                    objectName: "channel-row-title"
                                    Layout.fillWidth: true
                                    text: row.modelData.title
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    font.pixelSize: 15 * ClassicTextScale.scale
                                    color: page.colors.ink
                                }
                                Text {
                                    objectName: "channel-row-handle"
                                    Layout.fillWidth: true
                                    text: row.modelData.handle
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    font.pixelSize: 13 * ClassicTextScale.scale
                                    color: page.colors.muted
                                }
                            }
                            ClassicToolIcon {
                                implicitWidth: 14
                                implicitHeight: 14
                                source: "qrc:/qt/qml/QEL/ChatUI/Icons/Channels/chevron.right.svg"
                                color: page.colors.muted
                            }
                        }
                    }
                }
            }

            // A channel's page.
            ColumnLayout {
                Layout.fillWidth: true
                visible: page.channels.channelShown
                spacing: 12

                AbstractButton {
                    objectName: "channel-back"
                    implicitWidth: backRow.implicitWidth
                    implicitHeight: backRow.implicitHeight + 8
                    text: "Все каналы"
                    Accessible.name: "Все каналы"
                    onClicked: page.channels.close()
                    ChatSwipeRegion.excluding: true

                    RowLayout {
                        id: backRow
                        y: 4
                        spacing: 4
                        ClassicToolIcon {
                            implicitWidth: 16
                            implicitHeight: 16
                            source: "qrc:/qt/qml/QEL/ChatUI/Icons/Tool/chevron.left.svg"
                            color: page.colors.accent
                        }
                        Text {
                            objectName: "channel-back-label"
                            text: "Все каналы"
                            font.pixelSize: 15 * ClassicTextScale.scale
                            color: page.colors.accent
                        }
                    }
                }
                Text {
                    objectName: "channel-title"
                    Layout.fillWidth: true
                    text: page.channels.pageTitle
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 20 * ClassicTextScale.scale
                    font.weight: Font.Bold
                    color: page.colors.ink
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    objectName: "channel-handle"
                    text: page.channels.pageHandle
                    textFormat: Text.PlainText
                    font.pixelSize: 13 * ClassicTextScale.scale
                    color: page.colors.muted
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Text {
                    objectName: "channel-about"
                    Layout.fillWidth: true
                    visible: page.channels.hasFeed && page.channels.pageAbout !== ""
                    text: page.channels.pageAbout
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 15 * ClassicTextScale.scale
                    color: page.colors.ink
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: !visible
                }
                // "Обновить" at the leading end and "Отписаться" at the trailing
                // end; one under the other where the two do not fit one line at
                // a large text size.
                GridLayout {
                    id: channelActions
                    Layout.fillWidth: true
                    readonly property bool oneLine:
                        refreshButton.implicitWidth + unsubscribeButton.implicitWidth + 16 <= channelActions.width
                    columns: channelActions.oneLine ? 3 : 1
                    columnSpacing: 16
                    rowSpacing: 8
                    Button {
                        id: refreshButton
                        objectName: "channel-refresh"
                        text: "Обновить"
                        enabled: !page.channels.busy && page.channels.online
                        focusPolicy: Qt.TabFocus
                        onClicked: page.channels.refresh()
                        ChatSwipeRegion.excluding: true
                    }
                    Item {
                        visible: channelActions.oneLine
                        Layout.fillWidth: true
                    }
                    Button {
                        id: unsubscribeButton
                        objectName: "channel-unsubscribe"
                        Layout.alignment: Qt.AlignRight
                        text: "Отписаться"
                        enabled: !page.channels.busy && page.channels.online
                        focusPolicy: Qt.TabFocus
                        palette.buttonText: page.colors.danger
                        onClicked: page.channels.confirmLeave = true
                        ChatSwipeRegion.excluding: true
                    }
                }
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: 1
                    color: page.colors.border
                }
            }
        }
    }
    // qmllint enable unqualified

    // The posts are the page's rows: only those near its view are made.
    // qmllint disable unqualified
    delegate: Rectangle {
        id: post
        required property var modelData
        objectName: "channel-post-" + post.modelData.id
        x: page.columnX
        width: page.columnWidth
        implicitHeight: postColumn.implicitHeight + 20
        radius: 10
        color: Qt.rgba(page.colors.muted.r, page.colors.muted.g, page.colors.muted.b,
                       post.modelData.outgoing ? 0.18 : 0.1)

        ColumnLayout {
            id: postColumn
            x: 10
            y: 10
            width: parent.width - 20
            spacing: 4

            RowLayout {
                spacing: 6
                Text {
                    objectName: "channel-post-author"
                    text: post.modelData.author
                    textFormat: Text.PlainText
                    font.pixelSize: 12 * ClassicTextScale.scale
                    font.weight: Font.Bold
                    color: page.colors.ink
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Text {
                    objectName: "channel-post-time"
                    textFormat: Text.PlainText
                    text: post.modelData.time
                    font.pixelSize: 12 * ClassicTextScale.scale
                    color: page.colors.muted
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 6
                ClassicToolIcon {
                    visible: post.modelData.kind === "file"
                    implicitWidth: 16
                    implicitHeight: 16
                    source: "qrc:/qt/qml/QEL/ChatUI/Icons/Channels/doc.svg"
                    color: page.colors.ink
                }
                // In a layout, rich text would keep the height it had at no
                // width: the text takes the row's width from an item of its own.
                Item {
                    Layout.fillWidth: true
                    implicitWidth: postText.implicitWidth
                    implicitHeight: postText.implicitHeight
                    Text {
                        id: postText
                        objectName: "channel-post-text"
                        width: parent.width
                        // Emoji come from the colour emoji font (rich
                        // text names it); the post is read as written.
                        readonly property bool holdsEmoji: ClassicEmojiText.holds(post.modelData.text)
                        text: postText.holdsEmoji ? ClassicEmojiText.markup(post.modelData.text)
                                                  : post.modelData.text
                        textFormat: postText.holdsEmoji ? Text.RichText : Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 15 * ClassicTextScale.scale
                        font.italic: post.modelData.kind === "unsupported"
                        color: post.modelData.kind === "unsupported" ? page.colors.muted : page.colors.ink
                        Accessible.role: Accessible.StaticText
                        Accessible.name: post.modelData.text
                    }
                }
            }
        }
    }
    // qmllint enable unqualified

    // qmllint disable unqualified
    footer: Item {
        width: page.width
        // After the rows in Qt's order of Tab.
        ClassicTabPlace.index: 2147483647
        // The posts' spacing above a channel's foot, and the page's margin below.
        implicitHeight: footColumn.implicitHeight + 20 + (page.channels.channelShown ? page.spacing : 0)
        ColumnLayout {
            id: footColumn
            x: page.columnX
            y: page.channels.channelShown ? page.spacing : 0
            width: page.columnWidth
            spacing: 16

            // A channel's foot.
            ColumnLayout {
                Layout.fillWidth: true
                visible: page.channels.channelShown
                spacing: 12

                Text {
                    objectName: "channel-no-posts"
                    visible: page.channels.showsNoPosts
                    text: "Записей нет"
                    color: page.colors.muted
                    font.pixelSize: 15 * ClassicTextScale.scale
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: !visible
                }
                RowLayout {
                    Layout.fillWidth: true
                    visible: page.channels.canWrite
                    spacing: 10
                    // A text area, not a line field: only its document can draw
                    // the typed emoji in colour.
                    TextArea {
                        id: draftField
                        objectName: "channel-draft"
                        Layout.fillWidth: true
                        placeholderText: "Сообщение"
                        Accessible.name: placeholderText
                        enabled: !page.channels.sending
                        text: page.channels.draft
                        wrapMode: TextEdit.Wrap
                        verticalAlignment: TextEdit.AlignVCenter
                        onTextChanged: if (draftField.text !== page.channels.draft) page.channels.draft = draftField.text
                        // Tab and Backtab move on, as from a line field, and are never typed.
                        Keys.onTabPressed: draftField.moveFocus(true)
                        Keys.onBacktabPressed: draftField.moveFocus(false)
                        function moveFocus(forward: bool) {
                            if (tabs.move(draftField, forward)) return;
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
                        objectName: "channel-send"
                        text: "Отправить"
                        enabled: page.channels.sendEnabled
                        focusPolicy: Qt.TabFocus
                        onClicked: page.channels.post()
                        ChatSwipeRegion.excluding: true
                    }
                }
                Text {
                    objectName: "channel-read-only"
                    Layout.fillWidth: true
                    visible: !page.channels.canWrite
                    text: "Писать в канал могут только его владелец и администраторы"
                    wrapMode: Text.Wrap
                    font.pixelSize: 13 * ClassicTextScale.scale
                    color: page.colors.muted
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: !visible
                }
            }

            BusyIndicator {
                objectName: "channel-busy"
                visible: page.channels.busy
                running: page.channels.busy
            }
            Text {
                objectName: "channel-status"
                Layout.fillWidth: true
                visible: page.channels.hasStatus
                text: page.channels.status
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 13 * ClassicTextScale.scale
                color: page.colors.muted
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.ignored: !visible
            }
            Item {
                objectName: "channel-end"
                Layout.fillWidth: true
                implicitHeight: 1
            }
        }
    }
    // qmllint enable unqualified

    // While the leave question is open only it is read: the page, its
    // header and the rest of the window leave the accessibility tree.
    ClassicAccessibleCover {
        alone: leaveDialog
        covered: leaveDialog.visible
    }

    Dialog {
        id: leaveDialog
        objectName: "channel-leave-dialog"
        // Body text at the user's text size for the stock controls inside
        // (a popup takes no font from the items it is declared in).
        font.pixelSize: 17 * ClassicTextScale.scale
        modal: true
        // The keyboard is the modal's while it is open.
        focus: true
        title: page.channels.confirmTitle
        ClassicModalName.text: title
        anchors.centerIn: Overlay.overlay
        width: Math.min(340, Overlay.overlay ? Overlay.overlay.width - 32 : 340)
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        readonly property bool asked: page.channels.confirmLeave
        onAskedChanged: asked ? open() : close()
        onClosed: page.channels.confirmLeave = false
        // The question is the title, wrapped: it names the channel.
        header: Label {
            objectName: "channel-leave-question"
            text: leaveDialog.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            padding: 16
            // An alert's title: the headline style at the user's text size.
            font.pixelSize: 17 * ClassicTextScale.scale
            font.weight: Font.DemiBold
        }

        Column {
            width: parent.width
            spacing: 8
            Button {
                objectName: "channel-leave-confirm"
                width: parent.width
                text: "Отписаться"
                palette.buttonText: page.colors.danger
                onClicked: page.channels.leave()
            }
            Button {
                objectName: "channel-leave-cancel"
                width: parent.width
                flat: true
                text: "Отмена"
                onClicked: leaveDialog.close()
            }
        }
    }
}
