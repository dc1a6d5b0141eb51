import QtQuick
import QtQuick.Layouts
import QEL.ChatUI

// The page area: the home side (its header over the home page) and, slid
// over it, the detail side of the page shown; a completed swipe-back goes
// home.
QELConversationTransition {
    id: area

    required property ClassicClientViewModel view
    required property ChatSettings settings

    objectName: "chats-page-area"
    page: view.page
    sceneActive: view.scenePhase === ClassicClientViewModel.Active
    night: view.dark
    reduced: view.reducedMotion
    colors: view.colors
    onBack: area.view.swipedBack()
    // The sheet lying over the page's conversation, if one does.
    readonly property Item openSheet: (area.front as ClassicPageDetail)?.openSheet ?? null

    // The transition makes both sides inside itself, so their components
    // cannot be bound to this file; their names resolve through this file's
    // context all the same.
    // qmllint disable unqualified
    home: Component {
        ColumnLayout {
            objectName: "chats-home-side"
            spacing: 0

            ClassicPageHeader {
                Layout.fillWidth: true
                view: area.view
                colors: area.colors
            }

            ClassicHomePage {
                Layout.fillWidth: true
                Layout.fillHeight: true
                view: area.view
                colors: area.colors
            }
        }
    }

    conversation: Component {
        ClassicPageDetail {
            objectName: "chats-detail-side"
            view: area.view
            settings: area.settings
            colors: area.colors
        }
    }
    // qmllint enable unqualified
}
