import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QEL.ChatUI

// The members panel of the open group: the rights text, one row per member
// with the leaders' buttons, the rename and invite rows for leaders, and
// the way out.
//
// Object names: "group-members-panel" (this item), "group-rights",
// "group-member-<login>" with
// "group-member-login", "group-member-role", "group-member-set-role",
// "group-member-remove"; "group-rename", "group-rename-form" with
// "group-rename-hint", "group-rename-field", "group-rename-save",
// "group-rename-cancel";
// "group-invite-login", "group-invite"; "group-leave".
//
// The rows' texts and the footnote-sized buttons are drawn at the user's
// text size.
Rectangle {
    id: panel
    objectName: "group-members-panel"

    required property ClassicGroupsView groups
    property classicPalette colors: ClassicTheme.day

    // A button on the panel: the panel's tint would swallow the page
    // buttons' fill, so it is outlined in a grey that stands out at 3:1 from
    // the panel in both looks, as the buttons on the page's cards are. Its
    // label wraps where the panel is narrower than it (at a large text
    // size), the button growing in height.
    component PanelButton: Button {
        id: panelButton
        property classicPalette colors: ClassicTheme.day
        contentItem: Text {
            textFormat: Text.PlainText
            text: panelButton.text
            font: panelButton.font
            color: panelButton.palette.buttonText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            // The button says its label.
            Accessible.ignored: true
        }
        background: Rectangle {
            implicitWidth: 100
            implicitHeight: 40
            radius: 8
            color: panelButton.down ? panelButton.colors.pressed : "transparent"
            border.width: 1
            border.color: panelButton.colors.tone(0x687C92, 0x6A7F9B)
            opacity: panelButton.enabled ? 1 : 0.5
        }
    }

    // A member's button, in the footnote size.
    component MemberButton: PanelButton {
        font.pixelSize: 13 * ClassicTextScale.scale
    }

    implicitHeight: panelColumn.implicitHeight + 24
    radius: 12
    color: Qt.tint(panel.colors.page, Qt.rgba(panel.colors.muted.r, panel.colors.muted.g, panel.colors.muted.b, 0.1))

    ColumnLayout {
        id: panelColumn
        x: 12
        y: 12
        width: parent.width - 24
        spacing: 8

        Text {
            objectName: "group-rights"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: panel.groups.label("rights")
            wrapMode: Text.Wrap
            font.pixelSize: 13 * ClassicTextScale.scale
            color: panel.colors.muted
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Repeater {
            model: ClassicKeyedList { rows: panel.groups.members; key: "login" }
            // qmllint disable unqualified

            ColumnLayout {
                id: member
                required property var modelData
                objectName: "group-member-" + member.modelData.login
                Layout.fillWidth: true
                spacing: 4

                // The login and the role line side by side while both fit
                // the panel on one line; else (a long login, a large text
                // size) the role under the login, and a login wider than the
                // panel broken onto more lines inside it.
                GridLayout {
                    id: memberLine
                    Layout.fillWidth: true
                    readonly property bool oneLine: loginText.implicitWidth + memberLine.columnSpacing
                                                    + roleText.implicitWidth <= panelColumn.width
                    columns: memberLine.oneLine ? 2 : 1
                    columnSpacing: 8
                    rowSpacing: 2
                    Text {
                        id: loginText
                        objectName: "group-member-login"
                        Layout.fillWidth: !memberLine.oneLine
                        text: member.modelData.handle
                        textFormat: Text.PlainText
                        // A login is one word: it breaks where it must.
                        wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                        font.pixelSize: 15 * ClassicTextScale.scale
                        color: panel.colors.legibleOn(member.modelData.colour, panel.color)
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Text {
                        id: roleText
                        objectName: "group-member-role"
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        text: member.modelData.roleLine
                        wrapMode: Text.Wrap
                        font.pixelSize: 13 * ClassicTextScale.scale
                        color: panel.colors.muted
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
                // At large text sizes the buttons go under each other and
                // their labels wrap, inside the panel.
                Flow {
                    id: buttons
                    Layout.fillWidth: true
                    visible: member.modelData.offersRole || member.modelData.offersRemove
                    spacing: 8
                    MemberButton {
                        colors: panel.colors
                        objectName: "group-member-set-role"
                        width: Math.min(implicitWidth, buttons.width)
                        visible: member.modelData.offersRole
                        text: member.modelData.roleLabel
                        enabled: panel.groups.membersEnabled
                        focusPolicy: Qt.TabFocus
                        onClicked: panel.groups.setRole(member.modelData.login, member.modelData.makeAdmin)
                        ChatSwipeRegion.excluding: true
                    }
                    MemberButton {
                        colors: panel.colors
                        objectName: "group-member-remove"
                        width: Math.min(implicitWidth, buttons.width)
                        visible: member.modelData.offersRemove
                        text: panel.groups.label("remove")
                        enabled: panel.groups.membersEnabled
                        focusPolicy: Qt.TabFocus
                        palette.buttonText: panel.colors.danger
                        onClicked: panel.groups.remove(member.modelData.login)
                        ChatSwipeRegion.excluding: true
                    }
                }
            }
            // qmllint enable unqualified
        }

        PanelButton {
            colors: panel.colors
            objectName: "group-rename"
            // No wider than the panel: its label wraps there.
            Layout.maximumWidth: panelColumn.width
            visible: panel.groups.leader && !panel.groups.renaming
            text: panel.groups.label("rename")
            enabled: panel.groups.membersEnabled
            focusPolicy: Qt.TabFocus
            onClicked: panel.groups.startRename()
            ChatSwipeRegion.excluding: true
        }
        ColumnLayout {
            objectName: "group-rename-form"
            Layout.fillWidth: true
            visible: panel.groups.leader && panel.groups.renaming
            spacing: 6
            Text {
                objectName: "group-rename-hint"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: panel.groups.label("renameHint")
                wrapMode: Text.Wrap
                font.pixelSize: 13 * ClassicTextScale.scale
                color: panel.colors.muted
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            TextField {
                id: nameField
                objectName: "group-rename-field"
                Layout.fillWidth: true
                placeholderText: panel.groups.label("newName")
                Accessible.name: placeholderText
                text: panel.groups.newName
                onTextEdited: panel.groups.newName = nameField.text
                ChatSwipeRegion.excluding: true
            }
            RowLayout {
                spacing: 16
                PanelButton {
                    colors: panel.colors
                    objectName: "group-rename-save"
                    text: panel.groups.label("save")
                    enabled: panel.groups.membersEnabled
                    focusPolicy: Qt.TabFocus
                    onClicked: panel.groups.rename()
                    ChatSwipeRegion.excluding: true
                }
                PanelButton {
                    colors: panel.colors
                    objectName: "group-rename-cancel"
                    text: panel.groups.label("cancel")
                    focusPolicy: Qt.TabFocus
                    onClicked: panel.groups.cancelRename()
                    ChatSwipeRegion.excluding: true
                }
            }
        }
        // The login field and the invite button side by side, while the
        // button's label fits beside a field that shows its whole hint;
        // else (at a large text size) the button under the field, each as
        // wide as the panel.
        GridLayout {
            id: inviteRow
            Layout.fillWidth: true
            visible: panel.groups.leader
            readonly property bool fits: inviteField.hintWidth + columnSpacing + inviteButton.implicitWidth
                                         <= panelColumn.width
            columns: inviteRow.fits ? 2 : 1
            columnSpacing: 10
            rowSpacing: 8
            TextField {
                id: inviteField
                objectName: "group-invite-login"
                // The field is never narrower than its hint.
                readonly property real hintWidth: Math.max(80, Math.ceil(hintMetrics.advanceWidth) + leftPadding
                                                               + rightPadding + 2)
                Layout.fillWidth: true
                Layout.minimumWidth: inviteField.hintWidth
                implicitWidth: 120
                placeholderText: panel.groups.label("login")
                Accessible.name: placeholderText
                inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                text: panel.groups.inviteLogin
                onTextEdited: panel.groups.inviteLogin = inviteField.text
                ChatSwipeRegion.excluding: true
                TextMetrics {
                    id: hintMetrics
                    font: inviteField.font
                    text: inviteField.placeholderText
                }
            }
            PanelButton {
                id: inviteButton
                colors: panel.colors
                objectName: "group-invite"
                Layout.fillWidth: !inviteRow.fits
                text: panel.groups.label("invite")
                enabled: panel.groups.inviteEnabled
                focusPolicy: Qt.TabFocus
                onClicked: panel.groups.invite()
                ChatSwipeRegion.excluding: true
            }
        }

        PanelButton {
            colors: panel.colors
            objectName: "group-leave"
            Layout.maximumWidth: panelColumn.width
            text: panel.groups.leaveLabel
            enabled: panel.groups.membersEnabled
            focusPolicy: Qt.TabFocus
            palette.buttonText: panel.colors.danger
            onClicked: panel.groups.confirmLeave = true
            ChatSwipeRegion.excluding: true
        }
    }
}
