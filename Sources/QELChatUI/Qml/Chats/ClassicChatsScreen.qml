import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QEL.ChatUI

// The chat list of the home page: the search field with its two tools, then
// the card of the developer row and the chat rows, or a panel when nothing
// is to be shown. Everything it shows comes from its ClassicChatsList; it
// only draws and forwards input.
//
// Object names: "chats-search" (field), "chats-search-clear",
// "chats-settings", "chats-new", "chats-list" (the card's list),
// "chats-developer" (+ "-name", "-check", "-key-line", "-preview",
// "-badge"), "chats-row-<login>" (+ children "chats-row-name", "-time",
// "-status", "-status-icon", "-preview", "-badge", "-pin", "-menu",
// "-pin-action"), "chats-empty" and "chats-no-matches" (+ "-title",
// "-button").
Item {
    id: screen

    required property ClassicChatsList list
    required property classicPalette colors
    // An accessibility text size: the tools on a row of their own under the
    // search field, and the rows' larger layout.
    property bool accessibilitySize: false

    readonly property color surfaceColor: colors.tone(0xFFFFFF, 0x142032)
    readonly property color borderColor: colors.tone(0xB6C6D5, 0x293A51)
    readonly property color secondaryColor: colors.tone(0x43566B, 0xCAD7E7)

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        anchors.topMargin: 4
        spacing: 10

        // The search field and the tools on one row; at an accessibility
        // text size the tools 10 apart under the field, at the right.
        GridLayout {
            objectName: "chats-header"
            Layout.fillWidth: true
            Layout.maximumWidth: 820
            Layout.alignment: Qt.AlignHCenter
            columns: screen.accessibilitySize ? 1 : 2
            columnSpacing: 6
            rowSpacing: 10

            Rectangle {
                objectName: "chats-search-field"
                Layout.fillWidth: true
                // At least 44, and as tall as the row at a larger text size.
                implicitHeight: Math.max(44, searchRow.implicitHeight)
                radius: 10
                color: screen.surfaceColor
                border.width: 1
                border.color: screen.borderColor

                RowLayout {
                    id: searchRow
                    anchors.fill: parent
                    anchors.leftMargin: 10
                    anchors.rightMargin: 5
                    spacing: 6

                    ClassicChatIcon {
                        objectName: "chats-search-icon"
                        name: "magnifyingglass"
                        // A symbol beside the field's text, at its size.
                        side: 17 * ClassicTextScale.scale
                        color: screen.secondaryColor
                        Accessible.ignored: true
                    }

                    TextField {
                        id: search
                        objectName: "chats-search"
                        Layout.fillWidth: true
                        placeholderText: "Поиск по чатам"
                        placeholderTextColor: screen.secondaryColor
                        Accessible.name: "Поиск по чатам"
                        inputMethodHints: Qt.ImhNoPredictiveText
                        color: screen.colors.tone(0x152439, 0xE9EEF7)
                        background: null
                        text: screen.list.query
                        onTextEdited: screen.list.query = search.text
                        onActiveFocusChanged: screen.list.searchFocused = search.activeFocus
                    }

                    AbstractButton {
                        id: clear
                        objectName: "chats-search-clear"
                        visible: screen.list.showsClear
                        // A symbol beside the field's text, at its size.
                        readonly property real symbolSide: 17 * ClassicTextScale.scale
                        // 44 square, or as large as its symbol.
                        implicitWidth: Math.max(44, symbolSide)
                        implicitHeight: Math.max(44, symbolSide)
                        focusPolicy: Qt.TabFocus
                        Accessible.name: "Очистить поиск"
                        onClicked: screen.list.clearQuery()
                        contentItem: Item {
                            ClassicChatIcon {
                                objectName: "chats-search-clear-icon"
                                anchors.centerIn: parent
                                name: "xmark.circle.fill"
                                side: clear.symbolSide
                                color: screen.secondaryColor
                            }
                        }
                    }
                }
            }

            RowLayout {
                objectName: "chats-tools"
                Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
                spacing: 6

                ClassicTool {
                    objectName: "chats-settings"
                    name: "Настройки"
                    icon.name: "gearshape"
                    colors: screen.colors
                    onClicked: screen.list.settings()
                }

                ClassicTool {
                    objectName: "chats-new"
                    name: "Написать по логину"
                    icon.name: "plus"
                    filled: true
                    colors: screen.colors
                    enabled: screen.list.newChatEnabled
                    onClicked: screen.list.startNewChat()
                }
            }
        }

        // The panel in place of the list; made only while it shows, like
        // the one under the card, so that one panel carries its name. It
        // scrolls where the screen cannot hold it at a large text size.
        Flickable {
            id: panelScroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: !screen.list.showsList
            contentWidth: width
            contentHeight: panelLoader.height
            interactive: contentHeight > height
            boundsBehavior: Flickable.StopAtBounds
            clip: true

            Loader {
                id: panelLoader
                width: Math.min(panelScroll.width, 820)
                x: (panelScroll.width - width) / 2
                active: !screen.list.showsList
                visible: active
                // qmllint disable unqualified
                sourceComponent: Component {
                    ClassicChatsPanel {
                        list: screen.list
                        colors: screen.colors
                        noChats: screen.list.panel === "chats-empty"
                    }
                }
                // qmllint enable unqualified
            }
        }

        ListView {
            id: rows
            objectName: "chats-list"
            // Tab from the header's tools enters at the developer row or
            // the first chat, Backtab from the tools after the list at the
            // last chat, whichever rows the list has made; the rows move
            // the keyboard between them themselves.
            ClassicListTabs {
                list: rows
                handlesRows: false
            }
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.maximumWidth: 820
            Layout.alignment: Qt.AlignHCenter
            visible: screen.list.showsList
            clip: true
            model: screen.list
            ScrollBar.vertical: ScrollBar {}

            // The header, rows and footer are made inside the list; the
            // names resolve through this file's context all the same.
            // qmllint disable unqualified
            header: ClassicDeveloperRow {
                id: lead
                width: rows.width
                visible: screen.list.showsLead
                height: lead.visible ? lead.implicitHeight : 0
                list: screen.list
                colors: screen.colors
                accessibilitySize: screen.accessibilitySize
                separated: rows.count > 0
                onClicked: screen.list.openDeveloper()
                // Tab goes on to the first row, made if need be (the list
                // makes its rows in any order).
                Keys.onTabPressed: event => {
                    if (rows.count === 0) {
                        event.accepted = false;
                        return;
                    }
                    rows.positionViewAtIndex(0, ListView.Contain);
                    const first = rows.itemAtIndex(0);
                    if (first === null) event.accepted = false;
                    else first.forceActiveFocus(Qt.TabFocusReason);
                }
            }

            delegate: ClassicChatRow {
                id: chatRow
                colors: screen.colors
                accessibilitySize: screen.accessibilitySize
                first: chatRow.index === 0 && !screen.list.showsLead
                onClicked: screen.list.openRow(chatRow.index)
                onPinChosen: screen.list.pinRow(chatRow.index)
            }

            // Under the card: an account without chats of its own sees the
            // developer row and under it the no-chats panel.
            footer: Item {
                width: rows.width
                height: underCard.active ? underCard.height + 10 : 0

                Loader {
                    id: underCard
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    active: screen.list.panelUnderCard
                    sourceComponent: Component {
                        ClassicChatsPanel {
                            list: screen.list
                            colors: screen.colors
                            noChats: true
                        }
                    }
                }
            }
            // qmllint enable unqualified
        }

    }

    // Leaving the front takes the keyboard away.
    Connections {
        target: screen.list
        function onChanged() {
            if (!screen.list.searchFocused && search.activeFocus)
                search.focus = false
        }
    }
}
