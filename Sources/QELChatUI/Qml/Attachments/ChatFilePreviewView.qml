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
            color: previewRoot.colors.ink
            background: null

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
            enabled: previewRoot.present && previewRoot.preview.page > 0
            onClicked: previewRoot.preview.showPage(previewRoot.preview.page - 1)
        }
        Label {
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            text: previewRoot.present ? (previewRoot.preview.page + 1) + " из " + previewRoot.preview.pageCount : ""
            color: previewRoot.colors.ink
        }
        Button {
            text: "›"
            enabled: previewRoot.present && previewRoot.preview.page + 1 < previewRoot.preview.pageCount
            onClicked: previewRoot.preview.showPage(previewRoot.preview.page + 1)
        }
    }
}
