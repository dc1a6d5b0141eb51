import QtQuick
import QtQuick.Controls
import Qt.labs.folderlistmodel
import QEL.ChatUI

// The app's own file chooser, for where no desktop chooser answers: one
// folder at a time, its folders first, then the files its patterns let
// through, each with its size and date on a line of its own under the name,
// so that nothing overlaps however narrow the window. A tap picks a file, a
// double tap or "Открыть" takes it; a tap on a folder goes into it.
Dialog {
    id: chooser

    // The item whose window the chooser covers.
    property Item host
    property classicPalette colors: ClassicTheme.palette(false)
    property url currentFolder: ChatFileListing.homeFolder()
    // Globs of the files listed ("*.jpg"); none lists every file.
    property var nameFilters: []
    property url selectedFile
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
    palette.mid: chooser.colors.border
    modal: true
    closePolicy: Popup.CloseOnEscape
    padding: 0
    x: chooser.parent ? Math.round((chooser.parent.width - chooser.width) / 2) : 0
    y: chooser.parent ? Math.round((chooser.parent.height - chooser.height) / 2) : 0
    width: chooser.parent ? Math.min(chooser.parent.width - 24, 560) : 360
    height: chooser.parent ? chooser.parent.height - 48 : 480
    onAboutToShow: chooser.selectedFile = ""

    function goInto(folder) {
        chooser.selectedFile = "";
        chooser.currentFolder = folder;
    }
    function take() {
        if (String(chooser.selectedFile) !== "") chooser.accept();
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
            readonly property bool picked: !entry.fileIsDir && String(chooser.selectedFile) === String(entry.fileUrl)
            readonly property string detailText: entry.fileIsDir ? "Папка"
                                                                 : ChatFileListing.details(entry.fileSize, entry.fileModified)

            objectName: "file-chooser-entry-" + entry.fileName
            width: ListView.view.width
            leftPadding: 20
            rightPadding: 20
            topPadding: 8
            bottomPadding: 8
            highlighted: entry.picked
            Accessible.name: entry.fileName + ", " + entry.detailText
            Accessible.selectable: !entry.fileIsDir
            Accessible.selected: entry.picked

            background: Rectangle {
                color: entry.picked ? chooser.colors.tone(0xDCEAF7, 0x23405F)
                                    : entry.down ? chooser.colors.pressed : "transparent"
            }

            contentItem: Column {
                spacing: 2
                Text {
                    objectName: "file-chooser-name"
                    width: parent.width
                    text: entry.fileName
                    elide: Text.ElideMiddle
                    font.pixelSize: 16 * chooser.textScale
                    color: chooser.colors.ink
                }
                Text {
                    objectName: "file-chooser-details"
                    width: parent.width
                    text: entry.detailText
                    elide: Text.ElideRight
                    font.pixelSize: 13 * chooser.textScale
                    color: chooser.colors.muted
                }
            }

            onClicked: {
                if (entry.fileIsDir) {
                    chooser.goInto(entry.fileUrl);
                } else {
                    chooser.selectedFile = entry.fileUrl;
                }
            }
            onDoubleClicked: {
                if (!entry.fileIsDir) {
                    chooser.selectedFile = entry.fileUrl;
                    chooser.accept();
                }
            }
            Keys.onReturnPressed: entry.clicked()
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
            x: 20
            width: parent.width - 40
            text: chooser.title
            elide: Text.ElideRight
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
                width: 40
                height: 40
                enabled: String(files.parentFolder) !== ""
                text: "↑"
                font.pixelSize: 18 * chooser.textScale
                Accessible.name: "На уровень выше"
                onClicked: chooser.goInto(files.parentFolder)
            }

            Text {
                objectName: "file-chooser-folder"
                width: parent.width - up.width - parent.spacing
                height: up.height
                verticalAlignment: Text.AlignVCenter
                text: chooser.pathText(chooser.currentFolder)
                // The end of a long path is the part that tells where one is.
                elide: Text.ElideLeft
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

    footer: Item {
        implicitHeight: buttons.implicitHeight + 24

        Row {
            id: buttons
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8

            Button {
                objectName: "file-chooser-cancel"
                text: "Отмена"
                font.pixelSize: 15 * chooser.textScale
                Accessible.name: text
                onClicked: chooser.reject()
            }
            Button {
                objectName: "file-chooser-open"
                text: "Открыть"
                font.pixelSize: 15 * chooser.textScale
                enabled: String(chooser.selectedFile) !== ""
                // With nothing picked it must look unavailable.
                palette.buttonText: enabled ? chooser.colors.ink : chooser.colors.muted
                Accessible.name: text
                onClicked: chooser.take()
            }
        }
    }
}
