import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QEL.ChatUI

// The colour section's tools: one chip per filter (on for the filter of the
// live colour, the dragged one during a slide), then the brightness,
// contrast and saturation sliders.
//
// Object names: photo-filter-N (N the filter's place: 0 "Оригинал" …
// 5 "Яркий"); the sliders name theirs.
ColumnLayout {
    id: colorTools
    objectName: "photo-color-tools"

    required property ChatPhotoDraft draft
    property classicPalette colors: ClassicTheme.day

    spacing: 2

    ScrollView {
        objectName: "photo-filters"
        Layout.fillWidth: true
        implicitHeight: filters.implicitHeight
        contentWidth: filters.implicitWidth
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
        ScrollBar.vertical.policy: ScrollBar.AlwaysOff

        Row {
            id: filters
            spacing: 6

            Repeater {
                model: ChatPhotoEditorRules.filters
                // qmllint disable unqualified
                ChatPhotoChip {
                    id: filterChip

                    required property int index
                    required property string modelData

                    objectName: "photo-filter-" + filterChip.index
                    colors: colorTools.colors
                    text: filterChip.modelData
                    on: colorTools.draft.filter === filterChip.modelData
                    onClicked: colorTools.draft.chooseFilter(filterChip.modelData)
                }
                // qmllint enable unqualified
            }
        }
    }

    Repeater {
        model: ChatPhotoEditorRules.levels.length
        // qmllint disable unqualified
        ChatPhotoSlider {
            id: levelSlider

            required property int index

            Layout.fillWidth: true
            draft: colorTools.draft
            colors: colorTools.colors
            level: levelSlider.index
        }
        // qmllint enable unqualified
    }
}
