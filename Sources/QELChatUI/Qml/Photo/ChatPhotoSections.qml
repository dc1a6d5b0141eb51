import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QEL.ChatUI

// The four section tabs sharing the row equally: crop, colour, label, ink.
// A tab opens its section; the open one is drawn in the accent tone and
// reports itself selected.
//
// Object names: photo-section-0 … photo-section-3 (in tab order), each
// with its title as photo-section-title-N (text).
Rectangle {
    id: sectionRow
    objectName: "photo-sections"

    required property ChatPhotoDraft draft
    property classicPalette colors: ClassicTheme.day

    implicitHeight: row.implicitHeight
    color: sectionRow.colors.tone(0xFFFFFF, 0x142032)

    RowLayout {
        id: row
        anchors.fill: parent
        spacing: 0

        Repeater {
            model: ChatPhotoEditorRules.sectionCount
            // qmllint disable unqualified
            AbstractButton {
                id: tab

                required property int index
                readonly property bool open: sectionRow.draft.section === tab.index
                readonly property color tint: tab.open ? sectionRow.colors.tone(0x005E78, 0x87E6F5)
                                                       : sectionRow.colors.tone(0x43566B, 0xCAD7E7)

                objectName: "photo-section-" + tab.index
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.minimumHeight: 52
                text: ChatPhotoEditorRules.sectionTitle(tab.index)
                Accessible.role: Accessible.Button
                Accessible.name: tab.text
                Accessible.selected: tab.open
                onClicked: sectionRow.draft.section = tab.index

                contentItem: ColumnLayout {
                    spacing: 3

                    ClassicToolIcon {
                        Layout.alignment: Qt.AlignHCenter
                        implicitWidth: 22
                        implicitHeight: 22
                        source: ChatPhotoEditorRules.symbolIcon(ChatPhotoEditorRules.sectionSymbol(tab.index))
                        color: tab.tint
                    }
                    Text {
                        objectName: "photo-section-title-" + tab.index
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: tab.text
                        maximumLineCount: 1
                        font.pixelSize: 12 * ClassicTextScale.scale
                        fontSizeMode: Text.HorizontalFit
                        minimumPixelSize: 8 * ClassicTextScale.scale
                        color: tab.tint
                    }
                }
            }
            // qmllint enable unqualified
        }
    }
}
