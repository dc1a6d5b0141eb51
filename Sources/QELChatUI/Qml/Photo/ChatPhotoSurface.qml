import QtQuick
import QEL.ChatUI

// The editing surface: the draft's photo with its crop frame, ink and
// labels, edited by the fingers according to the open section. Disabling
// it (while the draft works or a label is written) lets touches through
// untouched; everything it shows comes from the draft.
Item {
    id: surfaceRoot

    property ChatPhotoDraft draft
    // The host's palette; the photo's own colours do not follow it.
    property classicPalette colors

    ChatPhotoPaper {
        objectName: "photo-surface"
        anchors.fill: parent
        draft: surfaceRoot.draft
        enabled: surfaceRoot.enabled
        Accessible.role: Accessible.Graphic
        Accessible.name: ChatPhotoLabels.label("picture")
    }
}
