import QtQuick
import QtQuick.Controls
import QEL.ChatUI

// The chooser laid over the whole client view: a dimmed backdrop and the
// panel with its title, the five sources and "ОТМЕНА". It reports one
// choice or a cancel and never closes itself.
Item {
    id: panelRoot

    required property bool night
    property classicPalette colors: ClassicTheme.palette(night)
    // The user's text size against the default one: the window's.
    property real textScale: ClassicTextScale.scale
    readonly property real rowHeight: rules.scaledRow(textScale, 1)
    readonly property size panelSize: rules.panelFrame(width, height, rowHeight)

    signal chosen(int choice)
    signal cancelled()

    objectName: "attachment-chooser"
    anchors.fill: parent
    focus: true
    Keys.onEscapePressed: rules.cancel()
    // Tab and Backtab go round the panel's own controls, never out to the
    // screen under it.
    Keys.onTabPressed: panelRoot.step(true)
    Keys.onBacktabPressed: panelRoot.step(false)

    function inside(item: Item): bool {
        for (let at = item; at !== null; at = at.parent) {
            if (at === panelRoot) return true;
        }
        return false;
    }
    function step(forward: bool) {
        const from = panelRoot.Window.activeFocusItem ?? panelRoot;
        let next = from.nextItemInFocusChain(forward);
        if (next === null || next === panelRoot || !panelRoot.inside(next)) {
            // Round to the panel's first control, or its last one.
            const own = [];
            for (let at = panelRoot.nextItemInFocusChain(true); at !== null && at !== panelRoot
                 && panelRoot.inside(at) && own.indexOf(at) < 0 && own.length < 64; at = at.nextItemInFocusChain(true)) {
                own.push(at);
            }
            next = own.length === 0 ? null : forward ? own[0] : own[own.length - 1];
        }
        if (next !== null) next.forceActiveFocus(Qt.TabFocusReason);
    }

    ChatAttachmentChooser {
        id: rules
        onChosen: choice => panelRoot.chosen(choice)
        onCancelled: panelRoot.cancelled()
    }

    Rectangle {
        objectName: "attachment-chooser-backdrop"
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.55)
        Accessible.ignored: true
        MouseArea {
            anchors.fill: parent
            onClicked: rules.cancel()
        }
    }

    Rectangle {
        id: panel
        objectName: "attachment-chooser-panel"
        anchors.centerIn: parent
        width: panelRoot.panelSize.width
        height: panelRoot.panelSize.height
        radius: 12
        color: panelRoot.colors.tone(0xFFFFFF, 0x142032)
        border.color: panelRoot.colors.tone(0xB6C6D5, 0x293A51)
        border.width: 1
        clip: true
        Accessible.role: Accessible.Dialog
        Accessible.name: rules.title

        // Taps on the panel stay on the panel.
        MouseArea { anchors.fill: parent }

        // A plain text: a label would give itself the text role over
        // the heading one.
        Text {
            id: title
            objectName: "attachment-chooser-title"
            parent: stack.titleScrolls ? titleInside : titleAbove
            textFormat: Text.PlainText
            width: stack.width
            // Its lines break inside the panel at a large text size.
            wrapMode: Text.Wrap
            leftPadding: 24
            rightPadding: 24
            topPadding: 20
            bottomPadding: 10
            text: rules.title
            font.pixelSize: 20 * panelRoot.textScale
            font.weight: Font.DemiBold
            color: panelRoot.colors.tone(0x152439, 0xE9EEF7)
            Accessible.role: Accessible.Heading
            Accessible.name: rules.title
        }

        Column {
            id: stack
            anchors.fill: parent

            // The title stands above the sources. Only where it and
            // "ОТМЕНА" would leave no room for one source (a very large text
            // size on a short screen) does it scroll with them, so that
            // "ОТМЕНА" keeps its place at the bottom, whole.
            readonly property bool titleScrolls: title.height + bottomRow.height + panelRoot.rowHeight > panel.height
            Item {
                id: titleAbove
                width: parent.width
                height: stack.titleScrolls ? 0 : title.height
            }

            ScrollView {
                id: scroller
                objectName: "attachment-chooser-sources"
                width: parent.width
                height: Math.max(0, parent.height - titleAbove.height - bottomRow.height)
                ScrollBar.vertical.policy: ScrollBar.AlwaysOn

                Column {
                    width: scroller.availableWidth

                    Item {
                        id: titleInside
                        width: parent.width
                        height: stack.titleScrolls ? title.height : 0
                    }

                    // The repeater makes its rows inside itself; the names
                    // resolve through this file's context all the same.
                    // qmllint disable unqualified
                    Repeater {
                        id: rows
                        model: rules.rows
                        // A source is a button (to a screen reader too; a
                        // delegate would say "list item").
                        delegate: AbstractButton {
                            id: choiceRow
                            required property int index
                            required property string modelData
                            objectName: "attachment-choice-" + index
                            // Each source is a stop of Tab; Backtab from the
                            // first goes round to "ОТМЕНА".
                            focusPolicy: Qt.StrongFocus
                            KeyNavigation.backtab: choiceRow.index === 0 ? cancelButton : null
                            width: parent.width
                            implicitHeight: Math.max(panelRoot.rowHeight, contentItem.implicitHeight + 16)
                            leftPadding: 24
                            rightPadding: 24
                            topPadding: 8
                            bottomPadding: 8
                            text: modelData
                            background: Rectangle { color: "transparent" }
                            contentItem: Label {
                                textFormat: Text.PlainText
                                text: choiceRow.text
                                font.pixelSize: 17 * panelRoot.textScale
                                wrapMode: Text.Wrap
                                horizontalAlignment: Text.AlignLeft
                                verticalAlignment: Text.AlignVCenter
                                color: panelRoot.colors.tone(0x005E78, 0x87E6F5)
                                // The row reads its text as its name.
                                Accessible.ignored: true
                            }
                            onClicked: rules.choose(index)
                        }
                    }
                    // qmllint enable unqualified
                }
            }

            // The row grows with "ОТМЕНА", 6 above and below it.
            Item {
                id: bottomRow
                width: parent.width
                height: cancelButton.height + 12
                Button {
                    id: cancelButton
                    objectName: "attachment-chooser-cancel"
                    anchors.right: parent.right
                    anchors.rightMargin: 20
                    anchors.verticalCenter: parent.verticalCenter
                    // At least 44 high, and as high as its label; never
                    // wider than the panel, where the word breaks instead.
                    width: Math.min(implicitWidth, bottomRow.width - 40)
                    implicitHeight: Math.max(44, implicitContentHeight + topPadding + bottomPadding)
                    flat: true
                    text: rules.cancelText
                    font.pixelSize: 15 * panelRoot.textScale
                    font.weight: Font.DemiBold
                    contentItem: Label {
                        textFormat: Text.PlainText
                        text: cancelButton.text
                        font: cancelButton.font
                        color: panelRoot.colors.tone(0x005E78, 0x87E6F5)
                        verticalAlignment: Text.AlignVCenter
                        wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                        // The button reads its text as its name.
                        Accessible.ignored: true
                    }
                    onClicked: rules.cancel()
                    // The last stop: Tab goes round to the first source.
                    KeyNavigation.tab: rows.itemAt(0)
                }
            }
        }
    }
}
