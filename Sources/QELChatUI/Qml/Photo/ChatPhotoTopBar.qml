import QtQuick
import QtQuick.Layouts
import QEL.ChatUI

// The editor's top bar: "Отмена" at the leading edge, undo and redo
// together in the middle, "Готово" at the trailing edge.
//
// Object names: photo-editor-cancel, photo-undo, photo-redo,
// photo-editor-done.
RowLayout {
    id: bar
    objectName: "photo-editor-top-bar"

    required property ChatPhotoDraft draft
    property classicPalette colors: ClassicTheme.day

    spacing: 4

    ChatPhotoWord {
        objectName: "photo-editor-cancel"
        Layout.leftMargin: 14
        colors: bar.colors
        text: ChatPhotoLabels.label("cancel")
        onClicked: bar.draft.leave()
    }
    Item {
        Layout.fillWidth: true
    }
    ChatPhotoStepButton {
        objectName: "photo-undo"
        colors: bar.colors
        symbol: "arrow.uturn.backward"
        label: ChatPhotoLabels.label("undo")
        available: bar.draft.canUndo
        onClicked: bar.draft.undo()
    }
    ChatPhotoStepButton {
        objectName: "photo-redo"
        colors: bar.colors
        symbol: "arrow.uturn.forward"
        label: ChatPhotoLabels.label("redo")
        available: bar.draft.canRedo
        onClicked: bar.draft.redo()
    }
    Item {
        Layout.fillWidth: true
    }
    ChatPhotoWord {
        objectName: "photo-editor-done"
        Layout.rightMargin: 14
        colors: bar.colors
        text: ChatPhotoLabels.label("done")
        onClicked: bar.draft.finish()
    }
}
