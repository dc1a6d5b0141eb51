import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QEL.ChatUI

// The one-line dismissible notice of the voice-note, read-aloud and
// dictation strips: the text, then a close mark that emits `closed`.
Rectangle {
    id: row

    property string text
    property string closeName: "note-row-close"
    property classicPalette colors: ClassicTheme.day

    signal closed()

    implicitHeight: Math.max(label.implicitHeight, 32)
    color: Qt.alpha(row.colors.tone(0x784400, 0xFFD18E), 0.13)

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 6
        spacing: 6

        Text {
            id: label
            objectName: "note-row-text"
            textFormat: Text.PlainText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Layout.fillWidth: true
            text: row.text
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignLeft
            font.pixelSize: 13 * ClassicTextScale.scale
            color: row.colors.tone(0x152439, 0xE9EEF7)
        }

        AbstractButton {
            objectName: row.closeName
            Layout.preferredWidth: 32
            Layout.preferredHeight: 32
            text: ClassicNoteLabels.label("hide")
            Accessible.name: ClassicNoteLabels.label("hide")
            onClicked: row.closed()

            contentItem: Text {
                text: "✕"
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: row.colors.tone(0x152439, 0xE9EEF7)
                // The button says its name; the glyph is not read.
                Accessible.ignored: true
            }
            background: Item {}
        }
    }
}
