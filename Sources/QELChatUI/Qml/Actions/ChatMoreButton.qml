import QtQuick
import QtQuick.Controls
import QEL.ChatUI

// The "Ещё" button of an open chat's header and its menu: the contact
// item, the chat's delete-consent switch with its explanations, and last
// the chat's voice-note series switch. Everything it shows comes from the
// shared delete switch through the menu model and from the voice-note
// player's listening settings.
Item {
    id: more

    required property ClassicDeleteSwitch deletion
    required property string peer
    required property bool hasMailbox
    required property bool reconnecting
    property bool night: false
    // The voice-note player's listening settings (none: no series switch).
    property ClassicNoteSettings notes: null
    // Whether its items carry their object names (a header that is not a
    // conversation's keeps an unnamed, hidden copy).
    property bool named: true

    function openMenu() { menu.open() }

    implicitWidth: 44
    implicitHeight: 44

    // A menu entry (to a screen reader too) whose words wrap onto more lines
    // where the menu is too narrow for them at a large text size, instead of
    // being cut.
    component Entry: MenuItem {
        id: entry
        contentItem: Text {
            text: entry.text
            font: entry.font
            color: entry.palette.text
            wrapMode: Text.Wrap
            verticalAlignment: Text.AlignVCenter
        }
    }

    ClassicDeleteSwitchMenu {
        id: model
        deletion: more.deletion
        peer: more.peer
        enabled: more.hasMailbox
        reconnecting: more.reconnecting
    }

    ClassicNoteSeriesToggle {
        id: series
        settings: more.notes
        peer: more.peer
    }

    // A button: pressed by a tap, Space or Return, or an assistive
    // technology's press, and reached by Tab.
    AbstractButton {
        id: button
        objectName: more.named ? "chat-more" : ""
        anchors.fill: parent
        opacity: model.opacity
        enabled: model.menuEnabled
        Accessible.role: Accessible.Button
        Accessible.name: model.moreText
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        onClicked: more.openMenu()

        background: Rectangle {
            radius: 10
            color: more.night ? "#22334A" : "#E3EBF2"
            border.width: button.visualFocus ? 2 : 0
            border.color: more.night ? "#E9EEF7" : "#152439"
        }
        contentItem: Text {
            text: "\u22EF"
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            color: more.night ? "#E9EEF7" : "#152439"
            font.pixelSize: 20
            font.weight: Font.DemiBold
            Accessible.ignored: true
        }
    }

    // While the menu is open only it is read, in the whole window.
    ClassicAccessibleCover {
        alone: menu
        covered: menu.visible
    }

    Popup {
        id: menu
        objectName: more.named ? "chat-more-menu" : ""
        // Read by the name of the button that opens it.
        ClassicModalName.text: model.moreText
        // Body text at the user's text size for the stock controls inside
        // (a popup takes no font from the items it is declared in).
        font.pixelSize: 17 * ClassicTextScale.scale
        // The keyboard is the menu's while it is open, and a press outside
        // it only closes it: nothing under it takes that press.
        focus: true
        modal: true
        dim: false
        y: more.height + 4
        x: more.width - width
        width: 300
        padding: 10

        Column {
            width: parent.width
            spacing: 8
            // The menu is named as the button that opens it.
            Accessible.role: Accessible.PopupMenu
            Accessible.name: model.moreText

            Entry {
                objectName: more.named ? "chat-more-added" : ""
                visible: model.contactItem === ClassicDeleteSwitchMenu.ContactAdded
                width: parent.width
                enabled: false
                text: model.addedText + "  \u2713"
            }

            Entry {
                objectName: more.named ? "chat-more-add" : ""
                // A stop of Tab (an entry takes none by itself), pressed by
                // Space or Return.
                focusPolicy: Qt.StrongFocus
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                visible: model.contactItem === ClassicDeleteSwitchMenu.ContactAdd
                width: parent.width
                enabled: model.addEnabled
                text: model.addText
                onClicked: {
                    menu.close()
                    model.addContact()
                }
            }

            Entry {
                objectName: more.named ? "chat-delete-forbid" : ""
                // A stop of Tab (an entry takes none by itself), pressed by
                // Space or Return.
                focusPolicy: Qt.StrongFocus
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                visible: model.consentItem === ClassicDeleteSwitchMenu.ConsentForbid
                width: parent.width
                text: model.forbidText
                onClicked: {
                    menu.close()
                    model.turn(false)
                }
            }

            Label {
                objectName: more.named ? "chat-delete-label" : ""
                textFormat: Text.PlainText
                visible: model.consentItem === ClassicDeleteSwitchMenu.ConsentLabel
                width: parent.width
                wrapMode: Text.Wrap
                text: model.consentText
            }

            ClassicSwitch {
                id: toggle
                colors: ClassicTheme.palette(more.night)
                objectName: more.named ? "chat-delete-toggle" : ""
                visible: model.consentItem === ClassicDeleteSwitchMenu.ConsentToggle
                width: parent.width
                text: model.consentText
                checked: model.mine
                contentItem: Text {
                    textFormat: Text.PlainText
                    leftPadding: toggle.indicator.width + toggle.spacing
                    text: toggle.text
                    font: toggle.font
                    color: toggle.colors.ink
                    wrapMode: Text.Wrap
                    verticalAlignment: Text.AlignVCenter
                }
                onToggled: {
                    const on = checked
                    checked = Qt.binding(() => model.mine)
                    model.turn(on)
                }
            }

            Label {
                objectName: more.named ? "chat-delete-refusal" : ""
                textFormat: Text.PlainText
                visible: text !== ""
                width: parent.width
                wrapMode: Text.Wrap
                font.pixelSize: 13 * ClassicTextScale.scale
                text: model.refusalLine
            }

            Label {
                objectName: more.named ? "chat-delete-status" : ""
                textFormat: Text.PlainText
                visible: text !== ""
                width: parent.width
                wrapMode: Text.Wrap
                font.pixelSize: 13 * ClassicTextScale.scale
                text: model.statusLine
            }

            Label {
                objectName: more.named ? "chat-delete-mutual" : ""
                textFormat: Text.PlainText
                visible: text !== ""
                width: parent.width
                wrapMode: Text.Wrap
                font.pixelSize: 13 * ClassicTextScale.scale
                text: model.mutualHint
            }

            ClassicSwitch {
                id: seriesSwitch
                colors: ClassicTheme.palette(more.night)
                objectName: more.named ? "chat-note-series" : ""
                visible: more.notes !== null
                width: parent.width
                text: series.label
                checked: series.checked
                Accessible.name: series.label
                onToggled: {
                    const on = checked
                    checked = Qt.binding(() => series.checked)
                    series.checked = on
                }
            }
        }
    }
}
