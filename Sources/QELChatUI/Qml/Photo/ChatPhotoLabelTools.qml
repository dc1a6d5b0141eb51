import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QEL.ChatUI

// The label section's tools: the new-label button, disabled with its
// notice beside it while the photo holds 30 labels (a label still being
// written does not count).
//
// Object names: photo-label-tools (this item), photo-new-label,
// photo-label-limit (text).
RowLayout {
    id: tools
    objectName: "photo-label-tools"

    required property ChatPhotoDraft draft
    property classicPalette colors: ClassicTheme.day

    ChatPhotoToolsView {
        id: view
        draft: tools.draft
    }

    AbstractButton {
        id: add
        objectName: "photo-new-label"
        implicitWidth: 52
        implicitHeight: 44
        enabled: !view.labelsFull
        Accessible.role: Accessible.Button
        Accessible.name: ChatPhotoToolRules.newLabelText
        onClicked: tools.draft.newLabel()

        contentItem: Text {
            text: "+"
            font.pixelSize: 20
            font.weight: Font.DemiBold
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            color: tools.colors.tone(0x005E78, 0x87E6F5)
        }
        background: Rectangle {
            radius: 12
            color: tools.colors.tone(0xE3EBF2, 0x22334A)
        }
    }

    Text {
        objectName: "photo-label-limit"
        textFormat: Text.PlainText
        visible: view.labelsFull
        text: ChatPhotoToolRules.labelsFullText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        font.pixelSize: 12 * ClassicTextScale.scale
        color: tools.colors.tone(0x152439, 0xE9EEF7)
    }

    Item {
        Layout.fillWidth: true
    }
}
