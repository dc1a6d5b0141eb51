pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QEL.ChatUI

// The LAN page: this device's fingerprint, card and accept switch, then by
// the desk's stage the address form, a progress line, the fingerprint
// comparison or the chat, then the status line and the footer. It draws the
// screen's view and forwards taps.
Item {
    id: screenRoot

    required property ClassicLanDesk desk
    property classicPalette colors: ClassicTheme.day

    objectName: "lan-screen"
    // The whole screen is where a swipe-back may start, but for the
    // controls it excludes.
    ChatSwipeRegion.excluding: false

    Rectangle {
        anchors.fill: parent
        color: screenRoot.colors.page
    }

    ClassicLanView {
        id: view
        desk: screenRoot.desk
    }

    Component.onCompleted: view.appeared()
    Component.onDestruction: view.disappeared()

    ScrollView {
        id: scroller
        anchors.fill: parent
        contentWidth: availableWidth
        ScrollBar.vertical.policy: ScrollBar.AsNeeded

        // The entry or control with the keyboard is scrolled into the view.
        ClassicFocusInView {
            flickable: scroller.contentItem as Flickable
        }

        ColumnLayout {
            id: column
            x: Math.max(20, (scroller.availableWidth - width) / 2)
            y: 20
            width: Math.min(590, scroller.availableWidth - 40)
            spacing: 16

            // This device.
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 8
                Label {
                    objectName: "lan-own-title"
                    Layout.fillWidth: true
                    text: "Отпечаток этого устройства"
                    // The headline style, at the user's text size.
                    font.pixelSize: 17 * ClassicTextScale.scale
                    font.weight: Font.DemiBold
                    wrapMode: Text.Wrap
                    color: screenRoot.colors.ink
                }
                Label {
                    objectName: "lan-own-fingerprint"
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: view.ownFingerprintText
                    // The footnote size in the monospaced design, at the
                    // user's text size.
                    font.family: "monospace"
                    font.pixelSize: 13 * ClassicTextScale.scale
                    wrapMode: Text.WrapAnywhere
                    color: screenRoot.colors.ink
                }
                Button {
                    id: cardButton
                    objectName: "lan-card-button"
                    ChatSwipeRegion.excluding: true
                    // At a large text size the label wraps inside the page
                    // rather than widen it past the window.
                    Layout.maximumWidth: parent.width
                    text: view.cardButtonText
                    contentItem: Text {
                        textFormat: Text.PlainText
                        text: cardButton.text
                        font: cardButton.font
                        color: cardButton.palette.buttonText
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    onClicked: view.toggleCard()
                }
                ColumnLayout {
                    objectName: "lan-card"
                    Layout.fillWidth: true
                    visible: view.showCard
                    spacing: 8
                    ClassicLanQRImage {
                        objectName: "lan-qr"
                        visible: view.hasQR
                        image: view.qrImage
                        Layout.preferredWidth: 220
                        Layout.preferredHeight: 220
                    }
                    Label {
                        objectName: "lan-card-text"
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        text: screenRoot.desk.card
                        // The caption-2 size in the monospaced design, at
                        // the user's text size.
                        font.family: "monospace"
                        font.pixelSize: 11 * ClassicTextScale.scale
                        wrapMode: Text.WrapAnywhere
                        color: screenRoot.colors.ink
                    }
                    Label {
                        objectName: "lan-card-hint"
                        Layout.fillWidth: true
                        text: "Импортируйте карточку в QEL на компьютере — тогда сверять отпечатки не придётся."
                        // The footnote style, at the user's text size, like
                        // the notes below.
                        font.pixelSize: 13 * ClassicTextScale.scale
                        wrapMode: Text.Wrap
                        color: screenRoot.colors.muted
                    }
                    // At a large text size the label wraps inside the page
                    // rather than widen it past the window.
                    ClassicWrappingButton {
                        objectName: "lan-copy-card"
                        ChatSwipeRegion.excluding: true
                        Layout.maximumWidth: parent.width
                        text: "Скопировать карточку"
                        onClicked: view.copyCard()
                    }
                }
                ClassicSwitch {
                    colors: screenRoot.colors
                    objectName: "lan-accept"
                    Layout.maximumWidth: parent.width
                    ChatSwipeRegion.excluding: true
                    text: "Принимать подключения"
                    checked: screenRoot.desk.accepting
                    onToggled: screenRoot.desk.setAccepting(checked)
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    visible: screenRoot.desk.accepting
                    spacing: 8
                    Label {
                        objectName: screenRoot.desk.address !== "" ? "lan-own-address" : "lan-no-address"
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        text: view.addressLine
                        font.pixelSize: 13 * ClassicTextScale.scale
                        wrapMode: Text.Wrap
                        color: screenRoot.desk.address !== "" ? screenRoot.colors.ink : screenRoot.colors.warning
                    }
                    Label {
                        objectName: "lan-listening"
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        visible: view.listeningShown
                        text: view.listeningLine
                        font.pixelSize: 13 * ClassicTextScale.scale
                        wrapMode: Text.Wrap
                        color: screenRoot.colors.muted
                    }
                    Label {
                        objectName: "lan-accept-note"
                        Layout.fillWidth: true
                        text: "Компьютер с QEL сможет подключиться к этому устройству, пока этот экран открыт и QEL на экране. Новое устройство всё равно нужно подтвердить сверкой отпечатков."
                        font.pixelSize: 13 * ClassicTextScale.scale
                        wrapMode: Text.Wrap
                        color: screenRoot.colors.muted
                    }
                }
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 1
                color: screenRoot.colors.muted
                opacity: 0.3
            }

            // The form for the peer's address.
            ColumnLayout {
                objectName: "lan-form"
                Layout.fillWidth: true
                visible: view.stageName === "idle"
                spacing: 10
                Label {
                    objectName: "lan-form-hint"
                    Layout.fillWidth: true
                    text: "На компьютере в QEL включите приём подключений. Оба устройства — в одной сети Wi-Fi."
                    // The footnote style, at the user's text size.
                    font.pixelSize: 13 * ClassicTextScale.scale
                    wrapMode: Text.Wrap
                    color: screenRoot.colors.muted
                }
                TextField {
                    objectName: "lan-host"
                    ChatSwipeRegion.excluding: true
                    Layout.fillWidth: true
                    placeholderText: "IPv4 собеседника"
                    Accessible.name: placeholderText
                    text: screenRoot.desk.host
                    inputMethodHints: Qt.ImhPreferNumbers | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                    onTextEdited: screenRoot.desk.host = text
                }
                TextField {
                    objectName: "lan-port"
                    ChatSwipeRegion.excluding: true
                    Layout.fillWidth: true
                    placeholderText: "Порт"
                    Accessible.name: placeholderText
                    text: screenRoot.desk.port
                    inputMethodHints: Qt.ImhDigitsOnly
                    onTextEdited: screenRoot.desk.port = text
                }
                Button {
                    objectName: "lan-connect"
                    ChatSwipeRegion.excluding: true
                    text: "Подключиться"
                    onClicked: screenRoot.desk.connect()
                }
            }

            RowLayout {
                objectName: "lan-connecting"
                visible: view.stageName === "connecting"
                spacing: 8
                BusyIndicator {
                    running: parent.visible
                    Layout.preferredWidth: 24
                    Layout.preferredHeight: 24
                }
                Label {
                    objectName: "lan-connecting-text"
                    textFormat: Text.PlainText
                    text: view.connectingText
                    color: screenRoot.colors.ink
                }
            }

            // The fingerprint comparison.
            ColumnLayout {
                objectName: "lan-compare"
                Layout.fillWidth: true
                visible: view.stageName === "verify" || view.stageName === "waitingPeer"
                spacing: 10
                Label {
                    Layout.fillWidth: true
                    text: "Сверьте отпечатки с собеседником: на его экране должен быть тот же отпечаток этого устройства, а здесь — его."
                    wrapMode: Text.Wrap
                    color: screenRoot.colors.ink
                }
                Label {
                    objectName: "lan-peer-title"
                    Layout.fillWidth: true
                    text: "Отпечаток собеседника"
                    // The headline style, at the user's text size.
                    font.pixelSize: 17 * ClassicTextScale.scale
                    font.weight: Font.DemiBold
                    wrapMode: Text.Wrap
                    color: screenRoot.colors.ink
                }
                Label {
                    objectName: "lan-peer-fingerprint"
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: view.peerFingerprintText
                    // The footnote size in the monospaced design, at the
                    // user's text size.
                    font.family: "monospace"
                    font.pixelSize: 13 * ClassicTextScale.scale
                    wrapMode: Text.WrapAnywhere
                    color: screenRoot.colors.ink
                }
                // The buttons go under each other where the row does not fit.
                Flow {
                    Layout.fillWidth: true
                    visible: view.stageName === "verify"
                    spacing: 16
                    Button {
                        objectName: "lan-matched"
                        ChatSwipeRegion.excluding: true
                        text: "Отпечатки совпали"
                        onClicked: screenRoot.desk.confirm()
                    }
                    Button {
                        objectName: "lan-reject"
                        ChatSwipeRegion.excluding: true
                        text: "Отклонить"
                        palette.buttonText: screenRoot.colors.danger
                        onClicked: screenRoot.desk.reject()
                    }
                }
                Flow {
                    id: waiting
                    objectName: "lan-waiting"
                    Layout.fillWidth: true
                    visible: view.stageName === "waitingPeer"
                    spacing: 16
                    BusyIndicator {
                        running: parent.visible
                        width: 24
                        height: 24
                    }
                    Label {
                        width: Math.min(implicitWidth, waiting.width - 40)
                        text: "Ждём подтверждения собеседника…"
                        wrapMode: Text.Wrap
                        color: screenRoot.colors.ink
                    }
                    Button {
                        objectName: "lan-waiting-disconnect"
                        ChatSwipeRegion.excluding: true
                        text: "Отключиться"
                        onClicked: screenRoot.desk.disconnect()
                    }
                }
            }

            // The chat.
            ColumnLayout {
                objectName: "lan-chat"
                Layout.fillWidth: true
                visible: view.stageName === "secure" || view.stageName === "renewing"
                spacing: 10
                RowLayout {
                    Layout.fillWidth: true
                    // The title takes the row's free width and wraps in it
                    // when large, so the button beside it stays whole.
                    Label {
                        objectName: "lan-chat-title"
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        text: view.chatTitle
                        // The headline style, at the user's text size.
                        font.pixelSize: 17 * ClassicTextScale.scale
                        font.weight: Font.DemiBold
                        wrapMode: Text.Wrap
                        color: screenRoot.colors.ink
                    }
                    Button {
                        objectName: "lan-disconnect"
                        ChatSwipeRegion.excluding: true
                        text: "Отключиться"
                        onClicked: screenRoot.desk.disconnect()
                    }
                }
                Label {
                    objectName: "lan-peer"
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: view.peerLine
                    // The footnote style, at the user's text size.
                    font.pixelSize: 13 * ClassicTextScale.scale
                    wrapMode: Text.Wrap
                    color: screenRoot.colors.muted
                }
                Column {
                    objectName: "lan-transcript"
                    Layout.fillWidth: true
                    spacing: 6
                    Repeater {
                        objectName: "lan-entries"
                        model: view.transcript
                        delegate: Rectangle {
                            id: entry
                            required property int index
                            required property string text
                            required property string caption
                            required property bool outgoing
                            required property bool openable
                            objectName: "lan-entry-" + index
                            width: column.width
                            height: entryColumn.implicitHeight + 16
                            radius: 10
                            color: Qt.rgba(0.5, 0.5, 0.5, entry.outgoing ? 0.18 : 0.08)
                            Column {
                                id: entryColumn
                                x: 8
                                y: 8
                                width: parent.width - 16
                                spacing: 2
                                Label {
                                    id: entryText
                                    objectName: "lan-entry-text"
                                    // Emoji come from the colour emoji font
                                    // (rich text names it); the line is read
                                    // as written.
                                    readonly property bool holdsEmoji: ClassicEmojiText.holds(entry.text)
                                    width: parent.width
                                    horizontalAlignment: entry.outgoing ? Text.AlignRight : Text.AlignLeft
                                    text: entryText.holdsEmoji ? ClassicEmojiText.markup(entry.text) : entry.text
                                    textFormat: entryText.holdsEmoji ? Text.RichText : Text.PlainText
                                    Accessible.name: entry.text
                                    wrapMode: Text.Wrap
                                    font.pixelSize: 17 * ClassicTextScale.scale
                                    color: screenRoot.colors.ink
                                }
                                Label {
                                    objectName: "lan-entry-caption"
                                    textFormat: Text.PlainText
                                    width: parent.width
                                    visible: entry.caption !== ""
                                    horizontalAlignment: entry.outgoing ? Text.AlignRight : Text.AlignLeft
                                    text: entry.caption
                                    // The caption style, at the user's text size.
                                    font.pixelSize: 12 * ClassicTextScale.scale
                                    wrapMode: Text.Wrap
                                    color: screenRoot.colors.muted
                                }
                                // In the footnote style, at the user's text size.
                                Flow {
                                    width: parent.width
                                    visible: entry.openable
                                    spacing: 16
                                    Button {
                                        objectName: "lan-entry-open"
                                        ChatSwipeRegion.excluding: true
                                        text: "Открыть"
                                        font.pixelSize: 13 * ClassicTextScale.scale
                                        onClicked: view.open(entry.index)
                                    }
                                    Button {
                                        objectName: "lan-entry-save"
                                        ChatSwipeRegion.excluding: true
                                        text: "Сохранить в…"
                                        font.pixelSize: 13 * ClassicTextScale.scale
                                        onClicked: view.save(entry.index)
                                    }
                                }
                            }
                        }
                    }
                }

                // The transfer card.
                Rectangle {
                    objectName: "lan-transfer"
                    Layout.fillWidth: true
                    visible: view.hasTransfer
                    implicitHeight: transferColumn.implicitHeight + 20
                    radius: 10
                    color: "transparent"
                    border.width: 1
                    border.color: Qt.rgba(0.5, 0.5, 0.5, 0.4)
                    ColumnLayout {
                        id: transferColumn
                        x: 10
                        y: 10
                        width: parent.width - 20
                        spacing: 8
                        Label {
                            objectName: "lan-transfer-text"
                            textFormat: Text.PlainText
                            Layout.fillWidth: true
                            text: view.transferText
                            wrapMode: Text.Wrap
                            color: screenRoot.colors.ink
                        }
                        ProgressBar {
                            objectName: "lan-transfer-progress"
                            Layout.fillWidth: true
                            visible: view.transferMoving
                            from: 0
                            to: view.transferTotal
                            value: view.transferDone
                        }
                        Flow {
                            Layout.fillWidth: true
                            visible: view.transferAsks
                            spacing: 16
                            Button {
                                objectName: "lan-file-accept"
                                ChatSwipeRegion.excluding: true
                                text: "Принять"
                                enabled: view.transferAnswerEnabled
                                onClicked: screenRoot.desk.acceptFile()
                            }
                            Button {
                                objectName: "lan-file-reject"
                                ChatSwipeRegion.excluding: true
                                text: "Отклонить"
                                enabled: view.transferAnswerEnabled
                                palette.buttonText: screenRoot.colors.danger
                                onClicked: screenRoot.desk.rejectFile()
                            }
                        }
                        Button {
                            objectName: "lan-file-cancel"
                            ChatSwipeRegion.excluding: true
                            visible: !view.transferAsks
                            text: "Отменить"
                            palette.buttonText: screenRoot.colors.danger
                            onClicked: screenRoot.desk.cancelFile()
                        }
                    }
                }

                // The composer: one row while the placeholder fits beside the
                // two buttons, else (a large text size) the field on a row of
                // its own with the buttons under it.
                GridLayout {
                    id: composer
                    Layout.fillWidth: true
                    columnSpacing: 8
                    rowSpacing: 8
                    readonly property bool oneRow: attachButton.implicitWidth + sendButton.implicitWidth
                                                   + 2 * composer.columnSpacing + placeholderSize.advanceWidth
                                                   + draftField.leftPadding + draftField.rightPadding <= composer.width
                    TextMetrics {
                        id: placeholderSize
                        font: draftField.font
                        text: draftField.placeholderText
                    }
                    Button {
                        id: attachButton
                        objectName: "lan-attach"
                        Layout.row: composer.oneRow ? 0 : 1
                        Layout.column: 0
                        ChatSwipeRegion.excluding: true
                        // The paperclip drawn in the look's ink (a colour
                        // emoji keeps its own pale colours in either look),
                        // growing with the text beside it.
                        icon.source: "qrc:/qt/qml/QEL/ChatUI/Icons/Groups/paperclip.svg"
                        icon.color: screenRoot.colors.ink
                        icon.width: 22 * ClassicTextScale.scale
                        icon.height: 22 * ClassicTextScale.scale
                        Accessible.name: "Прикрепить файл"
                        enabled: view.attachEnabled
                        onClicked: view.importing = true
                    }
                    // A text area, not a line field: only its document can
                    // draw the typed emoji in colour.
                    TextArea {
                        id: draftField
                        objectName: "lan-draft"
                        ChatSwipeRegion.excluding: true
                        Layout.row: 0
                        Layout.column: composer.oneRow ? 1 : 0
                        Layout.columnSpan: composer.oneRow ? 1 : 3
                        Layout.fillWidth: true
                        placeholderText: "Сообщение"
                        Accessible.name: placeholderText
                        text: view.draft
                        wrapMode: TextEdit.Wrap
                        verticalAlignment: TextEdit.AlignVCenter
                        onTextChanged: if (draftField.text !== view.draft) view.draft = draftField.text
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
                    Button {
                        id: sendButton
                        objectName: "lan-send"
                        Layout.row: composer.oneRow ? 0 : 1
                        Layout.column: 2
                        Layout.alignment: Qt.AlignRight
                        ChatSwipeRegion.excluding: true
                        text: "Отправить"
                        enabled: view.sendEnabled
                        onClicked: view.send()
                    }
                }
            }

            Label {
                objectName: "lan-status"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                visible: view.status !== ""
                text: view.status
                // The footnote style, at the user's text size, like the
                // footer.
                font.pixelSize: 13 * ClassicTextScale.scale
                wrapMode: Text.Wrap
                color: screenRoot.colors.danger
            }
            Label {
                objectName: "lan-footer"
                Layout.fillWidth: true
                text: "Связь работает, пока QEL открыт на экране."
                font.pixelSize: 13 * ClassicTextScale.scale
                wrapMode: Text.Wrap
                color: screenRoot.colors.muted
            }
            Item {
                Layout.preferredHeight: 20
            }
        }
    }

    // The app's own choosers, made anew at each opening so that they start
    // in the user's folders, not wherever the user left them: a file to
    // send is looked for at home, a received file is saved under its name
    // in the downloads folder (home when there is none).
    Instantiator {
        active: view.importing
        // qmllint disable unqualified
        delegate: ChatFileChooser {
            id: importer
            objectName: "lan-importer"
            host: screenRoot
            colors: screenRoot.colors
            title: "Выбрать файл"
            currentFolder: ChatFileListing.homeFolder()
            onAccepted: view.attach(importer.selectedFile)
            onRejected: view.importing = false
            Component.onCompleted: importer.open()
        }
        // qmllint enable unqualified
    }

    Instantiator {
        active: view.exporting
        // qmllint disable unqualified
        delegate: ChatFileChooser {
            id: exporter
            objectName: "lan-exporter"
            host: screenRoot
            colors: screenRoot.colors
            saving: true
            title: "Сохранить файл"
            currentFolder: ChatFileListing.downloadsFolder()
            fileName: view.exportName
            onAccepted: view.exportTo(exporter.selectedFile)
            onRejected: view.closeShown()
            Component.onCompleted: exporter.open()
        }
        // qmllint enable unqualified
    }

    // While a file chooser is open only it is read: the screen under it
    // leaves the accessibility tree.
    ClassicAccessibleCover {
        target: screenRoot
        covered: view.importing || view.exporting
    }
    // While a file is shown only its sheet is read, in the whole window.
    ClassicAccessibleCover {
        alone: sheet
        covered: sheet.visible
    }

    Popup {
        id: sheet
        objectName: "lan-preview-sheet"
        // Read by the shown file's name.
        ClassicModalName.text: view.preview !== null ? view.preview.name : ""
        // Body text at the user's text size for the stock controls inside
        // (a popup takes no font from the items it is declared in).
        font.pixelSize: 17 * ClassicTextScale.scale
        parent: Overlay.overlay
        x: 0
        y: 0
        width: parent ? parent.width : 0
        height: parent ? parent.height : 0
        modal: true
        // The keyboard is the modal's while it is open.
        focus: true
        closePolicy: Popup.CloseOnEscape
        visible: view.preview !== null
        onClosed: if (view.preview !== null) view.closeShown()
        // A popup on the overlay does not take the screen's palette: the
        // look's colours are its own, for its ground and its close button.
        palette.window: screenRoot.colors.page
        palette.windowText: screenRoot.colors.ink
        palette.base: screenRoot.colors.surface
        palette.text: screenRoot.colors.ink
        palette.button: screenRoot.colors.fill
        palette.buttonText: screenRoot.colors.ink
        palette.mid: screenRoot.colors.border
        // The preview is loaded from its file and given the shown file each
        // time it changes: a component declared in this file cannot be made
        // inside the popup's content.
        // The file under the close button's row, so that its first line
        // is not drawn under the button.
        Loader {
            id: previewLoader
            objectName: "lan-preview"
            anchors.top: previewClose.bottom
            anchors.topMargin: 8
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            readonly property QtObject preview: view.preview
            active: previewLoader.preview !== null
            // Inactive, it forgets the view it was given, so that turning
            // active it makes none over the file shown before.
            function load() {
                if (previewLoader.active)
                    previewLoader.setSource("qrc:/qt/qml/QEL/ChatUI/Qml/Attachments/ChatFilePreviewView.qml",
                                            { preview: previewLoader.preview, colors: screenRoot.colors });
                else
                    previewLoader.source = "";
            }
            onActiveChanged: previewLoader.load()
            onPreviewChanged: previewLoader.load()
            Component.onCompleted: previewLoader.load()
        }
        Button {
            id: previewClose
            objectName: "lan-preview-close"
            anchors.top: parent.top
            anchors.right: parent.right
            text: "Закрыть"
            onClicked: view.closeShown()
        }
    }
}
