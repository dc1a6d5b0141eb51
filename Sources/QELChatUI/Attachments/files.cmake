# Attachments: the media helpers, preview copies and the system preview, the
# chooser and the desktop's file chooser, the card with its polling and actions, the viewer with its album,
# zoom and curtain, and the small interfaces to the mailbox, the network
# path and the camera.
list(APPEND QEL_CHATUI_SOURCES
    Attachments/ChatMediaError.h Attachments/ChatMediaError.cpp
    Attachments/ChatAttachmentMedia.h Attachments/ChatAttachmentMedia.cpp
    Attachments/ChatAttachmentNetwork.h Attachments/ChatAttachmentNetwork.cpp
    Attachments/ChatCameraProbe.h Attachments/ChatCameraProbe.cpp
    Attachments/ChatPhotoImport.h Attachments/ChatPhotoImport.cpp
    Attachments/ChatPictureDecoder.h Attachments/ChatPictureDecoder.cpp
    Attachments/ChatPreviewFile.h Attachments/ChatPreviewFile.cpp
    Attachments/ChatAttachmentChooser.h Attachments/ChatAttachmentChooser.cpp
    Attachments/ChatFilePortal.h Attachments/ChatFilePortal.cpp
    Attachments/ChatFileListing.h Attachments/ChatFileListing.cpp
    Attachments/ChatSystemPreview.h Attachments/ChatSystemPreview.cpp
    Attachments/ChatPhotoAlbum.h Attachments/ChatPhotoAlbum.cpp
    Attachments/ChatAttachmentMailbox.h Attachments/ChatAttachmentMailbox.cpp
    Attachments/ChatAttachmentViewer.h Attachments/ChatAttachmentViewer.cpp
    Attachments/ChatAttachmentCard.h Attachments/ChatAttachmentCard.cpp Attachments/ChatAttachmentVoice.cpp
    Attachments/ChatPictureView.h Attachments/ChatPictureView.cpp
    Attachments/ChatViewerPicture.h Attachments/ChatViewerPicture.cpp
    Attachments/ChatPictureCurtainState.h Attachments/ChatPictureCurtainState.cpp)
