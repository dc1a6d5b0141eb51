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
    // The page made from `conversation` while one lies over home.
    readonly property Item front: frontLoader.item as Item

    homeLayer: homeLayerItem
    clip: true

    onPageSerialChanged: {
        frontLoader.active = false
        frontLoader.active = Qt.binding(() => transition.covered)
    }

    // The picture of the home layer under the page's leading edge, for the
    // bumps the page's edge loses. It stands where that strip of the home
    // layer stands, under it, so that it shows nothing of its own.
    ShaderEffectSource {
        id: underEdge
        x: frontLayer.x
        width: 9
        height: transition.height
        visible: transition.edgeStrength > 0
        sourceItem: homeLayerItem
        sourceRect: Qt.rect(frontLayer.x - homeLayerItem.x, 0, 9, transition.height)
        textureMirroring: ShaderEffectSource.NoMirroring
        live: true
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
        // The page is cut to the paper's shape: the home layer shows under
        // the bumps it loses, which are at most 5√3 points deep, so a strip
        // that wide is enough (the picture of the same strip of home).
        GrapheneCutaway {
            objectName: "transition-cutaway"
            width: 9
            height: parent.height
            visible: transition.edgeStrength > 0
            // Let go of the picture while it is not made.
            source: underEdge.visible ? underEdge : null
            strength: transition.edgeStrength
            tip: transition.edgeTip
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
