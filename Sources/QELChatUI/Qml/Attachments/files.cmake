# The attachment screens: the chooser panel and the attach button, the card
# with its faces, the viewer with its file preview, and the sheet cover.
list(APPEND QEL_CHATUI_QML
    Qml/Attachments/ChatAttachmentChooserPanel.qml
    Qml/Attachments/ChatAttachmentButton.qml
    Qml/Attachments/ChatAttachmentCardView.qml
    Qml/Attachments/ChatAttachmentViewerView.qml
    Qml/Attachments/ChatFilePreviewView.qml
    Qml/Attachments/ChatFileChooser.qml
    Qml/Attachments/ChatPrivateSheet.qml)
