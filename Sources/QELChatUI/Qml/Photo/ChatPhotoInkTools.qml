import QtQuick
import QtQuick.Layouts
import QEL.ChatUI

// The ink section's tools: the full-drawing notice, the palette (no swatch
// marked while erasing; a swatch chooses the pen's ink and ends erasing),
// the three pen widths (erasing stays as it was) and "Ластик".
//
// Object names: photo-ink-tools (this item), photo-ink-full (text),
// photo-ink-N (the swatches, N the ink's raw value), photo-width-N (N 0…2),
// photo-eraser.
ColumnLayout {
    id: ink
    objectName: "photo-ink-tools"

    required property ChatPhotoDraft draft
    property classicPalette colors: ClassicTheme.day

    spacing: 4

    ChatPhotoToolsView {
        id: view
        draft: ink.draft
    }

    Text {
        objectName: "photo-ink-full"
        textFormat: Text.PlainText
        Layout.fillWidth: true
        visible: view.drawingFull
        text: ChatPhotoToolRules.drawingFullText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        font.pixelSize: 12 * ClassicTextScale.scale
        color: ink.colors.tone(0x152439, 0xE9EEF7)
    }

    ChatPhotoPalette {
        Layout.fillWidth: true
        prefix: "photo-ink"
        colors: ink.colors
        selected: view.penSwatch
        onChosen: choice => view.choosePen(choice)
    }

    // The pen widths share what the eraser chip leaves of the row.
    Row {
        id: pens
        Layout.fillWidth: true
        spacing: 6

        // qmllint disable unqualified
        Repeater {
            model: ChatPhotoToolRules.widths.length

            ChatPhotoWidth {
                required property int modelData

                objectName: "photo-width-" + modelData
                width: (pens.width - eraser.width - pens.spacing * ChatPhotoToolRules.widths.length)
                       / ChatPhotoToolRules.widths.length
                index: modelData
                colors: ink.colors
                on: ink.draft.penWidth === modelData
                onClicked: ink.draft.penWidth = modelData
            }
        }
        // qmllint enable unqualified

        ChatPhotoChip {
            id: eraser
            objectName: "photo-eraser"
            colors: ink.colors
            text: ChatPhotoToolRules.eraserText
            on: ink.draft.eraser
            onClicked: view.toggleEraser()
        }
    }
}
