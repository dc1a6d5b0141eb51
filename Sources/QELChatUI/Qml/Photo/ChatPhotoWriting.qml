import QtQuick
import QtQuick.Layouts
import QEL.ChatUI

// The label panel in place of the editor's top bar while a label is
// written: "Отмена" (the label is no longer written; the photo keeps what
// it had), "Удалить" (only for a label already on the photo), "Готово",
// the text field, and the style of the label: ink, size and back. A style
// chosen here is also the style of the next new label.
//
// Object names: photo-writing (this item), photo-label-cancel,
// photo-label-delete, photo-label-done, photo-label-text (the field),
// photo-label-ink-N (N the ink's raw value), photo-label-size-N (0
// "Маленькая" … 2 "Большая"), photo-label-back-N (0 "Без фона",
// 1 "На плашке").
Item {
    id: writing
    objectName: "photo-writing"

    required property ChatPhotoDraft draft
    property classicPalette colors: ClassicTheme.day

    implicitHeight: column.implicitHeight

    ChatPhotoToolsView {
        id: view
        draft: writing.draft
    }

    ColumnLayout {
        id: column
        x: 14
        width: writing.width - 28
        spacing: 6

        RowLayout {
            Layout.fillWidth: true

            ChatPhotoWord {
                objectName: "photo-label-cancel"
                colors: writing.colors
                text: ChatPhotoToolRules.cancelText
                onClicked: writing.draft.cancelWriting()
            }
            Item {
                Layout.fillWidth: true
            }
            ChatPhotoWord {
                objectName: "photo-label-delete"
                visible: !writing.draft.writesNew
                colors: writing.colors
                text: ChatPhotoToolRules.deleteText
                onClicked: writing.draft.deleteWritten()
            }
            Item {
                Layout.fillWidth: true
            }
            ChatPhotoWord {
                objectName: "photo-label-done"
                colors: writing.colors
                text: ChatPhotoToolRules.doneText
                onClicked: writing.draft.written()
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 84
            radius: 10
            color: "transparent"
            border.width: 1
            border.color: writing.colors.tone(0xB6C6D5, 0x293A51)

            ChatPhotoLabelField {
                anchors.fill: parent
                anchors.margins: 1
                colors: writing.colors
                written: writing.draft.text
                onTyped: text => writing.draft.typed(text)
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            visible: writing.draft.writingLabel
            spacing: 4

            ChatPhotoPalette {
                Layout.fillWidth: true
                prefix: "photo-label-ink"
                colors: writing.colors
                selected: writing.draft.writingInk
                onChosen: choice => view.restyleInk(choice)
            }

            // One row, centred, while it fits; else the chips go on in
            // the next row.
            Flow {
                // The chips' row laid out whole.
                readonly property real rowWidth: {
                    let width = 0;
                    for (let i = 0; i < sizes.count; ++i) width += sizes.itemAt(i)?.implicitWidth ?? 0;
                    return width + spacing * Math.max(0, sizes.count - 1);
                }
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: Math.min(rowWidth, column.width)
                spacing: 6

                // qmllint disable unqualified
                Repeater {
                    id: sizes
                    model: ChatPhotoToolRules.sizes

                    ChatPhotoChip {
                        required property int index
                        required property string modelData

                        objectName: "photo-label-size-" + index
                        colors: writing.colors
                        text: modelData
                        on: writing.draft.writingSize === modelData
                        onClicked: view.restyleSize(modelData)
                    }
                }
                // qmllint enable unqualified
            }

            // One row, centred, while it fits; else the chips go on in
            // the next row.
            Flow {
                // The chips' row laid out whole.
                readonly property real rowWidth: {
                    let width = 0;
                    for (let i = 0; i < backs.count; ++i) width += backs.itemAt(i)?.implicitWidth ?? 0;
                    return width + spacing * Math.max(0, backs.count - 1);
                }
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: Math.min(rowWidth, column.width)
                spacing: 6

                // qmllint disable unqualified
                Repeater {
                    id: backs
                    model: ChatPhotoToolRules.backs

                    ChatPhotoChip {
                        required property int index
                        required property string modelData

                        objectName: "photo-label-back-" + index
                        colors: writing.colors
                        text: modelData
                        on: writing.draft.writingBack === modelData
                        onClicked: view.restyleBack(modelData)
                    }
                }
                // qmllint enable unqualified
            }
        }
    }
}
