import QtQuick
import QEL.ChatUI

// The content area: one of the full-window screens, or the page area, which
// is built afresh for every new mailbox; and the sign-out confirmation over
// whichever shows.
Item {
    id: content

    required property ClassicClientViewModel view
    required property ChatSettings settings
    required property classicPalette colors
    // The sheet lying over the conversation shown, if one does.
    readonly property Item openSheet: (pages.item as ClassicPageArea)?.openSheet ?? null

    ClassicOpeningScreen {
        anchors.fill: parent
        visible: content.view.content === ClassicClientViewModel.Opening
        moving: !content.view.covered
        colors: content.colors
    }

    ClassicLockedScreen {
        anchors.fill: parent
        visible: content.view.content === ClassicClientViewModel.Locked
        view: content.view
        colors: content.colors
    }

    ClassicProtectedDataScreen {
        anchors.fill: parent
        visible: content.view.content === ClassicClientViewModel.ProtectedData
                 || content.view.content === ClassicClientViewModel.StorageRecovery
        view: content.view
        colors: content.colors
    }

    Loader {
        id: pages
        anchors.fill: parent
        active: content.view.content === ClassicClientViewModel.Pages
        sourceComponent: pageArea
    }

    // A new mailbox drops the page area with every state inside it.
    Connections {
        target: content.view
        function onPageAreaChanged() {
            pages.active = false;
            pages.active = Qt.binding(() => content.view.content === ClassicClientViewModel.Pages);
        }
    }

    // The loader makes the area inside itself, so the component cannot be
    // bound to this file; its names resolve through this file's context.
    // qmllint disable unqualified
    Component {
        id: pageArea
        ClassicPageArea {
            view: content.view
            settings: content.settings
        }
    }
    // qmllint enable unqualified

    ClassicSignOutConfirmation {
        id: signOut
        view: content.view
        colors: content.colors
    }
    // While the confirmation is open only it is read.
    ClassicAccessibleCover {
        target: content
        covered: signOut.visible
    }
}
