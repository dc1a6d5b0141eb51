import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QEL.ChatUI

// The plain page of cloud copies: the policy, the code field, the copy of a
// chat selection, the cloud and device archives, and the preview of an
// opened archive with the export of its files. Every text and rule comes
// from the panel.
//
// The header and the policy's note (footnote), the headlines, the new code
// (the body style in the monospaced design) and the captions of an archive
// and of a restored message are drawn at the user's text size, and wrap
// within the page; the other texts, the fields and the buttons keep the
// controls' own fonts.
//
// Every text stays inside the page at any text size: the lines wrap, and
// a button is as wide as its label and no wider than the page, where a
// longer label wraps.
ScrollView {
    id: page

    required property ClassicCloudPanel panel
    property classicPalette colors: ClassicTheme.day
    // Off in tests that draw the page offscreen.
    property bool fileDialogs: true
    // The page's fixed texts, by name.
    readonly property var texts: page.panel.texts

    objectName: "cloud-panel"
    contentWidth: availableWidth
    ScrollBar.vertical.policy: ScrollBar.AsNeeded

    Component.onCompleted: page.panel.appear()
    Component.onDestruction: page.panel.disappear()

    // The row or button with the keyboard is scrolled into the page's view.
    ClassicFocusInView {
        flickable: page.contentItem as Flickable
    }

    ColumnLayout {
        id: column
        x: Math.max(16, (page.availableWidth - width) / 2)
        width: Math.min(page.availableWidth - 32, 620)
        spacing: 16

        Item { implicitHeight: 4 }

        Label {
            objectName: "cloud-header"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: page.texts.header
            wrapMode: Text.Wrap
            font.pixelSize: 13 * ClassicTextScale.scale
            color: page.colors.muted
        }
        Label {
            objectName: "cloud-read-only"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            visible: !page.panel.copyOnly
            text: page.texts.readOnly
            wrapMode: Text.Wrap
            font.pixelSize: 13 * ClassicTextScale.scale
            color: page.colors.muted
        }

        BusyIndicator {
            objectName: "cloud-busy"
            running: page.panel.busy
            visible: running
        }

        Label {
            objectName: "cloud-status"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            visible: page.panel.status !== ""
            text: page.panel.status
            wrapMode: Text.Wrap
            color: page.colors.ink
        }

        ColumnLayout {
            objectName: "cloud-policy"
            Layout.fillWidth: true
            visible: page.panel.hasPolicy
            spacing: 12

            Label {
                objectName: "cloud-quota"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: page.panel.quotaLine
                wrapMode: Text.Wrap
                color: page.colors.ink
            }
            Label {
                objectName: "cloud-temporary"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                visible: page.panel.temporaryLine !== ""
                text: page.panel.temporaryLine
                wrapMode: Text.Wrap
                font.pixelSize: 13 * ClassicTextScale.scale
                color: page.colors.ink
            }
            TextField {
                objectName: "cloud-recovery-code"
                Layout.fillWidth: true
                placeholderText: page.texts.codePlaceholder
                echoMode: TextInput.Password
                ClassicSecretField.secret: true
                text: page.panel.recovery
                onTextEdited: page.panel.recovery = text
            }
            ClassicWrappingButton {
                objectName: "cloud-create-code"
                Layout.maximumWidth: column.width
                visible: page.panel.offersCreate
                enabled: !page.panel.busy
                text: page.texts.createCode
                onClicked: page.panel.createCode()
            }
            ColumnLayout {
                objectName: "cloud-offered"
                Layout.fillWidth: true
                visible: page.panel.offeredCode !== ""
                Label {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: page.texts.keepCode
                    wrapMode: Text.Wrap
                    color: page.colors.ink
                }
                TextEdit {
                    objectName: "cloud-offered-code"
                    // Selectable, and read by a screen reader as the labels are.
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Layout.fillWidth: true
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    font.family: "monospace"
                    font.pixelSize: 17 * ClassicTextScale.scale
                    text: page.panel.offeredCode
                    color: page.colors.ink
                }
                ClassicWrappingButton {
                    objectName: "cloud-hide-code"
                    Layout.maximumWidth: column.width
                    text: page.texts.hideCode
                    onClicked: page.panel.hideCode()
                }
            }

            // The copy section.
            ColumnLayout {
                objectName: "cloud-copy-section"
                Layout.fillWidth: true
                visible: page.panel.copyOnly
                spacing: 8

                Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: page.colors.border }
                Label {
                    objectName: "cloud-copy-title"
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: page.texts.copyTitle
                    wrapMode: Text.Wrap
                    font.pixelSize: 17 * ClassicTextScale.scale
                    font.weight: Font.DemiBold
                    color: page.colors.ink
                }
                RowLayout {
                    Label { textFormat: Text.PlainText; text: page.texts.chat; color: page.colors.ink }
                    ComboBox {
                        id: chatBox
                        objectName: "cloud-chat"
                        Layout.fillWidth: true
                        // Body text at the user's text size for the list's
                        // entries (a popup takes no font from its control).
                        popup.font.pixelSize: 17 * ClassicTextScale.scale
                        // The list's highlighted entry lies on the light
                        // surface, not on the accent: its text stays the ink.
                        palette.highlightedText: page.colors.ink
                        // The list is a popup on the overlay, whose entries
                        // take no palette from the page: the highlighted
                        // entry's ground in the look's own colours.
                        popup.palette.light: page.colors.fill
                        popup.palette.midlight: page.colors.pressed
                        // The list's frame in the look's pressed colour.
                        palette.mid: page.colors.pressed
                        // Its fill is near the page's colour: its frame in
                        // the outline tone marks it out (3:1 in both looks),
                        // as a text field's does. Pressed (its list open),
                        // it shows the look's pressed colour under the
                        // chosen chat; with the keyboard on it, the accent.
                        background: Rectangle {
                            implicitWidth: 140
                            implicitHeight: 40
                            color: chatBox.down ? page.colors.pressed : page.colors.fill
                            border.width: chatBox.visualFocus ? 2 : 1
                            border.color: chatBox.visualFocus ? page.colors.accent : page.colors.outline
                        }
                        enabled: !page.panel.busy
                        model: page.panel.chatTitles
                        currentIndex: page.panel.chatIndex
                        onActivated: (index) => page.panel.chooseChat(index)
                        Accessible.name: displayText
                        // The field inside that shows the chosen chat is
                        // read by it too.
                        Binding {
                            target: chatBox.contentItem
                            property: "Accessible.name"
                            value: chatBox.displayText
                        }
                    }
                }
                // qmllint disable unqualified
                Repeater {
                    model: page.panel.rows
                    CheckBox {
                        id: rowBox
                        required property var modelData
                        objectName: "cloud-row-" + modelData.row
                        Layout.fillWidth: true
                        enabled: !page.panel.busy
                        text: modelData.label
                        checked: page.panel.chosen.indexOf(rowBox.modelData.row) >= 0
                        // The panel says what is chosen: the toggle shows
                        // that again, whether or not the tap was taken.
                        onToggled: {
                            rowBox.checked = Qt.binding(() => page.panel.chosen.indexOf(rowBox.modelData.row) >= 0);
                            page.panel.toggleRow(rowBox.modelData.row);
                        }
                        contentItem: Label {
                            textFormat: Text.PlainText
                            leftPadding: 32
                            text: rowBox.text
                            // The box is read by this text as its name.
                            Accessible.ignored: true
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            color: page.colors.ink
                        }
                    }
                }
                // qmllint enable unqualified
                ClassicWrappingButton {
                    objectName: "cloud-older"
                    Layout.maximumWidth: column.width
                    visible: page.panel.hasOlder
                    enabled: !page.panel.busy
                    text: page.texts.older
                    onClicked: page.panel.older()
                }
                Label {
                    objectName: "cloud-permanent-only"
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    visible: !page.panel.kindPicker
                    text: page.texts.permanentOnly
                    wrapMode: Text.Wrap
                    color: page.colors.ink
                }
                // The section's two tabs, each under the one before where
                // they do not fit side by side in the page (at a large text
                // size).
                Flow {
                    id: kindRow
                    objectName: "cloud-kind"
                    Layout.fillWidth: true
                    visible: page.panel.kindPicker
                    enabled: !page.panel.busy && !page.panel.pending
                    spacing: 8
                    Label {
                        textFormat: Text.PlainText
                        height: temporaryTab.height
                        verticalAlignment: Text.AlignVCenter
                        text: page.texts.section
                        color: page.colors.ink
                    }
                    // The panel says which tab is chosen: a tap asks it.
                    TabButton {
                        id: temporaryTab
                        width: Math.min(implicitWidth, kindRow.width)
                        checkable: false
                        checked: page.panel.kindIndex === 0
                        text: page.texts.temporary
                        onClicked: page.panel.chooseKind(0)
                    }
                    TabButton {
                        width: Math.min(implicitWidth, kindRow.width)
                        checkable: false
                        checked: page.panel.kindIndex === 1
                        text: page.texts.permanent
                        onClicked: page.panel.chooseKind(1)
                    }
                }
                ClassicWrappingButton {
                    objectName: "cloud-retry"
                    Layout.maximumWidth: column.width
                    visible: page.panel.pending
                    enabled: !page.panel.busy
                    text: page.texts.retry
                    onClicked: page.panel.retry()
                }
                ClassicWrappingButton {
                    objectName: "cloud-drop-attempt"
                    Layout.maximumWidth: column.width
                    visible: page.panel.pending
                    enabled: !page.panel.busy
                    text: page.texts.dropAttempt
                    onClicked: page.panel.dropAttempt()
                }
                ClassicWrappingButton {
                    objectName: "cloud-copy"
                    Layout.maximumWidth: column.width
                    visible: !page.panel.pending
                    enabled: page.panel.canCopy
                    text: page.texts.copy
                    onClicked: page.panel.copy()
                }
            }

            // The archive lists.
            Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: page.colors.border }
            Label {
                objectName: "cloud-list-title"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: page.texts.cloudTitle
                wrapMode: Text.Wrap
                font.pixelSize: 17 * ClassicTextScale.scale
                font.weight: Font.DemiBold
                color: page.colors.ink
            }
            Label {
                objectName: "cloud-empty"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                visible: page.panel.remote.length === 0
                text: page.texts.noArchives
                wrapMode: Text.Wrap
                color: page.colors.muted
            }
            // qmllint disable unqualified
            Repeater {
                model: page.panel.remote
                ColumnLayout {
                    id: archive
                    required property var modelData
                    required property int index
                    objectName: "cloud-archive-" + index
                    Layout.fillWidth: true
                    spacing: 4
                    Label {
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        text: archive.modelData.date
                        wrapMode: Text.Wrap
                        color: page.colors.ink
                    }
                    Label {
                        objectName: "cloud-archive-kind-" + archive.index
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        text: archive.modelData.kind
                        wrapMode: Text.Wrap
                        color: page.colors.ink
                    }
                    Label {
                        objectName: "cloud-archive-id-" + archive.index
                        textFormat: Text.PlainText
                        text: archive.modelData.short
                        font.pixelSize: 12 * ClassicTextScale.scale
                        color: page.colors.muted
                    }
                    ClassicWrappingButton {
                        objectName: "cloud-restore"
                        Layout.maximumWidth: column.width
                        text: page.texts.restore
                        enabled: !page.panel.busy && page.panel.recovery !== ""
                        onClicked: page.panel.restore(archive.index)
                    }
                }
            }
            // qmllint enable unqualified
            ClassicWrappingButton {
                objectName: "cloud-more"
                Layout.maximumWidth: column.width
                visible: page.panel.hasMore
                enabled: !page.panel.busy
                text: page.texts.more
                onClicked: page.panel.more()
            }
            Label {
                objectName: "cloud-local-title"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                visible: page.panel.local.length > 0
                text: page.texts.localTitle
                wrapMode: Text.Wrap
                font.pixelSize: 17 * ClassicTextScale.scale
                font.weight: Font.DemiBold
                color: page.colors.ink
            }
            // qmllint disable unqualified
            Repeater {
                model: page.panel.local
                ClassicWrappingButton {
                    required property string modelData
                    required property int index
                    objectName: "cloud-local-" + index
                    Layout.maximumWidth: column.width
                    text: modelData
                    enabled: !page.panel.busy && page.panel.recovery !== ""
                    onClicked: page.panel.openLocal(index)
                }
            }
            // qmllint enable unqualified
        }

        ClassicWrappingButton {
            objectName: "cloud-refresh"
            Layout.maximumWidth: column.width
            text: page.texts.refresh
            enabled: !page.panel.busy
            onClicked: page.panel.refresh()
        }

        ColumnLayout {
            objectName: "cloud-preview"
            Layout.fillWidth: true
            visible: page.panel.hasRestored
            spacing: 10
            Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: page.colors.border }
            Label {
                objectName: "cloud-restored-title"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: page.texts.restoredTitle
                wrapMode: Text.Wrap
                font.pixelSize: 17 * ClassicTextScale.scale
                font.weight: Font.DemiBold
                color: page.colors.ink
            }
            // qmllint disable unqualified
            Repeater {
                model: page.panel.restoredMessages
                ColumnLayout {
                    id: message
                    required property var modelData
                    required property int index
                    Layout.fillWidth: true
                    Label {
                        objectName: "cloud-message-caption-" + message.index
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        text: message.modelData.caption
                        wrapMode: Text.Wrap
                        font.pixelSize: 12 * ClassicTextScale.scale
                        color: page.colors.muted
                    }
                    TextEdit {
                        objectName: "cloud-message-text-" + message.index
                        // Selectable, and read by a screen reader as the labels are.
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        Layout.fillWidth: true
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.Wrap
                        text: message.modelData.text
                        // Body text at the user's text size: a text field
                        // takes no font from the page's controls.
                        font.pixelSize: 17 * ClassicTextScale.scale
                        color: page.colors.ink
                    }
                }
            }
            Repeater {
                model: page.panel.restoredFiles
                Button {
                    id: fileButton
                    required property string modelData
                    required property int index
                    objectName: "cloud-file-" + index
                    text: "⇪ " + modelData
                    // Plain text: the file's name is its sender's.
                    contentItem: Text {
                        text: fileButton.text
                        textFormat: Text.PlainText
                        font: fileButton.font
                        color: fileButton.palette.buttonText
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        elide: Text.ElideRight
                    }
                    onClicked: page.panel.exportFile(index)
                }
            }
            // qmllint enable unqualified
        }

        Item { implicitHeight: 16 }
    }

    // While the chat list is open only it is read, in the whole window.
    ClassicAccessibleCover {
        alone: chatBox.popup
        covered: chatBox.popup.visible
    }

    // While the chooser is open only it is read: the page under it leaves
    // the accessibility tree.
    ClassicAccessibleCover {
        target: page
        covered: page.fileDialogs && page.panel.exporting
    }

    // A restored file is saved through the app's own chooser, in the look's
    // colours, starting where the panel proposes it with its name; made anew
    // at each opening only, so that the panel's refreshes meanwhile leave it
    // where the user went.
    Instantiator {
        active: page.fileDialogs && page.panel.exporting
        // qmllint disable unqualified
        delegate: ChatFileChooser {
            id: exporter
            objectName: "cloud-exporter"
            host: page
            colors: page.colors
            saving: true
            title: "Сохранить файл"
            currentFolder: ChatFileListing.folderOf(page.panel.exportUrl)
            fileName: page.panel.exportName
            onAccepted: page.panel.exported(exporter.selectedFile)
            onRejected: page.panel.exported("")
            Component.onCompleted: exporter.open()
        }
        // qmllint enable unqualified
    }
}
