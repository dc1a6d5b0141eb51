import QtQuick
import QtQuick.Window
import QEL.ChatUI

// The root view of the application window: the content area while the scene
// shows content, the attachment chooser over it, the privacy cover while it
// is not active, and the sign-out confirmation. Everything it decides lives in its ClassicClientViewModel;
// this file only draws and forwards input.
Item {
    id: root

    required property ClassicClientModel client
    required property ChatSettings settings
    // The stored look and the theme clock; the view makes the application's
    // own when none are given.
    property ClassicAppearance appearance: null
    property ClassicThemeClock clock: null

    readonly property ClassicClientViewModel view: view
    readonly property classicPalette colors: view.colors

    ClassicClientViewModel {
        id: view
        client: root.client
        appearance: root.appearance
        clock: root.clock
        windowActive: root.Window.active
        windowVisibility: root.Window.visibility
    }

    Rectangle {
        anchors.fill: parent
        color: root.colors.page
    }

    ClassicClientContent {
        objectName: "chats-content"
        anchors.fill: parent
        visible: root.view.showsContent
        enabled: !root.view.covered
        Accessible.ignored: root.view.covered || root.view.attachmentMenuPeer !== ""
        view: root.view
        settings: root.settings
        colors: root.colors
    }

    // The attachment chooser over everything for the conversation that
    // asked for it (its backdrop takes every touch); never under the privacy
    // cover.
    Loader {
        anchors.fill: parent
        active: root.view.showsChooser
        // qmllint disable unqualified
        sourceComponent: ChatAttachmentChooserPanel {
            night: root.view.dark
            colors: root.colors
            onChosen: choice => root.view.chooseAttachment(choice)
            onCancelled: root.view.cancelAttachments()
        }
        // qmllint enable unqualified
    }

    // The delete controls' alerts, for the open chat and for chats left behind.
    ClassicDeleteAlertDialog {
        deletion: root.view.deletion
    }

    Rectangle {
        objectName: "chats-privacy-cover"
        anchors.fill: parent
        visible: root.view.covered
        color: Qt.rgba(0.07, 0.14, 0.23, 1)

        // Touches do not reach the content beneath.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
            onWheel: (wheel) => { wheel.accepted = true; }
        }

        Text {
            objectName: "chats-privacy-cover-text"
            anchors.centerIn: parent
            text: "QEL"
            color: "white"
            font.pixelSize: 34
            font.bold: true
        }
    }
}
