import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QEL.ChatUI

// The photo editor in place of the preview while the draft is edited: the
// top bar (or the label panel while a label is written), the editing
// surface, the draft's problem line, the open section's tools and the four
// section tabs. Everything is disabled while the draft works; the surface
// takes no touches then, nor while a label is written.
//
// Object names: photo-editor (this item), photo-editor-surface,
// photo-editor-progress, photo-editor-problem (text); the top bar, the tool
// row and the tabs name their own controls.
Rectangle {
    id: editor
    objectName: "photo-editor"

    required property ChatPhotoDraft draft
    property classicPalette colors: ClassicTheme.day

    color: editor.colors.tone(0xF8FAFC, 0x0B1421)

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        enabled: !editor.draft.working

        ChatPhotoTopBar {
            Layout.fillWidth: true
            visible: !editor.draft.writingLabel
            draft: editor.draft
            colors: editor.colors
        }

        // Made afresh for every label, so its field takes the keyboard
        // each time the panel comes up.
        // qmllint disable unqualified
        Loader {
            Layout.fillWidth: true
            active: editor.draft.writingLabel
            visible: active
            sourceComponent: ChatPhotoWriting {
                draft: editor.draft
                colors: editor.colors
            }
        }
        // qmllint enable unqualified

        Item {
            objectName: "photo-editor-surface"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true

            ChatPhotoSurface {
                anchors.fill: parent
                draft: editor.draft
                colors: editor.colors
                enabled: !editor.draft.working && !editor.draft.writingLabel
            }

            BusyIndicator {
                objectName: "photo-editor-progress"
                anchors.centerIn: parent
                running: editor.draft.working
                visible: editor.draft.working
            }
        }

        Text {
            objectName: "photo-editor-problem"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            visible: editor.draft.problem !== ""
            text: editor.draft.problem
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            padding: 4
            wrapMode: Text.Wrap
            font.pixelSize: 13 * ClassicTextScale.scale
            color: editor.colors.ink
        }

        ChatPhotoTools {
            Layout.fillWidth: true
            visible: !editor.draft.writingLabel
            draft: editor.draft
            colors: editor.colors
        }

        ChatPhotoSections {
            Layout.fillWidth: true
            visible: !editor.draft.writingLabel
            draft: editor.draft
            colors: editor.colors
        }
    }
}
