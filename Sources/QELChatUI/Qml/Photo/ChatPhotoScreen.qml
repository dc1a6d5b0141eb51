import QtQuick
import QEL.ChatUI

// The photo sheet's content: the editor while the draft is edited, the
// preview otherwise. It fills the space it is given.
Item {
    id: screen
    objectName: "photo-screen"

    required property ChatPhotoDraft draft
    property classicPalette colors: ClassicTheme.day

    signal cancel
    signal send

    readonly property bool editing: screen.draft?.editing ?? false

    ChatPhotoPreview {
        anchors.fill: parent
        visible: !screen.editing
        draft: screen.draft
        colors: screen.colors
        onCancel: screen.cancel()
        onSend: screen.send()
    }

    // qmllint disable unqualified
    Loader {
        anchors.fill: parent
        active: screen.editing
        visible: active
        sourceComponent: ChatPhotoEditor {
            draft: screen.draft
            colors: screen.colors
        }
    }
    // qmllint enable unqualified
}
