pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QEL.ChatUI

// The nearby panel: the Bluetooth switch, the node's status, and while the
// node runs the neighbours, the relay switch, pairing in person and the
// Bluetooth contacts with one conversation at a time. Every rule lives in
// the panel model; this file only draws it and forwards input.
ScrollView {
    id: root

    required property ClassicMeshDesk desk
    // The look's colours (the light look unless the page passes its own).
    property classicPalette colors: ClassicTheme.palette(false)
    readonly property ClassicMeshPanelModel model: panelModel

    objectName: "mesh-panel"
    // The whole screen is where a swipe-back may start, but for the
    // controls it excludes.
    ChatSwipeRegion.excluding: false
    clip: true
    contentWidth: availableWidth
    ScrollBar.vertical.policy: ScrollBar.AsNeeded

    // The contact or control with the keyboard is scrolled into the view.
    ClassicFocusInView {
        flickable: root.contentItem as Flickable
    }

    ClassicMeshPanelModel {
        id: panelModel
        objectName: "mesh-panel-model"
        desk: root.desk
        onScrollToComposer: function(animated) { root.showComposer(animated) }
    }

    NumberAnimation {
        id: scrollAnimation
        target: root.contentItem
        property: "contentY"
        duration: 250
        easing.type: Easing.InOutQuad
    }

    // A scroll to the composer waits for the next frame: the conversation
    // may have just appeared or grown a row, and only then is it laid out
    // where it is drawn. 0 none, 1 at once, 2 animated.
    property int pendingScroll: 0

    function showComposer(animated: bool) {
        root.pendingScroll = animated ? 2 : Math.max(root.pendingScroll, 1)
        const window = root.Window.window
        if (window)
            window.update()
    }

    function scrollToComposer() {
        const animated = root.pendingScroll === 2
        root.pendingScroll = 0
        const flick = root.contentItem as Flickable
        if (!flick || !composer.visible)
            return
        const bottom = composer.mapToItem(column, 0, composer.height).y + 16
        const target = Math.max(0, Math.min(bottom - flick.height, flick.contentHeight - flick.height))
        if (animated) {
            scrollAnimation.to = target
            scrollAnimation.restart()
        } else {
            flick.contentY = target
        }
    }

    Connections {
        target: root.Window.window
        enabled: root.pendingScroll !== 0
        function onFrameSwapped() { root.scrollToComposer() }
    }

    // The caption style, at the user's text size.
    component Caption: Text {
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        property classicPalette colors
        textFormat: Text.PlainText
        font.pixelSize: 12 * ClassicTextScale.scale
        color: colors.muted
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    component Body: Text {
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        property classicPalette colors
        textFormat: Text.PlainText
        font.pixelSize: 15 * ClassicTextScale.scale
        color: colors.ink
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    // The headline style, at the user's text size.
    component Headline: Text {
        Accessible.role: Accessible.Heading
        Accessible.name: text
        property classicPalette colors
        textFormat: Text.PlainText
        font.pixelSize: 17 * ClassicTextScale.scale
        font.weight: Font.DemiBold
        color: colors.ink
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    component Divider: Rectangle {
        property classicPalette colors
        Layout.fillWidth: true
        implicitHeight: 1
        color: colors.border
    }

    Item {
        width: root.availableWidth
        implicitHeight: column.implicitHeight + 32

        ColumnLayout {
            id: column
            x: Math.max(16, (parent.width - width) / 2)
            y: 16
            width: Math.min(590, parent.width - 32)
            spacing: 16

            ClassicSwitch {
                colors: root.colors
                objectName: "mesh-enable"
                ChatSwipeRegion.excluding: true
                text: "Включить Bluetooth рядом"
                checked: root.desk.enabled
                Layout.fillWidth: true
                onToggled: {
                    panelModel.setEnabled(checked)
                    checked = Qt.binding(function() { return root.desk.enabled })
                }
            }
            Caption {
                colors: root.colors
                objectName: "mesh-hint"
                // The footnote style.
                font.pixelSize: 13 * ClassicTextScale.scale
                text: "Для связи без интернета оставьте QEL открытым на разблокированном устройстве."
            }
            Body {
                colors: root.colors
                objectName: "mesh-status"
                text: root.desk.status
            }

            ColumnLayout {
                objectName: "mesh-running"
                visible: root.desk.enabled
                spacing: 16
                Layout.fillWidth: true

                Body {
                    colors: root.colors
                    objectName: "mesh-neighbors"
                    text: panelModel.neighborsText
                }
                ClassicSwitch {
                    id: relaySwitch
                    colors: root.colors
                    objectName: "mesh-relay"
                    ChatSwipeRegion.excluding: true
                    text: "Передавать зашифрованные сообщения других устройств"
                    checked: root.desk.relay
                    Layout.fillWidth: true
                    // The long label wraps rather than being cut.
                    contentItem: Text {
                        textFormat: Text.PlainText
                        leftPadding: relaySwitch.indicator.width + relaySwitch.spacing
                        text: relaySwitch.text
                        font: relaySwitch.font
                        color: relaySwitch.colors.ink
                        wrapMode: Text.Wrap
                        verticalAlignment: Text.AlignVCenter
                    }
                    onToggled: {
                        panelModel.setRelay(checked)
                        checked = Qt.binding(function() { return root.desk.relay })
                    }
                }
                Divider { colors: root.colors }

                // Pairing in person.
                Headline {
                    colors: root.colors
                    objectName: "mesh-pairing-title"
                    text: "Знакомство рядом"
                }
                ColumnLayout {
                    objectName: "mesh-comparison"
                    visible: panelModel.pairingView === "sas"
                    spacing: 16
                    Layout.fillWidth: true
                    Text {
                        objectName: "mesh-sas-title"
                        text: "Ваш проверочный код"
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                        // The subheadline style, at the user's text size.
                        font.pixelSize: 15 * ClassicTextScale.scale
                        font.weight: Font.Medium
                        color: root.colors.ink
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                    Text {
                        objectName: "mesh-sas"
                        textFormat: Text.PlainText
                        text: root.desk.sas
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        // The title-2 size in the monospaced design, at the
                        // user's text size.
                        font.family: "monospace"
                        font.pixelSize: 22 * ClassicTextScale.scale
                        color: root.colors.ink
                        wrapMode: Text.WrapAnywhere
                        Layout.fillWidth: true
                    }
                    Body {
                        colors: root.colors
                        objectName: "mesh-sas-hint"
                        text: "Сравните коды лично или по телефону. Введите восемь цифр, которые назвал собеседник."
                    }
                    TextField {
                        objectName: "mesh-code-field"
                        ChatSwipeRegion.excluding: true
                        placeholderText: "Код собеседника"
                        Accessible.name: placeholderText
                        text: panelModel.enteredCode
                        Layout.fillWidth: true
                        onTextEdited: panelModel.enteredCode = text
                    }
                    Button {
                        objectName: "mesh-confirm"
                        ChatSwipeRegion.excluding: true
                        text: "Подтвердить код"
                        enabled: panelModel.canConfirm
                        onClicked: panelModel.confirm()
                    }
                }
                ColumnLayout {
                    objectName: "mesh-inviting"
                    visible: panelModel.pairingView === "invitation"
                    spacing: 16
                    Layout.fillWidth: true
                    Headline {
                        colors: root.colors
                        objectName: "mesh-invitation"
                        text: panelModel.invitationText
                    }
                    Body {
                        colors: root.colors
                        objectName: "mesh-invitation-hint"
                        text: "Попросите собеседника выбрать это приглашение в QEL."
                    }
                }
                Body {
                    colors: root.colors
                    objectName: "mesh-checking"
                    visible: panelModel.pairingView === "checking"
                    text: "Идёт сверка с соседним устройством…"
                }
                ColumnLayout {
                    objectName: "mesh-pair-start"
                    visible: panelModel.pairingView === "idle"
                    spacing: 16
                    Layout.fillWidth: true
                    ClassicWrappingButton {
                        objectName: "mesh-invite"
                        // Never wider than the page's column: its label
                        // wraps instead.
                        Layout.maximumWidth: column.width
                        ChatSwipeRegion.excluding: true
                        text: "Пригласить собеседника"
                        onClicked: panelModel.invite()
                    }
                    // A code announced anew keeps the buttons of the others
                    // (and the keyboard focus on one of them).
                    Repeater {
                        model: ClassicKeyedList {
                            rows: Array.from(panelModel.inviteCodes, code => ({ code: code }))
                            key: "code"
                        }
                        delegate: Button {
                            id: acceptButton
                            required property var modelData
                            readonly property string code: acceptButton.modelData.code
                            objectName: "mesh-accept-" + acceptButton.code
                            ChatSwipeRegion.excluding: true
                            text: "Принять приглашение " + acceptButton.code
                            onClicked: root.model.accept(acceptButton.code)
                        }
                    }
                }
                Button {
                    objectName: "mesh-cancel-pair"
                    ChatSwipeRegion.excluding: true
                    visible: panelModel.canCancelPairing
                    text: "Отменить знакомство"
                    onClicked: panelModel.cancelPair()
                }
                Divider { colors: root.colors }

                // The contacts, or the conversation with one of them.
                ColumnLayout {
                    objectName: "mesh-contacts"
                    visible: !panelModel.conversationOpen
                    spacing: 16
                    Layout.fillWidth: true
                    Headline {
                        colors: root.colors
                        objectName: "mesh-contacts-title"
                        text: "Bluetooth-контакты"
                    }
                    Body {
                        colors: root.colors
                        objectName: "mesh-contacts-empty"
                        visible: !panelModel.hasContacts
                        text: "После сверки кодов здесь появится собеседник."
                    }
                    Repeater {
                        model: panelModel.contacts
                        // A button per contact (to a screen reader too: a
                        // delegate would say "list item").
                        delegate: Button {
                            id: contact
                            flat: true
                            required property string peerId
                            required property string name
                            required property string shortId
                            objectName: "mesh-contact-" + contact.peerId
                            ChatSwipeRegion.excluding: true
                            Layout.fillWidth: true
                            // One element, read out with both of its lines.
                            Accessible.name: contact.name + ", " + contact.shortId
                            onClicked: root.model.select(contact.peerId)
                            // A stop of Tab, pressed by Space or Return.
                            focusPolicy: Qt.StrongFocus
                            Keys.onReturnPressed: contact.clicked()
                            Keys.onEnterPressed: contact.clicked()
                            contentItem: ColumnLayout {
                                spacing: 2
                                Body {
                                    colors: root.colors
                                    objectName: "mesh-contact-name"
                                    text: contact.name
                                    Accessible.ignored: true
                                }
                                Caption {
                                    colors: root.colors
                                    objectName: "mesh-contact-id"
                                    text: contact.shortId
                                    Accessible.ignored: true
                                }
                            }
                        }
                    }
                }
                ColumnLayout {
                    objectName: "mesh-conversation"
                    visible: panelModel.conversationOpen
                    spacing: 16
                    Layout.fillWidth: true
                    // Never wider than the page's column: its label wraps
                    // instead.
                    ClassicWrappingButton {
                        objectName: "mesh-back"
                        Layout.maximumWidth: column.width
                        ChatSwipeRegion.excluding: true
                        text: "К Bluetooth-контактам"
                        onClicked: panelModel.back()
                    }
                    Headline {
                        colors: root.colors
                        objectName: "mesh-peer-name"
                        text: panelModel.peerName
                    }
                    Column {
                        id: messageColumn
                        objectName: "mesh-messages"
                        spacing: 12
                        Layout.fillWidth: true
                        Repeater {
                            model: root.model.messages
                            delegate: Column {
                                id: row
                                required property int index
                                required property string text
                                required property string stateText
                                required property bool outgoing
                                objectName: "mesh-message-" + row.index
                                width: messageColumn.width
                                spacing: 3
                                Text {
                                    id: messageText
                                    objectName: "mesh-message-text"
                                    // Emoji come from the colour emoji font
                                    // (rich text names it); anything else is
                                    // shown as written, never as markup.
                                    readonly property bool holdsEmoji: ClassicEmojiText.holds(row.text)
                                    text: messageText.holdsEmoji ? ClassicEmojiText.markup(row.text) : row.text
                                    textFormat: messageText.holdsEmoji ? Text.RichText : Text.PlainText
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: row.text
                                    font.pixelSize: 15 * ClassicTextScale.scale
                                    color: root.colors.ink
                                    wrapMode: Text.Wrap
                                    width: Math.min(implicitWidth, row.width)
                                    x: row.outgoing ? row.width - width : 0
                                }
                                Text {
                                    objectName: "mesh-message-state"
                                    textFormat: Text.PlainText
                                    text: row.stateText
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: text
                                    // The caption style, at the user's text size.
                                    font.pixelSize: 12 * ClassicTextScale.scale
                                    color: root.colors.muted
                                    wrapMode: Text.Wrap
                                    width: Math.min(implicitWidth, row.width)
                                    x: row.outgoing ? row.width - width : 0
                                }
                            }
                        }
                    }
                    // A text area, not a line field: only its document can
                    // draw the typed emoji in colour.
                    TextArea {
                        id: draftField
                        objectName: "mesh-draft"
                        ChatSwipeRegion.excluding: true
                        placeholderText: "Сообщение"
                        Accessible.name: placeholderText
                        text: panelModel.draft
                        Layout.fillWidth: true
                        wrapMode: TextEdit.Wrap
                        verticalAlignment: TextEdit.AlignVCenter
                        onTextChanged: if (draftField.text !== panelModel.draft) panelModel.draft = draftField.text
                        // Tab and Backtab move on, as from a line field, and are never typed.
                        Keys.onTabPressed: draftField.moveFocus(true)
                        Keys.onBacktabPressed: draftField.moveFocus(false)
                        function moveFocus(forward: bool) {
                            const next = draftField.nextItemInFocusChain(forward);
                            if (next !== null) next.forceActiveFocus(Qt.TabFocusReason);
                        }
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
                    // As wide as the chat, its label wrapping there at a
                    // large text size rather than widening the page.
                    ClassicWrappingButton {
                        id: composer
                        objectName: "mesh-composer"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 0
                        ChatSwipeRegion.excluding: true
                        text: "Отправить через Bluetooth"
                        enabled: panelModel.canSend
                        onClicked: panelModel.send()
                    }
                    Text {
                        objectName: "mesh-too-long"
                        visible: panelModel.draftTooLong
                        text: "Сократите сообщение до 1000 знаков и 3000 байт."
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        // The footnote style, at the user's text size.
                        font.pixelSize: 13 * ClassicTextScale.scale
                        color: root.colors.ink
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                }
            }

            Text {
                objectName: "mesh-error"
                textFormat: Text.PlainText
                visible: root.desk.hasError
                text: root.desk.error
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                color: root.colors.danger
                font.pixelSize: 15 * ClassicTextScale.scale
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }
    }
}
