import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QEL.ChatUI

// The crop section's tools: one chip per crop preset (on for the draft's
// preset), then "Повернуть" and "Отразить".
//
// Object names: photo-aspect-N (N the preset's place: 0 "Свободно" …
// 4 "16:9"), photo-rotate, photo-mirror.
ColumnLayout {
    id: crop
    objectName: "photo-crop-tools"

    required property ChatPhotoDraft draft
    property classicPalette colors: ClassicTheme.day

    spacing: 6

    ScrollView {
        objectName: "photo-aspects"
        Layout.fillWidth: true
        implicitHeight: aspects.implicitHeight
        contentWidth: aspects.implicitWidth
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
        ScrollBar.vertical.policy: ScrollBar.AlwaysOff

        Row {
            id: aspects
            spacing: 6

            Repeater {
                model: ChatPhotoEditorRules.aspects
                // qmllint disable unqualified
                ChatPhotoChip {
                    id: aspectChip

                    required property int index
                    required property string modelData

                    objectName: "photo-aspect-" + aspectChip.index
                    colors: crop.colors
                    text: aspectChip.modelData
                    on: crop.draft.aspect === aspectChip.modelData
                    onClicked: crop.draft.chooseAspect(aspectChip.modelData)
                }
                // qmllint enable unqualified
            }
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 6

        ChatPhotoChip {
            objectName: "photo-rotate"
            colors: crop.colors
            text: ChatPhotoLabels.label("turn")
            on: false
            onClicked: crop.draft.rotate()
        }
        ChatPhotoChip {
            objectName: "photo-mirror"
            colors: crop.colors
            text: ChatPhotoLabels.label("mirror")
            on: false
            onClicked: crop.draft.mirror()
        }
        Item {
            Layout.fillWidth: true
        }
    }
}
