import QtQuick
import QtQuick.Controls
import QEL.ChatUI

// One tile: the picture (the thumbnail, else the kind's mark) with the
// person badge and, while busy, a spinner; the caption under it. At 60 %
// while busy. A tap opens, the right button opens the context menu, a long
// press starts a drag to another zone, and a quick swipe is a flick.
//
// Object names: "horizon-tile-<id>" with "horizon-tile-<id>-caption",
// "horizon-tile-<id>-badge", "horizon-tile-<id>-busy".
Item {
    id: tile

    required property ClassicHorizonView view
    required property var thing
    // The board's flick switch (off on the scrolling page).
    property bool flick: true
    // Where a drag shows the tile while it is carried.
    property HorizonCarried carrier: null

    property classicPalette colors: ClassicTheme.day
    // The caption's colour, readable on the zone the tile lies in.
    property color captionColor: tile.colors.muted
    // What the tile lies on.
    property color ground: tile.colors.page
    // How much taller the caption is drawn than at the default text size.
    property real growth: 0

    // `name` is the tile's spoken label, which its menu is read by.
    signal menuAsked(string id, point at, string name)

    readonly property string thingId: tile.thing.id
    readonly property bool busy: tile.thing.busy

    objectName: "horizon-tile-" + tile.thingId
    // The caption's frame: its zone widens it at a larger text size.
    width: 72
    height: 82 + tile.growth
    opacity: tile.busy ? 0.6 : 1

    Accessible.role: Accessible.Button
    Accessible.name: tile.thing.spoken
    Accessible.onPressAction: tile.view.tap(tile.thingId)

    // A stop of Tab: Space and Return open it as a tap does; the Menu key,
    // Shift+F10 and its element's show-menu action open its menu.
    activeFocusOnTab: true
    function openContextMenu() {
        tile.menuAsked(tile.thingId, tile.mapToItem(null, tile.width / 2, tile.height / 2), tile.thing.spoken);
    }
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))) {
            tile.openContextMenu();
            event.accepted = true;
        } else if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            tile.view.tap(tile.thingId);
            event.accepted = true;
        }
    }

    // The tile is read as one element by its spoken label: nothing drawn in
    // it (the badge, the mark, a busy tile's spinner, the caption) is an
    // element of its own.
    ClassicAccessibleCover {
        target: frame
        covered: true
    }

    Item {
        id: frame
        width: 64
        height: 64
        anchors.horizontalCenter: parent.horizontalCenter

        // The picture in its square with rounded corners: the mark and the
        // thumbnail are drawn rounded themselves (a clip would only cut to
        // the square).
        Item {
            anchors.fill: parent

            HorizonKindMark {
                anchors.fill: parent
                radius: 12
                visible: !picture.shown
                kind: tile.thing.kind
                unknown: tile.thing.unknown
                colors: tile.colors
                ground: tile.ground
            }

            ChatPictureView {
                id: picture
                objectName: "horizon-tile-" + tile.thingId + "-picture"
                readonly property bool shown: pictureWidth > 0
                // Filled: the shorter side fits the square, the rest is cut.
                anchors.fill: parent
                filled: true
                radius: 12
                visible: shown
                image: tile.thing.pictured ? tile.view.picture(tile.thingId) : undefined
            }

            Text {
                anchors.centerIn: parent
                visible: picture.shown && tile.thing.video
                text: "▶"
                // Title-3 at the user's text size.
                font.pixelSize: 20 * ClassicTextScale.scale
                color: "white"
            }
        }

        Rectangle {
            objectName: "horizon-tile-" + tile.thingId + "-badge"
            visible: tile.thing.badge !== ""
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            width: badgeText.implicitWidth + 8
            height: badgeText.implicitHeight + 4
            radius: height / 2
            // Blue for incoming, gray otherwise, deep enough in both looks
            // for the white letter on it.
            color: tile.thing.incoming ? "#1E5BC6" : "#5C6370"
            Text {
                id: badgeText
                textFormat: Text.PlainText
                anchors.centerIn: parent
                text: tile.thing.badge
                font.pixelSize: 10 * ClassicTextScale.scale
                font.bold: true
                color: "white"
            }
        }

        BusyIndicator {
            objectName: "horizon-tile-" + tile.thingId + "-busy"
            anchors.centerIn: parent
            width: 30
            height: 30
            running: tile.busy
            visible: tile.busy
        }
    }

    // The keyboard's focus draws a ring round the picture.
    Rectangle {
        anchors.fill: frame
        anchors.margins: -3
        radius: 15
        color: "transparent"
        border.width: 2
        border.color: tile.colors.accent
        visible: tile.activeFocus
    }

    Text {
        objectName: "horizon-tile-" + tile.thingId + "-caption"
        Accessible.ignored: true
        anchors.top: frame.bottom
        anchors.topMargin: 3
        width: tile.width
        horizontalAlignment: Text.AlignHCenter
        text: tile.thing.caption
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        font.pixelSize: 11 * ClassicTextScale.scale
        color: tile.captionColor
    }

    MouseArea {
        id: touch
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        pressAndHoldInterval: 350

        property point start
        property bool held: false
        property bool dragging: false

        onPressed: (mouse) => {
            touch.start = Qt.point(mouse.x, mouse.y);
            touch.held = false;
            touch.dragging = false;
            touch.preventStealing = false;
            if (mouse.button === Qt.RightButton) {
                tile.menuAsked(tile.thingId, tile.mapToItem(null, mouse.x, mouse.y), tile.thing.spoken);
                touch.held = true;
            }
        }
        onPressAndHold: (mouse) => {
            if (touch.held || tile.carrier === null) return;
            touch.held = true;
            touch.dragging = true;
            touch.preventStealing = true;
            const token = tile.view.dragStarted(tile.thingId);
            tile.carrier.carry(token, tile.thing.caption, tile.mapToItem(tile.carrier.parent, mouse.x, mouse.y));
        }
        onPositionChanged: (mouse) => {
            const dx = mouse.x - touch.start.x;
            const dy = mouse.y - touch.start.y;
            // A mostly vertical move is a flick, which the shelf does not
            // take; on a board without flicks it is the page's scroll.
            if (!touch.dragging && tile.flick && Math.abs(dy) >= Math.abs(dx)) touch.preventStealing = true;
            if (touch.dragging) tile.carrier.moveTo(tile.mapToItem(tile.carrier.parent, mouse.x, mouse.y));
        }
        onReleased: (mouse) => {
            if (touch.dragging) {
                touch.dragging = false;
                tile.carrier.release();
                return;
            }
            if (touch.held) return;
            const dx = mouse.x - touch.start.x;
            const dy = mouse.y - touch.start.y;
            if (Math.sqrt(dx * dx + dy * dy) >= 24) {
                tile.view.flicked(tile.thingId, dx, dy, tile.flick);
            } else {
                tile.view.tap(tile.thingId);
            }
        }
        onCanceled: {
            if (touch.dragging) tile.carrier.cancel();
            touch.dragging = false;
        }
    }

    // A tile redrawn away while it is carried ends its drag.
    Component.onDestruction: if (touch.dragging && tile.carrier !== null) tile.carrier.cancel()
}
