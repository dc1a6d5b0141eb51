import QtQuick
import QtQuick.Controls
import QEL.ChatUI

// The in-process preview of a plain copy: text, a picture or the pages of
// a PDF, as the content decided.
Item {
    id: previewRoot

    required property ChatFilePreview preview
    property classicPalette colors: ClassicTheme.day
    // A preview whose file went while the view still stands (its loader
    // lets it go a moment later) reads as empty.
    readonly property bool present: previewRoot.preview !== null

    objectName: "file-preview"

    BusyIndicator {
        anchors.centerIn: parent
        running: previewRoot.present && previewRoot.preview.loading
        visible: running
    }

    ScrollView {
        objectName: "file-preview-text"
        anchors.fill: parent
        visible: previewRoot.present && previewRoot.preview.kind === "text"
        TextArea {
            id: previewText
            readOnly: true
            wrapMode: TextEdit.Wrap
            text: previewRoot.present ? previewRoot.preview.text : ""
            // Body text at the user's text size: the view is loaded into
            // sheets that give it no font of their own.
            font.pixelSize: 17 * ClassicTextScale.scale
            color: previewRoot.colors.ink
            background: null
            // The file's words, read by a screen reader as a label's are.
            Accessible.role: Accessible.StaticText
            Accessible.name: previewText.text

            ClassicEmojiHighlighter { document: previewText.textDocument }
        }
    }

    ChatPictureView {
        objectName: "file-preview-picture"
        visible: previewRoot.present && previewRoot.preview.kind !== "text" && pictureWidth > 0
        image: previewRoot.present ? previewRoot.preview.picture : undefined
        readonly property real k: pictureWidth > 0 && pictureHeight > 0
                                  ? Math.min(previewRoot.width / pictureWidth, (previewRoot.height - pager.height) / pictureHeight) : 1
        width: Math.max(pictureWidth * k, 1)
        height: Math.max(pictureHeight * k, 1)
        anchors.horizontalCenter: parent.horizontalCenter
        y: Math.max(0, (previewRoot.height - pager.height - height) / 2)
    }

    Row {
        id: pager
        objectName: "file-preview-pages"
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 12
        visible: previewRoot.present && previewRoot.preview.kind === "pdf" && previewRoot.preview.pageCount > 1
        height: visible ? implicitHeight : 0
        Button {
            text: "‹"
            font.pixelSize: 17 * ClassicTextScale.scale
            enabled: previewRoot.present && previewRoot.preview.page > 0
            onClicked: previewRoot.preview.showPage(previewRoot.preview.page - 1)
        }
        Label {
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            text: previewRoot.present ? (previewRoot.preview.page + 1) + " из " + previewRoot.preview.pageCount : ""
            // The footnote style, at the user's text size.
            font.pixelSize: 13 * ClassicTextScale.scale
            color: previewRoot.colors.ink
        }
        Button {
            text: "›"
            font.pixelSize: 17 * ClassicTextScale.scale
            enabled: previewRoot.present && previewRoot.preview.page + 1 < previewRoot.preview.pageCount
            onClicked: previewRoot.preview.showPage(previewRoot.preview.page + 1)
        }
    }
}
