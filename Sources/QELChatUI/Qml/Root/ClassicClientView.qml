import QtQuick
import QtQuick.Controls
import QtQuick.Window
import QEL.ChatUI

// The root view of the application window: the content area while the scene
// shows content, the attachment chooser over it, the privacy cover while it
// is not active, and the sign-out confirmation. Everything it decides lives in its ClassicClientViewModel;
// this file only draws and forwards input.
Control {
    id: root

    // The stock controls' texts (buttons, fields, switches, labels) are
    // body text at the user's text size; each control below inherits it.
    font.pixelSize: 17 * ClassicTextScale.scale
    // Only a frame: a screen reader finds what it holds, not itself.
    Accessible.ignored: true

    required property ClassicClientModel client
    required property ChatSettings settings
    // The stored look and the theme clock; the view makes the application's
    // own when none are given.
    property ClassicAppearance appearance: null
    property ClassicThemeClock clock: null

    readonly property ClassicClientViewModel view: view
    readonly property classicPalette colors: view.colors

    // Every item of the window reads the user's text size from here.
    ClassicTextScale.source: view.textSize

    // The stock controls (buttons, flat ones included, fields, menus,
    // switches) draw with the look's own colours, which every item and
    // popup below inherits: a flat button's text is the ink on the page.
    palette.window: colors.page
    palette.windowText: colors.ink
    palette.base: colors.surface
    palette.alternateBase: colors.fill
    palette.text: colors.ink
    palette.placeholderText: colors.muted
    palette.button: colors.fill
    palette.buttonText: colors.ink
    palette.brightText: "#FFFFFF"
    palette.highlight: colors.accent
    palette.highlightedText: colors.page
    palette.link: colors.accent
    palette.toolTipBase: colors.surface
    palette.toolTipText: colors.ink
    palette.light: colors.surface
    palette.midlight: colors.fill
    // A text field's frame, which alone marks it out on the page.
    palette.mid: colors.outline
    palette.dark: colors.tone(0x005E78, 0x315770)
    palette.shadow: colors.tone(0x152439, 0x000000)
    palette.disabled.windowText: colors.muted
    palette.disabled.buttonText: colors.muted
    palette.disabled.text: colors.muted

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

    // The call layer: the return strip above the content, and the call face
    // over both while it shows.
    ClassicCallLayer {
        id: callLayer
        objectName: "chats-call-layer"
        anchors.fill: parent
        visible: root.view.showsContent
        enabled: !root.view.covered
        showsFace: root.view.showsCallFace && root.view.callFace !== null

        entry: ClassicCallReturnStrip {
            objectName: "chat-return-to-call"
            visible: root.view.showsReturnStrip
            width: parent ? parent.width : 0
            text: root.view.returnStripText
            iconName: root.view.returnStripIcon
            onClicked: root.view.returnToCall()

            // While a sheet lies over the call's chat, a press on the strip
            // reaches nothing, as one on the page's header: the sheet leaves
            // only through its own buttons.
            MouseArea {
                objectName: "chat-return-shield"
                anchors.fill: parent
                visible: content.openSheet !== null
                acceptedButtons: Qt.AllButtons
                onWheel: wheel => wheel.accepted = true
            }
        }

        ClassicClientContent {
            id: content
            objectName: "chats-content"
            anchors.fill: parent
            view: root.view
            settings: root.settings
            colors: root.colors
        }

        // The loader makes the face inside itself; its names resolve
        // through this file's context.
        // qmllint disable unqualified
        face: Component {
            ClassicCallFaceView {
                face: root.view.callFace
                colors: root.colors
            }
        }
        // qmllint enable unqualified
    }

    // Hidden from accessibility under the privacy cover, under the chooser
    // and under the sign-out question (the strip back to a call included),
    // but not while the call face shows: the question and the chooser step
    // aside for it, and the face is what there is to read.
    ClassicAccessibleCover {
        target: callLayer
        covered: root.view.covered || ((root.view.showsChooser || root.view.confirmExit) && !callLayer.showsFace)
    }

    // The attachment chooser over everything for the conversation that
    // asked for it (its backdrop takes every touch); never under the privacy
    // cover, nor over the call face.
    Loader {
        id: chooser
        anchors.fill: parent
        active: root.view.showsChooser
        // The chooser takes the keyboard while it is open (a loader is a
        // focus scope of its own) and gives it back to where it was, unless
        // what it opened (a sheet) has taken it meanwhile.
        focus: active
        property Item before: null
        onLoaded: {
            chooser.before = root.Window.activeFocusItem;
            chooser.forceActiveFocus();
        }
        onActiveChanged: {
            const at = root.Window.activeFocusItem;
            if (!chooser.active && chooser.before !== null && (at === null || at === chooser))
                chooser.before.forceActiveFocus();
            if (!chooser.active) chooser.before = null;
        }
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
        colors: root.colors
    }

    // Return presses the focused button, on every screen and in every popup.
    ClassicReturnPress {
        window: root.Window.window
    }

    // Where the keyboard is, on every screen and in every popup.
    ClassicFocusRing {
        target: root.Window.activeFocusItem
        ink: root.colors.ink
        halo: root.colors.page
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
            font.pixelSize: 34 * ClassicTextScale.scale
            font.bold: true
        }
    }
}
