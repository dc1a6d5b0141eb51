import QtQuick
import QtQuick.Layouts
import QEL.ChatUI

// The open section's tool row above the tabs, with "Сбросить" under it,
// enabled only while the open section holds changes in the current state.
//
// Object names: photo-tools (this item), photo-reset.
Rectangle {
    id: tools
    objectName: "photo-tools"

    required property ChatPhotoDraft draft
    property classicPalette colors: ClassicTheme.day

    implicitHeight: column.implicitHeight + 6
    color: tools.colors.tone(0xFFFFFF, 0x142032)

    // qmllint disable unqualified
    Component {
        id: cropTools
        ChatPhotoCropTools {
            draft: tools.draft
            colors: tools.colors
        }
    }
    Component {
        id: colorTools
        ChatPhotoColorTools {
            draft: tools.draft
            colors: tools.colors
        }
    }
    Component {
        id: labelTools
        ChatPhotoLabelTools {
            draft: tools.draft
            colors: tools.colors
        }
    }
    Component {
        id: inkTools
        ChatPhotoInkTools {
            draft: tools.draft
            colors: tools.colors
        }
    }

    // qmllint enable unqualified

    ColumnLayout {
        id: column
        x: 12
        y: 6
        width: tools.width - 24
        spacing: 4

        Loader {
            Layout.fillWidth: true
            sourceComponent: [cropTools, colorTools, labelTools, inkTools][tools.draft.section] ?? null
        }

        RowLayout {
            Layout.fillWidth: true

            Item {
                Layout.fillWidth: true
            }
            ChatPhotoWord {
                objectName: "photo-reset"
                colors: tools.colors
                text: ChatPhotoLabels.label("reset")
                enabled: tools.draft.sectionChanged
                opacity: tools.draft.sectionChanged ? 1 : 0.4
                onClicked: tools.draft.reset()
            }
        }
    }
}
