import QtQuick
import QEL.ChatUI

// The home page with at most one page over it, and the one-finger
// swipe-back of sliding pages:
//   QELConversationTransition {
//       page: root.page
//       sceneActive: ...
//       home: Component { ChatsHome {} }
//       conversation: Component { PageDetail {} }
//       onBack: root.page = ...home
//   }
// Items inside either layer mark where a swipe may start with
// ChatSwipeRegion.excluding (false for content, true for controls).
ConversationTransition {
    id: transition

    property Component home
    property Component conversation
    property classicPalette colors: ClassicTheme.palette(night)

    homeLayer: homeLayerItem
    clip: true

    onPageSerialChanged: {
        frontLoader.active = false
        frontLoader.active = Qt.binding(() => transition.covered)
    }

    Item {
        id: homeLayerItem
        objectName: "transition-home"
        x: transition.homeShift
        width: transition.width
        height: transition.height
        enabled: !transition.covered

        Rectangle {
            anchors.fill: parent
            color: transition.colors.page
        }
        Loader {
            anchors.fill: parent
            sourceComponent: transition.home
        }
        Rectangle {
            objectName: "transition-dim"
            anchors.fill: parent
            color: "black"
            opacity: transition.dimOpacity
            visible: opacity > 0
        }
    }

    ClassicAccessibleCover {
        target: homeLayerItem
        covered: transition.covered
    }

    Item {
        id: frontLayer
        objectName: "transition-page"
        x: transition.pageOffset
        width: transition.width
        height: transition.height
        visible: transition.covered

        Rectangle {
            anchors.fill: parent
            color: transition.colors.page
        }
        Loader {
            id: frontLoader
            anchors.fill: parent
            active: transition.covered
            sourceComponent: transition.conversation
        }
        // The bumps are at most 5√3 points deep: a strip that wide is enough.
        GraphenePaper {
            width: 9
            height: parent.height
            visible: transition.edgeStrength > 0
            strength: transition.edgeStrength
            tip: transition.edgeTip
            color: Qt.tint(transition.colors.page, Qt.rgba(0, 0, 0, transition.dimOpacity))
        }
        GrapheneBonds {
            objectName: "transition-lattice"
            width: 27
            height: parent.height
            visible: transition.edgeStrength > 0
            strength: transition.edgeStrength
            tip: transition.edgeTip
            night: transition.night
            Accessible.ignored: true
        }
    }
}
