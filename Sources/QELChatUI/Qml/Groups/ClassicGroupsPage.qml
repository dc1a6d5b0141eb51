import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QEL.ChatUI

// The groups page: in list mode the invitations, the creator and the
// user's groups; with a group open, that group (ClassicGroupChat). Then the
// spinner, the status line and the end marker. Every rule is the view's;
// other parties' texts are drawn as plain text. The page is one list: the
// group's records are its rows, all else its header and its footer, so
// that rows made or dropped as it scrolls never move what is in view.
//
// Object names: "group-invitations" with "group-invitations-title",
// "group-invitation-<key>" with "group-invitation-headline",
// "group-invitation-warning", "group-invitation-unvouched",
// "group-invitation-owner", "group-invitation-owner-fp",
// "group-invitation-by", "group-invitation-by-fp", "group-join",
// "group-decline"; "group-new" with "group-new-label", "group-form" with
// "group-form-heading", "group-form-hint", "group-form-title",
// "group-form-logins", "group-create", "group-form-cancel";
// "group-list-title", "group-list-empty", "group-row-<id>" with
// "group-row-title", "group-row-preview", "group-row-badge" with
// "group-row-badge-count"; "group-busy", "group-status", "group-end",
// "group-importer", "group-exporter", "group-leave-dialog",
// "group-leave-question", "group-leave-confirm", "group-leave-cancel".
//
// The texts are in named text styles (or the body style) at the user's
// text size; cards and rows grow with their lines, while the group square,
// the chevrons, the plus and the leave question (a system alert's title
// in no named style) keep their sizes.
ListView {
    id: page

    required property ClassicGroupsView groups
    property classicPalette colors: ClassicTheme.day
    // Where the page's column stands.
    readonly property real columnWidth: Math.min(590, page.width - 40)
    readonly property real columnX: Math.max(20, (page.width - page.columnWidth) / 2)

    clip: true
    spacing: chat.spacing
    currentIndex: -1
    // The open group's records, told row by row.
    model: page.groups.recordList
    delegate: chat.record
    // Tab and Backtab reach every record, made as they are reached.
    ClassicListTabs {
        id: tabs
        list: page
        // A record with a menu, a file to download or reaction chips.
        rowHolds: index => {
            const row = page.groups.recordList.row(index);
            return (row.kind !== "note" && row.menu.length > 0) || row.kind === "file" || row.chips.length > 0;
        }
        onRevealed: page.toEnd = false
    }
    ClassicGroupChat {
        id: chat
        groups: page.groups
        list: page
        tabs: tabs
        colors: page.colors
        rowX: page.columnX
        rowWidth: page.columnWidth
    }
    ScrollBar.vertical: ScrollBar {
        policy: ScrollBar.AlwaysOn
    }
    ChatSwipeRegion.excluding: false

    // A button on a card (an invitation, the creation form): the card's
    // tint would swallow the page buttons' fill, so it is outlined in a grey
    // that stands out at 3:1 from the cards of both looks.
    component CardButton: Button {
        id: cardButton
        property classicPalette colors: ClassicTheme.day
        background: Rectangle {
            implicitWidth: 100
            implicitHeight: 40
            radius: 8
            color: cardButton.down ? cardButton.colors.pressed : "transparent"
            border.width: 1
            border.color: cardButton.colors.tone(0x687C92, 0x6A7F9B)
            opacity: cardButton.enabled ? 1 : 0.5
        }
    }

    readonly property string lastRecord: groups.lastRecordId
    // A new last record scrolls the page to its end, and keeps it there
    // while the new rows take their places, until the reader scrolls away
    // from it (a drag, the scroll bar, the keyboard).
    property bool toEnd: false
    onLastRecordChanged: {
        page.toEnd = page.groups.groupOpen;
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

    // An open group's composer stands at the page's foot, not under the
    // last record where each new record would push it down: while the
    // page's content is shorter than the page, the footer lies at the
    // foot of the view; once longer, at the end of the content, where the
    // two places meet.
    footerPositioning: page.groups.groupOpen && page.contentHeight < page.height ? ListView.OverlayFooter
                                                                                  : ListView.InlineFooter

    Component.onCompleted: page.groups.appear()
    Component.onDestruction: page.groups.disappear()

    // qmllint disable unqualified
    header: Item {
        width: page.width
        // Before the rows in Qt's order of Tab.
        ClassicTabPlace.index: -1
        // The page's margin above, and the records' spacing below an open group's head.
        implicitHeight: column.implicitHeight + 20 + (page.groups.groupOpen ? chat.spacing : 0)
        ColumnLayout {
            id: column
            x: page.columnX
            y: 20
            width: page.columnWidth
            spacing: 16

            // The invitations, only while there are some.
            ColumnLayout {
                objectName: "group-invitations"
                Layout.fillWidth: true
                visible: !page.groups.groupOpen && page.groups.invitations.length > 0
                spacing: 10

                Text {
                    objectName: "group-invitations-title"
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: page.groups.label("invitations")
                    wrapMode: Text.Wrap
                    font.pixelSize: 17 * ClassicTextScale.scale
                    font.weight: Font.DemiBold
                    color: page.colors.ink
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Repeater {
                    model: ClassicKeyedList { rows: page.groups.invitations; key: "key" }

                    Rectangle {
                        id: card
                        required property var modelData
                        objectName: "group-invitation-" + card.modelData.key
                        Layout.fillWidth: true
                        implicitHeight: cardColumn.implicitHeight + 24
                        radius: 12
                        color: Qt.rgba(page.colors.muted.r, page.colors.muted.g, page.colors.muted.b, 0.1)

                        ColumnLayout {
                            id: cardColumn
                            x: 12
                            y: 12
                            width: parent.width - 24
                            spacing: 6

                            Text {
                                objectName: "group-invitation-headline"
                                Layout.fillWidth: true
                                text: card.modelData.headline
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.pixelSize: 17 * ClassicTextScale.scale
                                font.weight: Font.DemiBold
                                color: page.colors.ink
                                Accessible.role: Accessible.Heading
                                Accessible.name: text
                            }
                            Text {
                                objectName: "group-invitation-warning"
                                textFormat: Text.PlainText
                                Layout.fillWidth: true
                                visible: card.modelData.warning
                                text: card.modelData.warningText
                                wrapMode: Text.Wrap
                                font.pixelSize: 13 * ClassicTextScale.scale
                                color: page.colors.warning
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                Accessible.ignored: !visible
                            }
                            Text {
                                objectName: "group-invitation-unvouched"
                                textFormat: Text.PlainText
                                Layout.fillWidth: true
                                visible: card.modelData.unvouched
                                text: card.modelData.unvouchedText
                                wrapMode: Text.Wrap
                                font.pixelSize: 13 * ClassicTextScale.scale
                                color: page.colors.warning
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                Accessible.ignored: !visible
                            }
                            Text {
                                objectName: "group-invitation-owner"
                                Layout.fillWidth: true
                                text: card.modelData.ownerLine
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.pixelSize: 13 * ClassicTextScale.scale
                                color: page.colors.muted
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                            }
                            Text {
                                objectName: "group-invitation-owner-fp"
                                Layout.fillWidth: true
                                text: card.modelData.ownerFP
                                textFormat: Text.PlainText
                                wrapMode: Text.WrapAnywhere
                                font.family: "monospace"
                                font.pixelSize: 11 * ClassicTextScale.scale
                                color: page.colors.muted
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                            }
                            Text {
                                objectName: "group-invitation-by"
                                Layout.fillWidth: true
                                visible: card.modelData.showsBy
                                text: card.modelData.byLine
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.pixelSize: 13 * ClassicTextScale.scale
                                color: page.colors.muted
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                Accessible.ignored: !visible
                            }
                            Text {
                                objectName: "group-invitation-by-fp"
                                Layout.fillWidth: true
                                visible: card.modelData.showsBy
                                text: card.modelData.byFP
                                textFormat: Text.PlainText
                                wrapMode: Text.WrapAnywhere
                                font.family: "monospace"
                                font.pixelSize: 11 * ClassicTextScale.scale
                                color: page.colors.muted
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                Accessible.ignored: !visible
                            }
                            RowLayout {
                                spacing: 16
                                CardButton {
                                    colors: page.colors
                                    objectName: "group-join"
                                    text: page.groups.label("join")
                                    enabled: page.groups.answerEnabled
                                    focusPolicy: Qt.TabFocus
                                    onClicked: page.groups.answer(card.modelData.key, true)
                                    ChatSwipeRegion.excluding: true
                                }
                                CardButton {
                                    colors: page.colors
                                    objectName: "group-decline"
                                    text: page.groups.label("decline")
                                    enabled: page.groups.answerEnabled
                                    focusPolicy: Qt.TabFocus
                                    palette.buttonText: page.colors.danger
                                    onClicked: page.groups.answer(card.modelData.key, false)
                                    ChatSwipeRegion.excluding: true
                                }
                            }
                        }
                    }
                }
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: 1
                    color: page.colors.border
                }
            }

            // The creator: a button, or the form.
            AbstractButton {
                objectName: "group-new"
                visible: !page.groups.groupOpen && !page.groups.creating
                implicitWidth: newRow.implicitWidth
                implicitHeight: newRow.implicitHeight + 8
                enabled: page.groups.online
                text: page.groups.label("newGroupButton")
                Accessible.name: page.groups.label("newGroupButton")
                onClicked: page.groups.creating = true
                ChatSwipeRegion.excluding: true

                RowLayout {
                    id: newRow
                    y: 4
                    spacing: 6
                    ClassicToolIcon {
                        implicitWidth: 16
                        implicitHeight: 16
                        source: "qrc:/qt/qml/QEL/ChatUI/Icons/Tool/plus.svg"
                        color: page.groups.online ? page.colors.accent : page.colors.muted
                    }
                    Text {
                        objectName: "group-new-label"
                        textFormat: Text.PlainText
                        text: page.groups.label("newGroupButton")
                        font.pixelSize: 15 * ClassicTextScale.scale
                        color: page.groups.online ? page.colors.accent : page.colors.muted
                    }
                }
            }
            Rectangle {
                objectName: "group-form"
                Layout.fillWidth: true
                visible: !page.groups.groupOpen && page.groups.creating
                implicitHeight: formColumn.implicitHeight + 24
                radius: 12
                color: Qt.rgba(page.colors.muted.r, page.colors.muted.g, page.colors.muted.b, 0.1)

                ColumnLayout {
                    id: formColumn
                    x: 12
                    y: 12
                    width: parent.width - 24
                    spacing: 8

                    Text {
                        objectName: "group-form-heading"
                        textFormat: Text.PlainText
                        text: page.groups.label("newGroup")
                        font.pixelSize: 17 * ClassicTextScale.scale
                        font.weight: Font.DemiBold
                        color: page.colors.ink
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    Text {
                        objectName: "group-form-hint"
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        text: page.groups.label("formHint")
                        wrapMode: Text.Wrap
                        font.pixelSize: 13 * ClassicTextScale.scale
                        color: page.colors.muted
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    TextField {
                        id: titleField
                        objectName: "group-form-title"
                        Layout.fillWidth: true
                        placeholderText: page.groups.label("title")
                        // Named by what it asks for, typed in or not.
                        Accessible.name: placeholderText
                        text: page.groups.newTitle
                        onTextEdited: page.groups.newTitle = titleField.text
                        ChatSwipeRegion.excluding: true
                    }
                    TextField {
                        id: loginsField
                        objectName: "group-form-logins"
                        Layout.fillWidth: true
                        placeholderText: page.groups.label("logins")
                        Accessible.name: placeholderText
                        inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                        text: page.groups.newLogins
                        onTextEdited: page.groups.newLogins = loginsField.text
                        ChatSwipeRegion.excluding: true
                    }
                    RowLayout {
                        spacing: 16
                        CardButton {
                            colors: page.colors
                            objectName: "group-create"
                            text: page.groups.label("create")
                            enabled: page.groups.createEnabled
                            focusPolicy: Qt.TabFocus
                            onClicked: page.groups.create()
                            ChatSwipeRegion.excluding: true
                        }
                        CardButton {
                            colors: page.colors
                            objectName: "group-form-cancel"
                            text: page.groups.label("cancel")
                            focusPolicy: Qt.TabFocus
                            onClicked: page.groups.creating = false
                            ChatSwipeRegion.excluding: true
                        }
                    }
                }
            }

            // The user's groups.
            ColumnLayout {
                Layout.fillWidth: true
                visible: !page.groups.groupOpen
                spacing: 10

                Text {
                    objectName: "group-list-title"
                    textFormat: Text.PlainText
                    text: page.groups.label("myGroups")
                    font.pixelSize: 17 * ClassicTextScale.scale
                    font.weight: Font.DemiBold
                    color: page.colors.ink
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    objectName: "group-list-empty"
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    visible: page.groups.showsNoGroups
                    text: page.groups.label("noGroups")
                    wrapMode: Text.Wrap
                    font.pixelSize: 15 * ClassicTextScale.scale
                    color: page.colors.muted
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: !visible
                }
                Repeater {
                    model: ClassicKeyedList { rows: page.groups.groups; key: "id" }

                    AbstractButton {
                        id: row
                        required property var modelData
                        objectName: "group-row-" + row.modelData.id
                        // What assistive technology reads for the row.
                        text: row.modelData.title
                        Accessible.name: row.modelData.title
                        Accessible.description: row.modelData.preview
                        Layout.fillWidth: true
                        implicitWidth: rowContent.implicitWidth
                        implicitHeight: rowContent.implicitHeight + 12
                        enabled: !page.groups.busy
                        onClicked: page.groups.open(row.modelData.id)
                        ChatSwipeRegion.excluding: true

                        RowLayout {
                            id: rowContent
                            y: 6
                            width: parent.width
                            spacing: 10

                            Rectangle {
                                implicitWidth: 40
                                implicitHeight: 40
                                radius: 10
                                color: Qt.rgba(page.colors.muted.r, page.colors.muted.g, page.colors.muted.b, 0.2)
                                ClassicToolIcon {
                                    anchors.centerIn: parent
                                    implicitWidth: 22
                                    implicitHeight: 22
                                    source: "qrc:/qt/qml/QEL/ChatUI/Icons/Groups/person.3.fill.svg"
                                    color: page.colors.muted
                                }
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                Text {
                                    objectName: "group-row-title"
                                    Layout.fillWidth: true
                                    text: row.modelData.title
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    font.pixelSize: 15 * ClassicTextScale.scale
                                    color: page.colors.ink
                                }
                                Text {
                                    id: preview
                                    objectName: "group-row-preview"
                                    // Emoji come from the colour emoji font: rich
                                    // text names it, and rich text is neither cut
                                    // by lines nor elided, so the row clips it to
                                    // its one line.
                                    readonly property bool holdsEmoji: ClassicEmojiText.holds(row.modelData.preview)
                                    Layout.fillWidth: true
                                    Layout.maximumHeight: preview.holdsEmoji ? Math.max(previewMetrics.height, emojiMetrics.height)
                                                                             : 100000
                                    clip: preview.holdsEmoji
                                    text: preview.holdsEmoji ? ClassicEmojiText.markup(row.modelData.preview)
                                                             : row.modelData.preview
                                    textFormat: preview.holdsEmoji ? Text.RichText : Text.PlainText
                                    wrapMode: preview.holdsEmoji ? Text.Wrap : Text.NoWrap
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                    font.pixelSize: 13 * ClassicTextScale.scale
                                    color: page.colors.muted
                                    FontMetrics {
                                        id: previewMetrics
                                        font.pixelSize: 13 * ClassicTextScale.scale
                                    }
                                    FontMetrics {
                                        id: emojiMetrics
                                        font.family: ClassicEmojiText.family
                                        font.pixelSize: 13 * ClassicTextScale.scale
                                    }
                                }
                            }
                            Rectangle {
                                objectName: "group-row-badge"
                                visible: row.modelData.badge
                                implicitWidth: badgeText.implicitWidth + 14
                                implicitHeight: badgeText.implicitHeight + 4
                                radius: height / 2
                                color: page.colors.accent
                                Text {
                                    id: badgeText
                                    objectName: "group-row-badge-count"
                                    textFormat: Text.PlainText
                                    anchors.centerIn: parent
                                    text: row.modelData.unread
                                    font.pixelSize: 12 * ClassicTextScale.scale
                                    font.weight: Font.Bold
                                    color: "white"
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

            // The open group's head.
            Loader {
                Layout.fillWidth: true
                active: page.groups.groupOpen
                visible: active
                sourceComponent: chat.head
            }
        }
    }
    // qmllint enable unqualified

    // qmllint disable unqualified
    footer: Item {
        width: page.width
        // After the rows in Qt's order of Tab.
        ClassicTabPlace.index: 2147483647
        // The records' spacing above an open group's foot, and the page's margin below.
        implicitHeight: footColumn.implicitHeight + 20 + (page.groups.groupOpen ? chat.spacing : 0)
        ColumnLayout {
            id: footColumn
            x: page.columnX
            y: page.groups.groupOpen ? chat.spacing : 0
            width: page.columnWidth
            spacing: 16

            // The open group's foot.
            Loader {
                Layout.fillWidth: true
                active: page.groups.groupOpen
                visible: active
                sourceComponent: chat.foot
            }

            BusyIndicator {
                objectName: "group-busy"
                visible: page.groups.busy
                running: page.groups.busy
            }
            Text {
                objectName: "group-status"
                Layout.fillWidth: true
                visible: page.groups.hasStatus
                text: page.groups.status
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 13 * ClassicTextScale.scale
                color: page.colors.muted
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.ignored: !visible
            }
            Item {
                objectName: "group-end"
                Layout.fillWidth: true
                implicitHeight: 1
            }
        }
    }
    // qmllint enable unqualified

    // A file to send: the app's own chooser, made anew at each opening so
    // that it starts at home, not wherever the user left it.
    Instantiator {
        active: page.groups.importing
        // qmllint disable unqualified
        delegate: ChatFileChooser {
            id: importer
            objectName: "group-importer"
            host: page
            colors: page.colors
            title: "Выбрать файл"
            onAccepted: page.groups.attach(importer.selectedFile)
            onRejected: page.groups.importing = false
            Component.onCompleted: importer.open()
        }
        // qmllint enable unqualified
    }

    // Saving a group's file: the app's own chooser, made anew at each
    // opening so that it starts in the user's downloads folder (home when
    // there is none) with the file's name, not wherever the user left it.
    Instantiator {
        active: page.groups.exporting
        // qmllint disable unqualified
        delegate: ChatFileChooser {
            id: exporter
            objectName: "group-exporter"
            host: page
            colors: page.colors
            saving: true
            title: "Сохранить файл"
            currentFolder: ChatFileListing.downloadsFolder()
            fileName: page.groups.exportName
            onAccepted: page.groups.exportTo(exporter.selectedFile)
            onRejected: page.groups.exportClosed()
            Component.onCompleted: exporter.open()
        }
        // qmllint enable unqualified
    }

    // While the leave question is open only it is read: the page, its
    // header and the rest of the window leave the accessibility tree (a
    // file chooser covers the window by itself).
    ClassicAccessibleCover {
        alone: leaveDialog
        covered: leaveDialog.visible
    }

    Dialog {
        id: leaveDialog
        objectName: "group-leave-dialog"
        // Body text at the user's text size for the stock controls inside
        // (a popup takes no font from the items it is declared in).
        font.pixelSize: 17 * ClassicTextScale.scale
        modal: true
        // The keyboard is the modal's while it is open.
        focus: true
        title: page.groups.confirmQuestion
        ClassicModalName.text: title
        anchors.centerIn: Overlay.overlay
        width: Math.min(340, Overlay.overlay ? Overlay.overlay.width - 32 : 340)
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        readonly property bool asked: page.groups.confirmLeave
        onAskedChanged: leaveDialog.asked ? leaveDialog.open() : leaveDialog.close()
        onClosed: page.groups.confirmLeave = false
        // The question is the title, wrapped: it names the group.
        header: Label {
            objectName: "group-leave-question"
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
            ClassicWrappingButton {
                objectName: "group-leave-confirm"
                width: parent.width
                text: page.groups.confirmButton
                palette.buttonText: page.colors.danger
                onClicked: page.groups.leaveOrDelete()
            }
            ClassicWrappingButton {
                objectName: "group-leave-cancel"
                width: parent.width
                flat: true
                text: page.groups.label("cancel")
                onClicked: leaveDialog.close()
            }
        }
    }
}
