import QtQuick
import QEL.ChatUI

// One zone of the board: its header (title, mark, count), its shelf of
// tiles in `rows` rows scrolling sideways, or its empty text at the
// shelf's height. A drop target for tiles; tinted more while a drag
// hovers over it.
//
// Object names: "horizon-zone-<n>" (0 cloud, 1 both, 2 device) with
// "horizon-zone-<n>-title", "-count", "-empty", "-shelf", "-drop".
Item {
    id: zone

    required property ClassicHorizonView view
    required property var model
    property int rows: 1
    property bool flick: true
    property HorizonCarried carrier: null
    property color tint: "#2F7BF6"
    property classicPalette colors: ClassicTheme.day
    // What the zone's texts are drawn on: its tint over the page. The title
    // keeps the tint's hue, made readable there; the secondary texts are
    // the look's own.
    readonly property color ground: Qt.tint(zone.colors.page, Qt.alpha(zone.tint, zone.hovered ? 0.3 : 0.12))
    readonly property color secondary: zone.colors.legibleOn(zone.colors.muted, zone.ground)

    signal menuAsked(string id, point at, string name)

    readonly property int place: zone.model.place
    // The user's text size, read by the zone (its font metrics are no items).
    readonly property real textScale: ClassicTextScale.scale
    // A tile's caption grows with the text size, and its row by as much;
    // at a larger size the caption's frame widens by as much as its words,
    // so that it holds the words it holds at the default size.
    readonly property real tileGrowth: Math.max(0, Math.ceil(caption.height - captionAtOne.height))
    readonly property real tileWidth: Math.ceil(72 * Math.max(1, zone.textScale))
    readonly property real shelfHeight: zone.view.shelfHeight(zone.rows) + zone.rows * zone.tileGrowth
    // Set by the drag over it, never by the board.
    readonly property bool hovered: drop.containsDrag

    objectName: "horizon-zone-" + zone.place
    implicitHeight: zone.shelfHeight + header.height + 6 + 16

    FontMetrics {
        id: caption
        font.pixelSize: 11 * zone.textScale
    }
    FontMetrics {
        id: captionAtOne
        font.pixelSize: 11
    }

    Rectangle {
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        radius: 14
        color: Qt.alpha(zone.tint, zone.hovered ? 0.3 : 0.12)
        border.width: zone.model.bordered ? 1.5 : 0
        border.color: Qt.alpha(zone.tint, 0.7)
    }

    Column {
        x: 10
        y: 8
        width: zone.width - 20
        spacing: 6

        Item {
            id: header
            x: 12
            width: parent.width - 24
            height: Math.max(18, title.implicitHeight, count.implicitHeight)

            Text {
                id: title
                objectName: "horizon-zone-" + zone.place + "-title"
                textFormat: Text.PlainText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, parent.width - count.implicitWidth - 8)
                elide: Text.ElideRight
                text: zone.model.title
                font.pixelSize: 13 * ClassicTextScale.scale
                font.weight: Font.DemiBold
                color: zone.colors.legibleOn(zone.tint, zone.ground)
            }
            Text {
                id: count
                objectName: "horizon-zone-" + zone.place + "-count"
                textFormat: Text.PlainText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: String(zone.model.count)
                font.pixelSize: 13 * ClassicTextScale.scale
                color: zone.secondary
            }
        }

        Text {
            objectName: "horizon-zone-" + zone.place + "-empty"
            textFormat: Text.PlainText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            visible: zone.model.count === 0
            x: 12
            width: parent.width - 24
            height: zone.shelfHeight
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.Wrap
            text: zone.model.empty
            font.pixelSize: 13 * ClassicTextScale.scale
            color: zone.secondary
        }

        // Tiles are made only for the columns in view.
        GridView {
            id: shelf
            objectName: "horizon-zone-" + zone.place + "-shelf"
            visible: zone.model.count > 0
            x: 12
            width: parent.width - 24
            height: zone.rows * shelf.cellHeight
            flow: GridView.FlowTopToBottom
            cellWidth: zone.tileWidth + 8
            cellHeight: 88 + zone.tileGrowth
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            // The tiles change one by one, known by their ids: the tiles that
            // stay keep their items (a tile carried keeps its drag) and the
            // shelf stays where the user scrolled it.
            model: ClassicKeyedList {
                rows: zone.model.tiles
                key: "id"
                // The new tiles are there at once, not only at the next frame.
                onRowsChanged: shelf.forceLayout()
            }
            // Tab and Backtab go through every tile, each made and scrolled
            // to as it is reached.
            ClassicListTabs {
                list: shelf
            }
            // qmllint disable unqualified
            delegate: HorizonTile {
                required property var modelData
                view: zone.view
                thing: modelData
                growth: zone.tileGrowth
                width: zone.tileWidth
                colors: zone.colors
                captionColor: zone.secondary
                ground: zone.ground
                flick: zone.flick
                carrier: zone.carrier
                onMenuAsked: (id, at, name) => zone.menuAsked(id, at, name)
            }
            // qmllint enable unqualified
        }
    }

    DropArea {
        id: drop
        objectName: "horizon-zone-" + zone.place + "-drop"
        anchors.fill: parent
        keys: ["text/plain"]
        onDropped: (event) => {
            const text = event.hasText ? event.text : (event.source && event.source.token !== undefined ? event.source.token : "");
            const taken = zone.view.dropped(zone.place, text, event.hasText || text !== "");
            if (taken) event.accept(Qt.CopyAction);
        }
    }
}
