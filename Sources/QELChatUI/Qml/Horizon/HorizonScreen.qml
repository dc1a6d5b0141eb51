import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import QEL.ChatUI

// The My data screen: the header with the space used and the actions menu,
// the forget and check cards, then by the desk's gate the gate card (with
// the offer of a new code), the failure card, a spinner or the board; or,
// chosen from the menu, the plain list of copies. What was opened shows in
// a sheet over it. Every rule is the view's.
//
// Object names: "horizon-screen", the board page "horizon-page" (it
// scrolls on a short screen), "horizon-header", "horizon-working",
// "horizon-menu" and its popup "horizon-menu-popup" with
// "horizon-menu-<id>"; "horizon-forget" ("-text", "-confirm", "-cancel");
// "horizon-check" ("-title", "-detail", "-confirm", "-cancel") with the
// field "horizon-check-code"; "horizon-gate" ("-title", "-detail",
// "-status", "-progress") with "horizon-code", "horizon-enter",
// "horizon-create"; "horizon-offer" ("-text", "-code", "-copy");
// "horizon-failure" ("-text") with "horizon-retry"; "horizon-loading";
// the board (HorizonBoard.qml); "horizon-legacy" with
// "horizon-legacy-back"; "horizon-opened" with "horizon-words-title",
// "horizon-words-text"; "horizon-importer"; the photo picker's dialog
// "horizon-photo-library" and "horizon-photo-loading" while it prepares.
// Every text the page and the sheet draw is an element of its own for a
// screen reader, as their buttons are.
Item {
    id: screen

    required property ClassicHorizonView view
    property classicPalette colors: ClassicTheme.day
    // Whether the file importer raises the system file dialog; off where
    // none can be shown.
    property bool fileDialogs: true

    readonly property ClassicHorizonDesk desk: screen.view.desk
    readonly property var shape: screen.view.layout(screen.height)
    // At a larger text size the texts, and with them the board, grow past
    // what the screen's height was chosen for: the page then scrolls, and a
    // vertical drag on a tile scrolls it instead of moving the file.
    readonly property bool grown: ClassicTextScale.scale > 1 && page.contentHeight > page.height
    readonly property bool scrolling: screen.shape.scrolling || screen.grown

    objectName: "horizon-screen"
    // The whole screen is where a swipe-back may start, but for the
    // controls it excludes.
    ChatSwipeRegion.excluding: false

    // The screen's identity lives as long as this item: it appears and
    // disappears with it.
    Component.onCompleted: screen.view.appear()
    Component.onDestruction: screen.view.disappear()

    // The board page.
    Flickable {
        id: page
        objectName: "horizon-page"
        anchors.fill: parent
        visible: !screen.view.legacy
        interactive: screen.scrolling
        contentWidth: width
        contentHeight: column.implicitHeight + 20
        clip: true
        ScrollBar.vertical: ScrollBar {
            policy: screen.scrolling ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
        }
        // The tile or control with the keyboard is scrolled into the view.
        ClassicFocusInView {
            flickable: page
        }

        ColumnLayout {
            id: column
            x: (page.width - width) / 2
            width: Math.min(700, page.width)
            spacing: 10

            // The header.
            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 14
                Layout.rightMargin: 14
                Layout.topMargin: 8
                spacing: 12

                Text {
                    objectName: "horizon-header"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: screen.view.header
                    textFormat: Text.PlainText
                    font.pixelSize: 13 * ClassicTextScale.scale
                    color: screen.colors.muted
                }
                BusyIndicator {
                    objectName: "horizon-working"
                    Layout.preferredWidth: 22
                    Layout.preferredHeight: 22
                    running: screen.view.busy
                    visible: screen.view.busy
                }
                RoundButton {
                    objectName: "horizon-menu"
                    text: "+"
                    font.pixelSize: 22 * ClassicTextScale.scale
                    Accessible.name: HorizonLabels.label("menu")
                    onClicked: actions.open()
                    ChatSwipeRegion.excluding: true

                    Popup {
                        id: actions
                        objectName: "horizon-menu-popup"
                        // Read by the name of the button that opens it.
                        ClassicModalName.text: HorizonLabels.label("menu")
                        // Body text at the user's text size for the stock controls inside
                        // (a popup takes no font from the items it is declared in).
                        font.pixelSize: 17 * ClassicTextScale.scale
                        y: parent.height
                        x: parent.width - width
                        // Kept inside the window, 8 from its edges.
                        margins: 8
                        padding: 6
                        // An entry's paddings, the room of its image and the
                        // space after it: the entries are laid out by them,
                        // and the menu's width is measured with them.
                        readonly property real entryPadding: 12
                        readonly property real entrySpacing: 8
                        readonly property real iconSide: 20 * ClassicTextScale.scale
                        // The widest entry's words on one line.
                        readonly property real widestWords: {
                            // The metrics' height is read so that the width follows their
                            // font: what a method returns is not watched.
                            if (actionMetrics.height <= 0) return 0;
                            let most = 0;
                            for (const entry of screen.view.menu)
                                most = Math.max(most, actionMetrics.advanceWidth(entry.title));
                            return Math.ceil(most);
                        }
                        // As wide as the widest entry asks, but never wider
                        // than the window: there the words wrap inside their
                        // entry. Measured from the words, never from the
                        // popup's own size, which the entries' width sets.
                        width: Math.min(actions.leftPadding + 2 * actions.entryPadding + actions.iconSide
                                        + actions.entrySpacing + actions.widestWords + actions.rightPadding,
                                        screen.Window.width - actions.leftMargin - actions.rightMargin)
                        modal: true
                        // The keyboard is the menu's while it is open.
                        focus: true
                        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
                        FontMetrics {
                            id: actionMetrics
                            font: actions.font
                        }
                        // Laid out again as it opens: the entries' heights
                        // follow the window's width, which a closed menu does
                        // not lay out for.
                        onAboutToShow: actionColumn.forceLayout()
                        Column {
                            id: actionColumn
                            spacing: 2
                            Repeater {
                                model: screen.view.menu
                                // qmllint disable unqualified
                                // An entry of the menu (to a screen reader too).
                                delegate: MenuItem {
                                    id: action
                                    required property var modelData
                                    objectName: "horizon-menu-" + action.modelData.id
                                    width: actions.availableWidth
                                    padding: actions.entryPadding
                                    spacing: actions.entrySpacing
                                    text: action.modelData.title
                                    // Each entry shows its image before its words.
                                    icon.source: "qrc:/qt/qml/QEL/ChatUI/Icons/Horizon/" + action.modelData.icon + ".svg"
                                    icon.color: screen.colors.ink
                                    icon.width: actions.iconSide
                                    icon.height: actions.iconSide
                                    // The words wrap beside the image where the
                                    // window is too narrow for them on one line;
                                    // the entry reads them as its name.
                                    contentItem: Text {
                                        Accessible.ignored: true
                                        textFormat: Text.PlainText
                                        leftPadding: action.icon.width + action.spacing
                                        text: action.text
                                        font: action.font
                                        color: action.palette.text
                                        wrapMode: Text.Wrap
                                        verticalAlignment: Text.AlignVCenter
                                        // The entry's image as the stock entry draws it.
                                        IconImage {
                                            anchors.verticalCenter: parent.verticalCenter
                                            width: action.icon.width
                                            height: action.icon.height
                                            sourceSize.width: action.icon.width
                                            sourceSize.height: action.icon.height
                                            fillMode: Image.PreserveAspectFit
                                            source: action.icon.source
                                            color: action.icon.color
                                        }
                                    }
                                    // A stop of Tab (an entry takes none by
                                    // itself), pressed by Space or Return.
                                    focusPolicy: Qt.StrongFocus
                                    Keys.onReturnPressed: action.clicked()
                                    Keys.onEnterPressed: action.clicked()
                                    onClicked: {
                                        actions.close();
                                        screen.view.choose(action.modelData.id);
                                    }
                                }
                                // qmllint enable unqualified
                            }
                        }
                    }
                    // While the menu is open only it is read, in the whole window.
                    ClassicAccessibleCover {
                        alone: actions
                        covered: actions.visible
                    }
                }
            }

            // The forget card.
            Rectangle {
                objectName: "horizon-forget"
                visible: screen.view.forgetting
                Layout.fillWidth: true
                Layout.leftMargin: 10
                Layout.rightMargin: 10
                implicitHeight: forgetColumn.implicitHeight + 24
                radius: 12
                color: Qt.alpha(screen.colors.danger, 0.1)

                ColumnLayout {
                    id: forgetColumn
                    x: 12
                    y: 12
                    width: parent.width - 24
                    spacing: 10
                    Text {
                        objectName: "horizon-forget-text"
                        textFormat: Text.PlainText
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: HorizonLabels.label("forgetText")
                        font.pixelSize: 13 * ClassicTextScale.scale
                        color: screen.colors.ink
                    }
                    RowLayout {
                        spacing: 20
                        Button {
                            objectName: "horizon-forget-confirm"
                            ChatSwipeRegion.excluding: true
                            text: HorizonLabels.label("forget")
                            palette.buttonText: screen.colors.danger
                            onClicked: screen.view.forget()
                        }
                        Button {
                            objectName: "horizon-forget-cancel"
                            ChatSwipeRegion.excluding: true
                            text: HorizonLabels.label("cancel")
                            onClicked: screen.view.cancelForget()
                        }
                    }
                }
            }

            // The check card before the first removal from the device.
            Rectangle {
                objectName: "horizon-check"
                visible: screen.view.checking
                Layout.fillWidth: true
                Layout.leftMargin: 10
                Layout.rightMargin: 10
                implicitHeight: checkColumn.implicitHeight + 24
                radius: 12
                color: Qt.alpha(screen.colors.warning, 0.12)

                ColumnLayout {
                    id: checkColumn
                    x: 12
                    y: 12
                    width: parent.width - 24
                    spacing: 10
                    Text {
                        objectName: "horizon-check-title"
                        textFormat: Text.PlainText
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: HorizonLabels.label("checkTitle")
                        font.pixelSize: 13 * ClassicTextScale.scale
                        font.weight: Font.DemiBold
                        color: screen.colors.ink
                    }
                    Text {
                        objectName: "horizon-check-detail"
                        textFormat: Text.PlainText
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: HorizonLabels.label("checkDetail")
                        font.pixelSize: 13 * ClassicTextScale.scale
                        color: screen.colors.muted
                    }
                    TextField {
                        id: checkField
                        objectName: "horizon-check-code"
                        Layout.fillWidth: true
                        placeholderText: HorizonLabels.label("checkCode")
                        echoMode: TextInput.Password
                        ClassicSecretField.secret: true
                        inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
                        onTextChanged: if (checkField.text !== screen.view.checkCode) screen.view.checkCode = checkField.text
                        // The view's value comes back (emptied when the card goes).
                        Connections {
                            target: screen.view
                            function onChanged() {
                                if (checkField.text !== screen.view.checkCode) checkField.text = screen.view.checkCode;
                            }
                        }
                        ChatSwipeRegion.excluding: true
                        // The hint tells the code's form: where the field is
                        // too narrow for it at a large text size it wraps onto
                        // more lines, and the field grows, instead of being cut.
                        Component.onCompleted: {
                            for (let i = 0; i < checkField.children.length; ++i) {
                                const hint = checkField.children[i] as Text;
                                if (hint !== null && hint.text === checkField.placeholderText) {
                                    hint.elide = Text.ElideNone;
                                    hint.wrapMode = Text.Wrap;
                                }
                            }
                        }
                    }
                    // Side by side; one under the other where the two do not
                    // fit one line at a large text size.
                    GridLayout {
                        id: checkActions
                        Layout.fillWidth: true
                        readonly property bool oneLine:
                            checkConfirm.implicitWidth + checkCancel.implicitWidth + 20 <= checkColumn.width
                        columns: checkActions.oneLine ? 2 : 1
                        columnSpacing: 20
                        rowSpacing: 8
                        Button {
                            id: checkConfirm
                            objectName: "horizon-check-confirm"
                            ChatSwipeRegion.excluding: true
                            text: HorizonLabels.label("checkConfirm")
                            enabled: screen.view.canConfirm
                            onClicked: screen.view.confirmCheck()
                        }
                        Button {
                            id: checkCancel
                            objectName: "horizon-check-cancel"
                            ChatSwipeRegion.excluding: true
                            text: HorizonLabels.label("cancel")
                            onClicked: screen.view.cancelCheck()
                        }
                    }
                }
            }

            // The gate card.
            ColumnLayout {
                objectName: "horizon-gate"
                visible: screen.view.gate === "locked"
                Layout.fillWidth: true
                Layout.margins: 16
                spacing: 12

                Text {
                    objectName: "horizon-gate-title"
                    textFormat: Text.PlainText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: HorizonLabels.label("gateTitle")
                    font.pixelSize: 17 * ClassicTextScale.scale
                    font.weight: Font.DemiBold
                    color: screen.colors.ink
                }
                Text {
                    objectName: "horizon-gate-detail"
                    textFormat: Text.PlainText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: HorizonLabels.label("gateDetail")
                    font.pixelSize: 13 * ClassicTextScale.scale
                    color: screen.colors.muted
                }
                TextField {
                    id: codeField
                    objectName: "horizon-code"
                    Layout.fillWidth: true
                    placeholderText: HorizonLabels.label("code")
                    echoMode: TextInput.Password
                    ClassicSecretField.secret: true
                    inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
                    onTextChanged: if (codeField.text !== screen.view.code) screen.view.code = codeField.text
                    // The view's value comes back (emptied by a change of the gate).
                    Connections {
                        target: screen.view
                        function onChanged() {
                            if (codeField.text !== screen.view.code) codeField.text = screen.view.code;
                        }
                    }
                    ChatSwipeRegion.excluding: true
                }
                Button {
                    objectName: "horizon-enter"
                    ChatSwipeRegion.excluding: true
                    text: HorizonLabels.label("enter")
                    enabled: screen.view.canEnter
                    onClicked: screen.view.enter()
                }
                Button {
                    objectName: "horizon-create"
                    ChatSwipeRegion.excluding: true
                    visible: screen.view.offersCreate
                    text: HorizonLabels.label("createCode")
                    enabled: screen.view.canCreate
                    onClicked: screen.view.createCode()
                }

                // The offer of a new code.
                Rectangle {
                    objectName: "horizon-offer"
                    visible: screen.view.offered !== ""
                    Layout.fillWidth: true
                    implicitHeight: offerColumn.implicitHeight + 24
                    radius: 12
                    color: Qt.rgba(0.5, 0.5, 0.5, 0.12)

                    ColumnLayout {
                        id: offerColumn
                        x: 12
                        y: 12
                        width: parent.width - 24
                        spacing: 8
                        Text {
                            objectName: "horizon-offer-text"
                            textFormat: Text.PlainText
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            text: HorizonLabels.label("keepCode")
                            font.pixelSize: 13 * ClassicTextScale.scale
                            color: screen.colors.ink
                        }
                        // Plain text, never selectable: the code leaves only
                        // through "Скопировать", whose copy expires.
                        Text {
                            objectName: "horizon-offer-code"
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            Layout.fillWidth: true
                            wrapMode: Text.WrapAnywhere
                            text: screen.view.offered
                            textFormat: Text.PlainText
                            font.family: "monospace"
                            font.pixelSize: 13 * ClassicTextScale.scale
                            color: screen.colors.ink
                        }
                        Button {
                            id: offerCopy
                            objectName: "horizon-offer-copy"
                            ChatSwipeRegion.excluding: true
                            text: HorizonLabels.label("copy")
                            onClicked: screen.view.copyCode()
                            // Pressed by Return as by Space.
                            Keys.onReturnPressed: offerCopy.clicked()
                            Keys.onEnterPressed: offerCopy.clicked()
                        }
                    }
                }

                Text {
                    objectName: "horizon-gate-status"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    visible: screen.view.status !== ""
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: screen.view.status
                    textFormat: Text.PlainText
                    font.pixelSize: 13 * ClassicTextScale.scale
                    color: screen.colors.ink
                }
                BusyIndicator {
                    objectName: "horizon-gate-progress"
                    visible: screen.view.opening
                    running: screen.view.opening
                }
            }

            // The failure card.
            ColumnLayout {
                objectName: "horizon-failure"
                visible: screen.view.gate === "failed"
                Layout.fillWidth: true
                Layout.margins: 24
                spacing: 12
                Text {
                    objectName: "horizon-failure-text"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: screen.view.failure
                    textFormat: Text.PlainText
                    font.pixelSize: 13 * ClassicTextScale.scale
                    color: screen.colors.ink
                }
                Button {
                    objectName: "horizon-retry"
                    ChatSwipeRegion.excluding: true
                    Layout.alignment: Qt.AlignHCenter
                    text: HorizonLabels.label("retry")
                    onClicked: screen.view.retry()
                }
            }

            BusyIndicator {
                objectName: "horizon-loading"
                visible: screen.view.gate === "loading"
                running: visible
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 40
            }

            // The board, kept from captures.
            ChatCaptureProtected {
                objectName: "horizon-protected"
                visible: screen.view.gate === "open"
                Layout.fillWidth: true
                Layout.preferredHeight: implicitHeight
                isProtected: true
                role: ChatCaptureRole.Content
                colors: screen.colors

                HorizonBoard {
                    width: parent.width
                    height: implicitHeight
                    view: screen.view
                    rows: screen.shape.rows
                    flick: screen.shape.flick && !screen.grown
                    colors: screen.colors
                }
            }
        }
    }

    // The plain list of copies, the screen's second page.
    ColumnLayout {
        id: legacyPage
        objectName: "horizon-legacy"
        anchors.fill: parent
        visible: screen.view.legacy
        spacing: 0

        RowLayout {
            Layout.leftMargin: 14
            Layout.topMargin: 8
            spacing: 2
            Text {
                text: "‹"
                // Drawn beside the back button, which is read by its name.
                Accessible.ignored: true
                // The back chevron grows with the text beside it.
                font.pixelSize: 22 * ClassicTextScale.scale
                color: screen.colors.accent
            }
            Button {
                objectName: "horizon-legacy-back"
                ChatSwipeRegion.excluding: true
                flat: true
                text: HorizonLabels.label("title")
                onClicked: screen.view.showBoard()
            }
        }
        Loader {
            id: panelPage
            objectName: "horizon-legacy-page"
            Layout.fillWidth: true
            Layout.fillHeight: true
            readonly property QtObject panel: screen.view.panel
            active: screen.view.legacy && panelPage.panel !== null
            // Inactive, it forgets the page it was given: a loader turning
            // active makes what it was last given before the page is given
            // anew, and that stale page would tell the panel it appeared and
            // went, starting and dropping a reading of the cloud.
            function load() {
                if (panelPage.active) panelPage.setSource("qrc:/qt/qml/QEL/ChatUI/Qml/Cloud/ClassicCloudPanelView.qml", { panel: panelPage.panel, colors: screen.colors });
                else panelPage.source = "";
            }
            onActiveChanged: panelPage.load()
            Component.onCompleted: panelPage.load()
        }
        // The page is given the look it starts in; these keep it in the
        // screen's look as that turns, and tell it whether to offer choosers.
        Binding {
            target: panelPage.item
            when: panelPage.item !== null
            property: "colors"
            value: screen.colors
        }
        Binding {
            target: panelPage.item
            when: panelPage.item !== null
            property: "fileDialogs"
            value: screen.fileDialogs
        }
    }

    // While the sheet is up, only the sheet is read: the pages under it,
    // the page's header and the rest of the window leave the accessibility
    // tree.
    ClassicAccessibleCover {
        alone: opened
        covered: opened.visible
    }

    // What was opened: a message's words, a file's in-process view or the
    // sound sheet. Closing it lets the desk drop it.
    Dialog {
        id: opened
        objectName: "horizon-opened"
        // Body text at the user's text size for the stock controls inside
        // (a popup takes no font from the items it is declared in).
        font.pixelSize: 17 * ClassicTextScale.scale
        // Named by what it shows; the sheet draws no title bar.
        title: screen.desk.openedTitle
        ClassicModalName.text: title
        header: null
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: parent ? Math.min(parent.width, 700) : 400
        height: parent ? parent.height * 0.9 : 600
        modal: true
        padding: 0
        visible: screen.desk.openedKind !== ""
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onClosed: if (screen.desk.openedKind !== "") screen.desk.closeOpened()
        // A popup on the overlay does not take the screen's palette: the
        // look's colours are its own, for its ground and for the stock
        // controls inside (a text file's lines, the sound sheet's jumps,
        // its speed tabs on the look's dark accent).
        palette.window: screen.colors.surface
        palette.windowText: screen.colors.ink
        palette.base: screen.colors.surface
        palette.text: screen.colors.ink
        palette.placeholderText: screen.colors.muted
        palette.button: screen.colors.fill
        palette.buttonText: screen.colors.ink
        palette.brightText: "#FFFFFF"
        palette.highlight: screen.colors.accent
        palette.highlightedText: screen.colors.page
        palette.light: screen.colors.surface
        palette.midlight: screen.colors.fill
        palette.mid: screen.colors.border
        palette.dark: screen.colors.tone(0x005E78, 0x315770)
        palette.disabled.windowText: screen.colors.muted
        palette.disabled.buttonText: screen.colors.muted
        palette.disabled.text: screen.colors.muted

        ChatPrivateSheet {
            anchors.fill: parent
            keyboard: false
            ChatCaptureProtected {
                anchors.fill: parent
                isProtected: true
                role: ChatCaptureRole.Content
                colors: screen.colors

                Item {
                    anchors.fill: parent

                    Flickable {
                        anchors.fill: parent
                        visible: screen.desk.openedKind === "words"
                        contentWidth: width
                        contentHeight: words.implicitHeight + 40
                        clip: true
                        ScrollBar.vertical: ScrollBar {}
                        ColumnLayout {
                            id: words
                            x: 20
                            y: 20
                            width: parent.width - 40
                            spacing: 12
                            Text {
                                objectName: "horizon-words-title"
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                Layout.fillWidth: true
                                wrapMode: Text.Wrap
                                text: screen.desk.openedTitle
                                textFormat: Text.PlainText
                                font.pixelSize: 17 * ClassicTextScale.scale
                                font.weight: Font.DemiBold
                                color: screen.colors.ink
                            }
                            TextEdit {
                                objectName: "horizon-words-text"
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                Layout.fillWidth: true
                                readOnly: true
                                selectByMouse: true
                                wrapMode: TextEdit.Wrap
                                text: screen.desk.openedText
                                textFormat: TextEdit.PlainText
                                // The opened text is body text at the user's text size.
                                font.pixelSize: 17 * ClassicTextScale.scale
                                color: screen.colors.ink
                            }
                        }
                    }

                    Loader {
                        id: fileView
                        objectName: "horizon-file-view"
                        anchors.fill: parent
                        readonly property QtObject preview: screen.desk.openedPreview
                        active: screen.desk.openedKind === "file" && fileView.preview !== null
                        // Inactive, it forgets the view it was given, so that
                        // turning active it makes none over the file shown
                        // before (gone by then) ahead of the file's own.
                        function load() {
                            if (fileView.active) fileView.setSource("qrc:/qt/qml/QEL/ChatUI/Qml/Attachments/ChatFilePreviewView.qml", { preview: fileView.preview, colors: screen.colors });
                            else fileView.source = "";
                        }
                        onActiveChanged: fileView.load()
                        onPreviewChanged: fileView.load()
                        Component.onCompleted: fileView.load()
                    }
                    Binding {
                        target: fileView.item
                        when: fileView.item !== null
                        property: "colors"
                        value: screen.colors
                    }

                    Loader {
                        id: soundView
                        objectName: "horizon-sound-view"
                        anchors.fill: parent
                        readonly property QtObject player: screen.view.player
                        // The sheet attaches the player to the desk as it is
                        // made and detaches it as it goes, and the desk reports
                        // each: made or let go inside the evaluation of
                        // `active`, it would ask for `active` again while that
                        // is being set. So `active` follows the desk just after.
                        active: false
                        // Inactive, it forgets the sheet it was given: turning
                        // active it would make that sheet again before being
                        // given the new one, and the stale sheet, let go at
                        // once, would detach the player and let go of the
                        // desk's sound, leaving the new sheet nothing to play.
                        function load() {
                            if (soundView.active) soundView.setSource("qrc:/qt/qml/QEL/ChatUI/Qml/Horizon/HorizonSoundSheet.qml", { desk: screen.desk, player: soundView.player, colors: screen.colors });
                            else soundView.source = "";
                        }
                        onActiveChanged: soundView.load()
                        Component.onCompleted: soundView.load()
                    }
                    Binding {
                        target: soundView.item
                        when: soundView.item !== null
                        property: "colors"
                        value: screen.colors
                    }
                    Binding {
                        target: soundView
                        property: "active"
                        value: screen.desk.openedKind === "sound" && soundView.player !== null
                        delayed: true
                    }
                }
            }
        }
    }

    // The photo picker: the system keeps no photo library, so its sheet is a
    // dialog for picture files, one each time it is asked for. The picked
    // photo is prepared before the sheet reports. Made anew at each opening
    // only: the screen's refreshes meanwhile leave it where the user went.
    Instantiator {
        active: screen.fileDialogs && screen.view.picking
        // qmllint disable unqualified
        delegate: ChatFileChooser {
            id: library
            objectName: "horizon-photo-library"
            // Made outside the item tree: it shows over the screen's window.
            host: screen
            colors: screen.colors
            title: HorizonLabels.label("pickPhoto")
            currentFolder: ChatFileListing.picturesFolder()
            nameFilters: ["*.jpg", "*.jpeg", "*.png", "*.heic", "*.heif", "*.webp", "*.gif", "*.bmp", "*.tif", "*.tiff"]
            onAccepted: {
                const picker = screen.view.photoPicker;
                if (picker) picker.choose(library.selectedFile);
            }
            onRejected: {
                const picker = screen.view.photoPicker;
                if (picker) picker.cancel();
            }
            Component.onCompleted: library.open()
        }
        // qmllint enable unqualified
    }
    BusyIndicator {
        objectName: "horizon-photo-loading"
        anchors.centerIn: parent
        readonly property ChatPhotoPicker picker: screen.view.photoPicker
        visible: picker !== null && picker.loading
        running: visible
        z: 5
    }

    // The file importer, one dialog each time it is asked for, made anew at
    // each opening only: it starts at home, and the screen's refreshes
    // meanwhile leave it where the user went.
    Instantiator {
        active: screen.fileDialogs && screen.view.importing
        // qmllint disable unqualified
        delegate: ChatFileChooser {
            id: importer
            objectName: "horizon-importer"
            host: screen
            colors: screen.colors
            title: HorizonLabels.label("pickFile")
            onAccepted: screen.view.imported(importer.selectedFile)
            onRejected: screen.view.importClosed()
            Component.onCompleted: importer.open()
        }
        // qmllint enable unqualified
    }
}
