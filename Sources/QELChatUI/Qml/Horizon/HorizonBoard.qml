import QtQuick
import QtQuick.Controls
import QEL.ChatUI

// The board: the people chips, the three zones and the status line, at the
// fixed height of its rows; at a larger text size it grows by what its
// texts grow, never less. A tile carried to another zone travels as its
// token; the tile menu opens over the board.
//
// Object names: "horizon-board", "horizon-chip-<i>", "horizon-status",
// "horizon-carried" (HorizonCarried.qml), "horizon-tile-menu" with "horizon-tile-menu-<i>".
Item {
    id: board

    required property ClassicHorizonView view
    property int rows: 1
    property bool flick: true
    // The look's colours: the chips, the zones' texts and the status line
    // take them, so every text reads on its ground in both looks.
    property classicPalette colors: ClassicTheme.day
    readonly property color accent: board.colors.accent

    objectName: "horizon-board"
    implicitHeight: Math.max(board.view.boardHeight(board.rows), content.implicitHeight)
    ChatSwipeRegion.excluding: true

    Column {
        id: content
        width: parent.width
        spacing: 10

        // The people strip, as high as its chips when they grow with the text.
        Flickable {
            objectName: "horizon-people"
            width: parent.width
            height: Math.max(34, chips.height)
            contentWidth: chips.width + 24
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            clip: true

            Row {
                id: chips
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8

                Repeater {
                    model: board.view.chips
                    // qmllint disable unqualified
                    delegate: Rectangle {
                        id: chip
                        required property var modelData
                        required property int index
                        objectName: "horizon-chip-" + chip.index
                        readonly property bool selected: chip.modelData.selected
                        readonly property string title: chip.modelData.title
                        width: chipText.implicitWidth + 24
                        height: chipText.implicitHeight + 12
                        radius: height / 2
                        color: chip.selected ? board.accent : Qt.rgba(0.5, 0.5, 0.5, 0.18)
                        Accessible.role: Accessible.Button
                        Accessible.name: chip.title
                        // The chosen filter is read as chosen, not only drawn so.
                        Accessible.checkable: true
                        Accessible.checked: chip.selected
                        Accessible.onPressAction: board.view.chooseChip(chip.index)
                        // A stop of Tab that Space and Return choose as a tap does.
                        activeFocusOnTab: true
                        Keys.onPressed: event => {
                            if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                                board.view.chooseChip(chip.index);
                                event.accepted = true;
                            }
                        }
                        border.width: chip.activeFocus ? 2 : 0
                        border.color: board.colors.ink

                        Text {
                            id: chipText
                            anchors.centerIn: parent
                            text: chip.title
                            textFormat: Text.PlainText
                            font.pixelSize: 13 * ClassicTextScale.scale
                            // On the accent fill the page's colour: white in the
                            // light look, and in the dark look (where the accent
                            // is light) the dark page, which white would not read on.
                            color: chip.selected ? board.colors.page : board.colors.ink
                        }
                        TapHandler {
                            onTapped: board.view.chooseChip(chip.index)
                        }
                    }
                    // qmllint enable unqualified
                }
            }
        }

        // The three zones stay for the board's life, each taking its new
        // tiles as they come: a zone scrolled sideways stays where it was.
        Repeater {
            model: 3
            // qmllint disable unqualified
            delegate: HorizonZone {
                required property int index
                width: board.width
                view: board.view
                model: board.view.zones[index]
                // The middle zone always has one row.
                rows: index === 1 ? 1 : board.rows
                flick: board.flick
                colors: board.colors
                carrier: carried
                tint: index === 0 ? "#2F7BF6" : index === 1 ? board.accent : "#2E9E4F"
                onMenuAsked: (id, at, name) => tileMenu.show(id, at, name)
            }
            // qmllint enable unqualified
        }

        Text {
            objectName: "horizon-status"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            x: 14
            width: parent.width - 28
            // Room for the same lines at any text size.
            height: 54 * ClassicTextScale.scale
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignTop
            wrapMode: Text.Wrap
            text: board.view.status
            textFormat: Text.PlainText
            font.pixelSize: 13 * ClassicTextScale.scale
            color: board.colors.muted
        }
    }

    HorizonCarried {
        id: carried
        accent: board.accent
        ink: board.colors.ink
        page: board.colors.page
    }

    // A tile's context menu: its proof line, "Открыть" and the moves that apply.
    Popup {
        id: tileMenu
        objectName: "horizon-tile-menu"
        // Read by the tile it was opened from.
        ClassicModalName.text: tileMenu.tileName
        // Body text at the user's text size for the stock controls inside
        // (a popup takes no font from the items it is declared in).
        font.pixelSize: 17 * ClassicTextScale.scale
        property string thingId: ""
        property string tileName: ""
        property var entries: []
        padding: 6
        // Kept inside the window, 8 from its edges.
        margins: 8
        // An entry's paddings, measured with the words for the menu's width.
        readonly property real entryPadding: 12
        // The widest entry's words on one line.
        readonly property real widestWords: {
            // The metrics' height is read so that the width follows their
            // font: what a method returns is not watched.
            if (tileMetrics.height <= 0) return 0;
            let most = 0;
            for (const entry of tileMenu.entries) most = Math.max(most, tileMetrics.advanceWidth(entry.title));
            return Math.ceil(most);
        }
        // As wide as the widest entry asks, but never wider than the window:
        // there the words wrap inside their entry. Measured from the words,
        // never from the popup's own size, which the entries' width sets.
        width: Math.min(tileMenu.leftPadding + 2 * tileMenu.entryPadding + tileMenu.widestWords + tileMenu.rightPadding,
                        board.Window.width - tileMenu.leftMargin - tileMenu.rightMargin)
        modal: true
        // The keyboard is the menu's while it is open.
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

        function show(id: string, at: point, name: string) {
            tileMenu.thingId = id;
            tileMenu.tileName = name;
            tileMenu.entries = board.view.tileMenu(id);
            const inBoard = board.mapFromItem(null, at.x, at.y);
            tileMenu.x = Math.max(0, Math.min(inBoard.x, board.width - tileMenu.width));
            tileMenu.y = Math.max(0, Math.min(inBoard.y, board.height - 40 * tileMenu.entries.length));
            tileMenu.open();
        }

        FontMetrics {
            id: tileMetrics
            font: tileMenu.font
        }

        // Laid out again as it opens: the entries' heights follow their
        // words and the window's width, which a closed menu does not lay
        // out for.
        onAboutToShow: tileColumn.forceLayout()
        Column {
            id: tileColumn
            spacing: 2
            Repeater {
                model: tileMenu.entries
                // qmllint disable unqualified
                // An entry of the menu (to a screen reader too).
                delegate: MenuItem {
                    id: entry
                    required property var modelData
                    required property int index
                    objectName: "horizon-tile-menu-" + entry.index
                    width: tileMenu.availableWidth
                    padding: tileMenu.entryPadding
                    text: entry.modelData.title
                    // The words wrap where the window is too narrow for them
                    // on one line; the entry reads them as its name.
                    contentItem: Text {
                        Accessible.ignored: true
                        textFormat: Text.PlainText
                        text: entry.text
                        font: entry.font
                        color: entry.palette.text
                        wrapMode: Text.Wrap
                        verticalAlignment: Text.AlignVCenter
                    }
                    enabled: entry.modelData.action !== "none"
                    // A stop of Tab (an entry takes none by itself), pressed
                    // by Space or Return.
                    focusPolicy: Qt.StrongFocus
                    Keys.onReturnPressed: entry.clicked()
                    Keys.onEnterPressed: entry.clicked()
                    onClicked: {
                        tileMenu.close();
                        board.view.menuChosen(tileMenu.thingId, entry.index);
                    }
                }
                // qmllint enable unqualified
            }
        }
    }

    // While the tile's menu is open only it is read, in the whole window.
    ClassicAccessibleCover {
        alone: tileMenu
        covered: tileMenu.visible
    }
}
