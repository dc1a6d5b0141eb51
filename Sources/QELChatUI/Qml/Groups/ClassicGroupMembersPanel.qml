import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QEL.ChatUI

// The members panel of the open group: the rights text, one row per member
// with the leaders' buttons, the rename and invite rows for leaders, and
// the way out.
//
// Object names: "group-rights", "group-member-<login>" with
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

    required property ClassicGroupsView groups
    property classicPalette colors: ClassicTheme.day

    // A button on the panel: the panel's tint would swallow the page
    // buttons' fill, so it is outlined in a grey that stands out at 3:1 from
    // the panel in both looks, as the buttons on the page's cards are.
    component PanelButton: Button {
        id: panelButton
        property classicPalette colors: ClassicTheme.day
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

    // A member's button in the footnote size, its label wrapping when the
    // panel is narrower than it.
    component MemberButton: PanelButton {
        id: memberButton
        font.pixelSize: 13 * ClassicTextScale.scale
        contentItem: Text {
            textFormat: Text.PlainText
            text: memberButton.text
            font: memberButton.font
            color: memberButton.palette.buttonText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            // The button says its label.
            Accessible.ignored: true
        }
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

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    Text {
                        objectName: "group-member-login"
                        text: member.modelData.handle
                        textFormat: Text.PlainText
                        font.pixelSize: 15 * ClassicTextScale.scale
                        color: panel.colors.legibleOn(member.modelData.colour, panel.color)
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Text {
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
        RowLayout {
            Layout.fillWidth: true
            visible: panel.groups.leader
            spacing: 10
            TextField {
                id: inviteField
                objectName: "group-invite-login"
                Layout.fillWidth: true
                Layout.minimumWidth: 80
                implicitWidth: 120
                placeholderText: panel.groups.label("login")
                Accessible.name: placeholderText
                inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                text: panel.groups.inviteLogin
                onTextEdited: panel.groups.inviteLogin = inviteField.text
                ChatSwipeRegion.excluding: true
            }
            PanelButton {
                colors: panel.colors
                objectName: "group-invite"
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
            text: panel.groups.leaveLabel
            enabled: panel.groups.membersEnabled
            focusPolicy: Qt.TabFocus
            palette.buttonText: panel.colors.danger
            onClicked: panel.groups.confirmLeave = true
            ChatSwipeRegion.excluding: true
        }
    }
}
