import QtQuick
import QtQuick.Controls
import Qt.labs.folderlistmodel
import QEL.ChatUI

// The app's own file chooser, for where no desktop chooser answers: one
// folder at a time, its folders first, then the files its patterns let
// through, each with its size and date on a line of its own under the name,
// so that nothing overlaps however narrow the window. A tap picks a file, a
// double tap or "Открыть" takes it; a tap on a folder goes into it. From the
// keyboard the list is one stop of Tab, the arrows go through its entries
// and Return or Space is the tap.
//
// To save (`saving`), it lists the folders to go into and the files already
// there, greyed and not to be picked, under a field with the name to save
// under (`fileName` to start with); "Сохранить" takes the name in the
// folder shown, and asks before it replaces a file of that name.
Dialog {
    id: chooser
    // Body text at the user's text size for the stock controls inside
    // (a popup takes no font from the items it is declared in).
    font.pixelSize: 17 * ClassicTextScale.scale

    // The item whose window the chooser covers.
    property Item host
    property classicPalette colors: ClassicTheme.palette(false)
    property url currentFolder: ChatFileListing.homeFolder()
    // Globs of the files listed ("*.jpg"); none lists every file.
    property var nameFilters: []
    property url selectedFile
    property bool saving: false
    // Read by the title its user gives it, as it draws it.
    ClassicModalName.text: chooser.title
    property string fileName
    readonly property real textScale: ClassicTextScale.scale

    parent: chooser.host ? chooser.host.Overlay.overlay : null
    // A popup on the overlay does not take the screen's palette: the look's
    // colours are its own.
    palette.window: chooser.colors.surface
    palette.windowText: chooser.colors.ink
    palette.button: chooser.colors.fill
    palette.buttonText: chooser.colors.ink
    palette.text: chooser.colors.ink
    palette.highlight: chooser.colors.accent
    // A field's frame, which alone marks it out on the chooser.
    palette.mid: chooser.colors.outline
    modal: true
    // The keyboard is the modal's while it is open.
    focus: true
    closePolicy: Popup.CloseOnEscape
    padding: 0
    x: chooser.parent ? Math.round((chooser.parent.width - chooser.width) / 2) : 0
    y: chooser.parent ? Math.round((chooser.parent.height - chooser.height) / 2) : 0
    width: chooser.parent ? Math.min(chooser.parent.width - 24, 560) : 360
    height: chooser.parent ? chooser.parent.height - 48 : 480
    onAboutToShow: {
        chooser.selectedFile = ""
        nameField.text = chooser.fileName
        chooser.problem = ""
    }
    // Why the typed name cannot be taken, or "".
    property string problem
    readonly property bool canTake: chooser.saving ? ChatFileListing.nameFits(nameField.text)
                                                   : String(chooser.selectedFile) !== ""

    // The answer is given once the chooser is closed: whoever hears it may
    // drop the chooser at once.
    function answer(taken) {
        chooser.close();
        if (taken) chooser.accept();
        else chooser.reject();
    }
    function goInto(folder) {
        chooser.selectedFile = "";
        chooser.currentFolder = folder;
    }
    function take() {
        if (!chooser.canTake) return;
        if (!chooser.saving) {
            chooser.answer(true);
            return;
        }
        const target = ChatFileListing.fileIn(chooser.currentFolder, nameField.text);
        if (ChatFileListing.isFolder(target)) {
            chooser.problem = "«" + nameField.text.trim() + "» — это папка. Введите другое имя.";
            return;
        }
        chooser.selectedFile = target;
        if (ChatFileListing.exists(target)) {
            replacing.open();
            return;
        }
        chooser.answer(true);
    }
    // The folder as a path, for reading.
    function pathText(folder) {
        const text = folder.toString();
        return text.startsWith("file://") ? decodeURIComponent(text.substring(7)) : text;
    }

    FolderListModel {
        id: files
        folder: chooser.currentFolder
        nameFilters: chooser.nameFilters
        showDirsFirst: true
        showDotAndDotDot: false
        showHidden: false
        caseSensitive: false
        sortCaseSensitive: false
    }

    // One entry of the list: a folder or a file.
    Component {
        id: entryRow
        // qmllint disable unqualified
        ItemDelegate {
            id: entry
            required property int index
            required property string fileName
            required property url fileUrl
            required property bool fileIsDir
            required property var fileSize
            required property var fileModified
            readonly property bool picked: !chooser.saving && !entry.fileIsDir
                                           && String(chooser.selectedFile) === String(entry.fileUrl)
            // Saving goes into folders; the files there are only shown.
            readonly property bool pickable: entry.fileIsDir || !chooser.saving
            readonly property string detailText: entry.fileIsDir ? "Папка"
                                                                 : ChatFileListing.details(entry.fileSize, entry.fileModified)

            objectName: "file-chooser-entry-" + entry.fileName
            width: ListView.view.width
            leftPadding: 20
            rightPadding: 20
            topPadding: 8
            bottomPadding: 8
            highlighted: entry.picked
            enabled: entry.pickable
            Accessible.name: entry.fileName + ", " + entry.detailText
            Accessible.selectable: !entry.fileIsDir && entry.pickable
            Accessible.selected: entry.picked
            // The list's current entry holds the keyboard while the list has
            // it; Return and Space do what a tap does.
            focus: entry.ListView.isCurrentItem

            background: Rectangle {
                color: entry.picked ? chooser.colors.tone(0xDCEAF7, 0x23405F)
                                    : entry.down ? chooser.colors.pressed : "transparent"
                border.width: entry.activeFocus ? 2 : 0
                border.color: chooser.colors.accent
            }

            contentItem: Column {
                spacing: 2
                // Greyed where it cannot be picked.
                opacity: entry.pickable ? 1 : 0.5
                Text {
                    objectName: "file-chooser-name"
                    textFormat: Text.PlainText
                    width: parent.width
                    text: entry.fileName
                    elide: Text.ElideMiddle
                    font.pixelSize: 16 * chooser.textScale
                    color: chooser.colors.ink
                }
                Text {
                    objectName: "file-chooser-details"
                    textFormat: Text.PlainText
                    width: parent.width
                    text: entry.detailText
                    elide: Text.ElideRight
                    font.pixelSize: 13 * chooser.textScale
                    color: chooser.colors.muted
                }
            }

            onClicked: {
                if (!entry.pickable) return;
                if (entry.fileIsDir) {
                    chooser.goInto(entry.fileUrl);
                } else {
                    chooser.selectedFile = entry.fileUrl;
                }
            }
            onDoubleClicked: {
                if (entry.pickable && !entry.fileIsDir) {
                    chooser.selectedFile = entry.fileUrl;
                    chooser.answer(true);
                }
            }
            Keys.onReturnPressed: entry.clicked()
            Keys.onEnterPressed: entry.clicked()
        }
        // qmllint enable unqualified
    }

    background: Rectangle {
        radius: 12
        color: chooser.colors.tone(0xFFFFFF, 0x142032)
        border.color: chooser.colors.tone(0xB6C6D5, 0x293A51)
        border.width: 1
    }

    header: Column {
        spacing: 4
        topPadding: 16
        bottomPadding: 8

        Text {
            objectName: "file-chooser-title"
            textFormat: Text.PlainText
            x: 20
            width: parent.width - 40
            text: chooser.title
            // Always whole: wrapped, however long it is at the user's
            // text size.
            wrapMode: Text.Wrap
            font.pixelSize: 20 * chooser.textScale
            font.weight: Font.DemiBold
            color: chooser.colors.ink
            Accessible.role: Accessible.Heading
            Accessible.name: chooser.title
        }

        Row {
            x: 12
            width: parent.width - 24
            spacing: 4

            Button {
                id: up
                objectName: "file-chooser-up"
                flat: true
                // At least 40 square, and as large as its symbol at a large
                // text size, which it would cut.
                width: Math.max(40, implicitContentWidth + leftPadding + rightPadding)
                height: Math.max(40, implicitContentHeight + topPadding + bottomPadding)
                enabled: String(files.parentFolder) !== ""
                text: "↑"
                font.pixelSize: 18 * chooser.textScale
                Accessible.name: "На уровень выше"
                onClicked: chooser.goInto(files.parentFolder)
            }

            Text {
                objectName: "file-chooser-folder"
                textFormat: Text.PlainText
                width: parent.width - up.width - parent.spacing
                // At least the button's height, and taller where the path
                // takes more lines.
                height: Math.max(up.height, implicitHeight)
                verticalAlignment: Text.AlignVCenter
                text: chooser.pathText(chooser.currentFolder)
                // Whole: a path too long for its line (a deep folder, a
                // large text size) goes on on the next one.
                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                font.pixelSize: 14 * chooser.textScale
                color: chooser.colors.muted
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }

    contentItem: ListView {
        objectName: "file-chooser-list"
        clip: true
        model: files
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        // One stop of Tab; the arrows go from entry to entry.
        activeFocusOnTab: true
        keyNavigationEnabled: true

        delegate: entryRow

        Text {
            objectName: "file-chooser-empty"
            anchors.centerIn: parent
            width: parent.width - 40
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            visible: files.status === FolderListModel.Ready && files.count === 0
            text: "Здесь нет подходящих файлов"
            font.pixelSize: 15 * chooser.textScale
            color: chooser.colors.muted
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: !visible
        }
    }

    footer: Column {
        spacing: 8
        topPadding: 8
        bottomPadding: 12

        // The name to save under.
        TextField {
            id: nameField
            objectName: "file-chooser-name-field"
            x: 20
            width: parent.width - 40
            visible: chooser.saving
            font.pixelSize: 16 * chooser.textScale
            color: chooser.colors.ink
            selectionColor: chooser.colors.pressed
            selectedTextColor: chooser.colors.ink
            placeholderText: "Имя файла"
            placeholderTextColor: chooser.colors.muted
            Accessible.name: "Имя файла"
            background: Rectangle {
                radius: 6
                color: chooser.colors.surface
                border.width: nameField.activeFocus ? 2 : 1
                border.color: nameField.activeFocus ? chooser.colors.accent : chooser.colors.muted
            }
            onTextChanged: chooser.problem = ""
            onAccepted: chooser.take()
        }

        Text {
            objectName: "file-chooser-problem"
            textFormat: Text.PlainText
            x: 20
            width: parent.width - 40
            visible: chooser.problem !== ""
            text: chooser.problem
            wrapMode: Text.Wrap
            font.pixelSize: 13 * chooser.textScale
            color: chooser.colors.danger
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: !visible
        }

        Row {
            id: buttons
            anchors.right: parent.right
            anchors.rightMargin: 16
            spacing: 8

            Button {
                objectName: "file-chooser-cancel"
                text: "Отмена"
                font.pixelSize: 15 * chooser.textScale
                Accessible.name: text
                onClicked: chooser.answer(false)
            }
            Button {
                id: takeButton
                objectName: chooser.saving ? "file-chooser-save" : "file-chooser-open"
                text: chooser.saving ? "Сохранить" : "Открыть"
                font.pixelSize: 15 * chooser.textScale
                enabled: chooser.canTake
                Accessible.name: text
                // Available, it is the accent's filled button; with nothing
                // to take it is a plain outline with the muted label, as a
                // disabled control, so the two never look alike.
                contentItem: Text {
                    textFormat: Text.PlainText
                    text: takeButton.text
                    font: takeButton.font
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                    color: takeButton.enabled ? chooser.colors.tone(0xFFFFFF, 0x0B1421) : chooser.colors.muted
                }
                background: Rectangle {
                    implicitWidth: 100
                    implicitHeight: 40
                    radius: 6
                    color: !takeButton.enabled ? "transparent"
                                               : takeButton.down ? Qt.darker(chooser.colors.accent, 1.2) : chooser.colors.accent
                    border.width: takeButton.enabled ? 0 : 1
                    border.color: chooser.colors.border
                }
                onClicked: chooser.take()
            }
        }
    }

    // While the chooser is open only it is read, in the whole window; while
    // the replace question is open, only the question.
    ClassicAccessibleCover {
        alone: chooser
        covered: chooser.visible && !replacing.visible
    }
    ClassicAccessibleCover {
        alone: replacing
        covered: replacing.visible
    }

    // Saving over a file of the same name: asked first.
    Dialog {
        id: replacing
        objectName: "file-chooser-replace"
        // Body text at the user's text size for the stock controls inside
        // (a popup takes no font from the items it is declared in).
        font.pixelSize: 17 * ClassicTextScale.scale
        // The question is the dialog's name; it is drawn in the content.
        title: "Заменить файл «" + nameField.text.trim() + "»?"
        header: null
        ClassicModalName.text: title
        parent: chooser.parent
        modal: true
        // The keyboard is the modal's while it is open.
        focus: true
        closePolicy: Popup.CloseOnEscape
        padding: 20
        x: parent ? Math.round((parent.width - width) / 2) : 0
        y: parent ? Math.round((parent.height - height) / 2) : 0
        width: parent ? Math.min(parent.width - 48, 420) : 320
        palette.window: chooser.colors.surface
        palette.windowText: chooser.colors.ink
        palette.button: chooser.colors.fill
        palette.buttonText: chooser.colors.ink
        palette.text: chooser.colors.ink
        background: Rectangle {
            radius: 12
            color: chooser.colors.tone(0xFFFFFF, 0x142032)
            border.color: chooser.colors.muted
            border.width: 1
        }
        contentItem: Column {
            spacing: 16
            Text {
                objectName: "file-chooser-replace-question"
                textFormat: Text.PlainText
                width: replacing.availableWidth
                text: replacing.title
                wrapMode: Text.Wrap
                font.pixelSize: 17 * chooser.textScale
                color: chooser.colors.ink
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Row {
                anchors.right: parent.right
                spacing: 8
                Button {
                    objectName: "file-chooser-replace-no"
                    text: "Отмена"
                    font.pixelSize: 15 * chooser.textScale
                    Accessible.name: text
                    onClicked: {
                        chooser.selectedFile = ""
                        replacing.close()
                    }
                }
                Button {
                    objectName: "file-chooser-replace-yes"
                    text: "Заменить"
                    font.pixelSize: 15 * chooser.textScale
                    Accessible.name: text
                    onClicked: {
                        replacing.close()
                        chooser.answer(true)
                    }
                }
            }
        }
    }
}
