import QtQuick
import QtQuick.Controls
import QEL.ChatUI

// The attachment part of a bubble: the thumbnail of a picture, the name,
// the size, the progress, the action row, "Повторить отправку" and the
// last error; the viewer sheet and the app's own chooser to save into while
// the card asks for them. It draws the card's state and forwards taps; the bubble places it.
Column {
    id: cardRoot

    required property ChatAttachmentCard card
    required property bool night
    // The scrolling list the card lies in and the height of its visible
    // band; without one the card counts as visible.
    property Flickable viewport: null
    property real band: 0
    property classicPalette colors: ClassicTheme.palette(night)

    // Whether the card's holder moves the keyboard on from the card's
    // controls: then Tab and Backtab on any of them are the holder's, told
    // by `tabbed` with the control holding the keyboard. They are taken
    // before the control sees the key, which would move the keyboard by Qt's
    // order of the items (a list makes its rows in any order).
    property bool holderTabs: false
    signal tabbed(Item from, bool forward)
    readonly property bool holdsKeyboard: {
        for (let at = cardRoot.Window.activeFocusItem; at !== null; at = at.parent) {
            if (at === cardRoot) return true;
        }
        return false;
    }
    Shortcut {
        sequence: "Tab"
        enabled: cardRoot.holderTabs && cardRoot.holdsKeyboard
        onActivated: cardRoot.tabbed(cardRoot.Window.activeFocusItem, true)
    }
    Shortcut {
        sequence: "Shift+Tab"
        enabled: cardRoot.holderTabs && cardRoot.holdsKeyboard
        onActivated: cardRoot.tabbed(cardRoot.Window.activeFocusItem, false)
    }

    // The widest the card may grow: the room its holder gives it (a
    // bubble's inside). Its buttons keep to it: as wide as their words ask
    // within it, where their words wrap onto more lines.
    property real room: Infinity

    objectName: "attachment-card"
    spacing: 6
    width: Math.min(cardRoot.room, Math.max(210, implicitWidth))

    function measure() {
        if (!card)
            return
        if (!viewport) {
            card.setVisible(true)
            return
        }
        const top = cardRoot.mapToItem(viewport, 0, 0).y
        card.setVisible(top + height > 0 && top < band)
    }
    // The top item of the window the card lies in: everything on the screen
    // but the overlay beside it.
    function screenItem() {
        let at = cardRoot
        while (at.parent && at.parent !== cardRoot.Window.contentItem)
            at = at.parent
        return at
    }
    Component.onCompleted: { card.appeared(); measure() }
    Component.onDestruction: if (card) card.disappeared()
    onYChanged: measure()
    onHeightChanged: measure()
    onBandChanged: measure()

    // Scrolling and rows coming or going move the card within the band.
    Connections {
        target: cardRoot.viewport
        function onContentYChanged() { cardRoot.measure() }
        function onContentHeightChanged() { cardRoot.measure() }
    }

    ChatPictureView {
        id: thumb
        objectName: "attachment-card-thumb"
        // Sized by the card's picture, which keeps its place while it
        // decodes again.
        visible: cardRoot.card.showsThumb
        enabled: cardRoot.card.thumbEnabled
        image: cardRoot.card.thumb
        readonly property size picture: cardRoot.card.thumbSize
        readonly property real k: picture.width > 0 && picture.height > 0
                                  ? Math.min(210 / picture.width, 150 / picture.height) : 1
        width: Math.max(1, picture.width * k)
        height: Math.max(1, picture.height * k)
        // A button: reached by the keyboard, pressed by a tap, a key or an
        // assistive technology's press.
        activeFocusOnTab: true
        Accessible.role: Accessible.Button
        Accessible.name: "Открыть изображение"
        Accessible.focusable: true
        Accessible.onPressAction: cardRoot.card.openThumb()
        Keys.onSpacePressed: cardRoot.card.openThumb()
        Keys.onReturnPressed: cardRoot.card.openThumb()
        Keys.onEnterPressed: cardRoot.card.openThumb()
        TapHandler { onTapped: cardRoot.card.openThumb() }

        Rectangle {
            anchors.fill: parent
            visible: thumb.activeFocus
            color: "transparent"
            border.width: 2
            border.color: cardRoot.colors.accent
        }
    }

    // A voice note plays in its bubble.
    Loader {
        objectName: "attachment-card-voice"
        active: cardRoot.card.voice
        visible: active
        // qmllint disable unqualified
        sourceComponent: ClassicNoteBubbleView {
            bubble: cardRoot.card.noteBubble
            colors: cardRoot.colors
        }
        // qmllint enable unqualified
    }

    // The text of a received voice note.
    Loader {
        objectName: "attachment-card-voice-text"
        width: cardRoot.width
        active: cardRoot.card.showsTextRow
        visible: active
        // qmllint disable unqualified
        sourceComponent: VoiceTextRow {
            row: cardRoot.card.textRow
            colors: cardRoot.colors
        }
        // qmllint enable unqualified
    }

    Label {
        objectName: "attachment-card-name"
        textFormat: Text.PlainText
        visible: cardRoot.card.showsName
        width: cardRoot.width
        text: cardRoot.card.name
        maximumLineCount: 3
        wrapMode: Text.Wrap
        elide: Text.ElideRight
        // The body style, at the user's text size.
        font.pixelSize: 17 * ClassicTextScale.scale
        color: cardRoot.colors.ink
    }

    // Why a voice note cannot be played, under its name on the file face.
    Label {
        objectName: "attachment-card-voice-problem"
        textFormat: Text.PlainText
        width: cardRoot.width
        visible: cardRoot.card.voiceProblem.length > 0
        text: cardRoot.card.voiceProblem
        wrapMode: Text.Wrap
        // The caption style, at the user's text size.
        font.pixelSize: 12 * ClassicTextScale.scale
        color: cardRoot.colors.muted
    }

    Label {
        objectName: "attachment-card-size"
        textFormat: Text.PlainText
        visible: cardRoot.card.showsSize
        text: cardRoot.card.sizeText
        font.pixelSize: 12 * ClassicTextScale.scale
        color: cardRoot.colors.muted
    }

    ProgressBar {
        objectName: "attachment-card-progress"
        width: cardRoot.width
        visible: cardRoot.card.showsBar
        from: 0
        to: 1
        value: cardRoot.card.bar
        Accessible.name: "Передача файла"
    }

    BusyIndicator {
        objectName: "attachment-card-spinner"
        visible: cardRoot.card.spinning
        running: visible
        implicitWidth: 28
        implicitHeight: 28
    }

    // "Открыть" and "Сохранить в…" side by side where both fit the card's
    // room, else one under the other.
    Grid {
        objectName: "attachment-card-ready"
        visible: cardRoot.card.row === "ready"
        enabled: cardRoot.card.actionsEnabled
        spacing: 8
        columns: (openAction.visible ? openAction.implicitWidth + spacing : 0) + saveAction.implicitWidth
                 <= cardRoot.room ? 2 : 1
        ClassicWrappingButton {
            id: openAction
            objectName: "attachment-card-open"
            width: Math.min(implicitWidth, cardRoot.room)
            visible: cardRoot.card.showsOpen
            text: "Открыть"
            onClicked: cardRoot.card.open()
        }
        ClassicWrappingButton {
            id: saveAction
            objectName: "attachment-card-save"
            width: Math.min(implicitWidth, cardRoot.room)
            text: "Сохранить в…"
            onClicked: cardRoot.card.save()
        }
    }

    Label {
        objectName: "attachment-card-note"
        textFormat: Text.PlainText
        width: cardRoot.width
        visible: cardRoot.card.row === "note"
        text: cardRoot.card.note
        wrapMode: Text.Wrap
        font.pixelSize: 12 * ClassicTextScale.scale
        color: cardRoot.colors.muted
    }

    ClassicWrappingButton {
        objectName: "attachment-card-download"
        width: Math.min(implicitWidth, cardRoot.room)
        visible: cardRoot.card.row === "download"
        enabled: cardRoot.card.downloadEnabled
        text: "Скачать"
        onClicked: cardRoot.card.download()
    }

    ClassicWrappingButton {
        objectName: "attachment-card-resend"
        width: Math.min(implicitWidth, cardRoot.room)
        visible: cardRoot.card.showsResend
        enabled: cardRoot.card.resendEnabled
        text: "Повторить отправку"
        onClicked: cardRoot.card.resend()
    }

    Label {
        objectName: "attachment-card-error"
        textFormat: Text.PlainText
        width: cardRoot.width
        visible: cardRoot.card.error.length > 0
        text: cardRoot.card.error
        wrapMode: Text.Wrap
        font.pixelSize: 12 * ClassicTextScale.scale
        color: cardRoot.colors.danger
    }

    ClassicWrappingButton {
        objectName: "attachment-card-read-again"
        width: Math.min(implicitWidth, cardRoot.room)
        visible: cardRoot.card.showsReadAgain
        text: "Повторить"
        onClicked: cardRoot.card.readAgain()
    }

    // While the viewer or the saver is open only it is read: the screen the
    // card lies on leaves the accessibility tree.
    ClassicAccessibleCover {
        target: sheet.visible || cardRoot.card.exporting ? cardRoot.screenItem() : null
        covered: sheet.visible || cardRoot.card.exporting
    }

    Popup {
        id: sheet
        objectName: "attachment-card-sheet"
        // Read by the title the viewer draws.
        ClassicModalName.text: cardRoot.card.viewer !== null ? cardRoot.card.viewer.title : ""
        // Body text at the user's text size for the stock controls inside
        // (a popup takes no font from the items it is declared in).
        font.pixelSize: 17 * ClassicTextScale.scale
        parent: Overlay.overlay
        x: 0
        y: 0
        width: parent ? parent.width : 0
        height: parent ? parent.height : 0
        padding: 0
        modal: true
        // The viewer takes the keys (the arrows turn the album).
        focus: true
        // A popup on the overlay does not take the view's palette: the look's
        // colours are its own (flat buttons draw in the ink on the page).
        palette.window: cardRoot.colors.page
        palette.windowText: cardRoot.colors.ink
        palette.button: cardRoot.colors.fill
        palette.buttonText: cardRoot.colors.ink
        palette.base: cardRoot.colors.surface
        palette.text: cardRoot.colors.ink
        closePolicy: Popup.CloseOnEscape
        visible: cardRoot.card.viewer !== null
        onClosed: if (cardRoot.card.viewer !== null) cardRoot.card.viewer.closeNow()
        contentItem: ChatPrivateSheet {
            keyboard: false
            ChatCaptureProtected {
                anchors.fill: parent
                isProtected: true
                coveredByCall: cardRoot.card.callFace
                colors: cardRoot.colors
                // qmllint disable unqualified
                Loader {
                    width: parent.width
                    height: parent.height
                    focus: true
                    active: cardRoot.card.viewer !== null
                    sourceComponent: ChatAttachmentViewerView {
                        viewer: cardRoot.card.viewer
                        night: cardRoot.night
                        reducedMotion: cardRoot.card.reducedMotion
                    }
                }
                // qmllint enable unqualified
            }
        }
    }

    // Saving: the app's own chooser in the look's colours, starting in the
    // user's downloads with the file's name to save under; one while the
    // card exports, made anew at each opening only, so that the card's
    // changes meanwhile leave it where the user went.
    Instantiator {
        active: cardRoot.card.exporting
        // qmllint disable unqualified
        delegate: ChatFileChooser {
            id: exporter
            objectName: "attachment-card-exporter"
            host: cardRoot
            colors: cardRoot.colors
            saving: true
            title: "Сохранить файл"
            currentFolder: ChatFileListing.downloadsFolder()
            fileName: cardRoot.card.exportName
            onAccepted: cardRoot.card.exportTo(exporter.selectedFile)
            onRejected: cardRoot.card.exportCancelled()
            Component.onCompleted: exporter.open()
        }
        // qmllint enable unqualified
    }
}
