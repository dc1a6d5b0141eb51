import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQml.Models
import QEL.ChatUI

// The one-to-one conversation: notice rows, the transcript, the lower rows
// and the composer. It only draws `view` and forwards input to it.
//
// Object names (tests find items by them):
//   conversation-screen            this item
//   conversation-key-notice        the developer-key or changed-key warning above the transcript (text)
//   conversation-stranger          "Этого человека нет в ваших контактах" (text), with
//     chat-add-contact             "Добавить в контакты"
//   conversation-offer             "@login предлагает разрешить удаление сообщений в этом чате"
//                                  (text), with chat-delete-accept and chat-delete-decline
//   conversation-newest            "К последним сообщениям" while an older page is on show
//   conversation-older             "Предыдущие сообщения" while older history exists
//   conversation-transcript-area   the capture-protected area of the transcript, where a swipe
//                                  back may start (not on the quote strips, chips or the arrow)
//   conversation-backdrop          the transcript's ground, with conversation-pattern, its tiles
//   conversation-spinner           while the first page is being read
//   conversation-empty             "Сообщений пока нет" (text)
//   conversation-transcript        the ListView of day chips and bubbles
//     day-<record id hex>          a day chip (text: its date), keyed by the day's first record
//     bubble-<record id hex>       a bubble; inside it:
//       bubble-author              "@login" above an incoming run (text)
//       bubble-quote               the quote strip (text: its accessibility label); inside it
//         bubble-quote-author      "@login", "Вы" or "Ответ" (text)
//         bubble-quote-excerpt     the answered record's excerpt (text)
//       bubble-text                the body (text)
//       bubble-edited              "изменено"
//       bubble-time                the time of day (text)
//       bubble-status              own records only (text: "В очереди", "✓ Принято сервером",
//                                  "✓✓ Доставлено" or the failure text), with
//         bubble-status-help       the hover help over the two ticks (text)
//       bubble-menu                the context menu (long press or right click), with
//         bubble-menu-reply        "Ответить"
//         bubble-menu-copy         "Копировать"
//         bubble-menu-edit         "Изменить"
//         bubble-menu-delete       "Удалить…"
//         bubble-menu-react        the "Реакция" submenu: bubble-react-<code in hex>, each quick
//                                  emoji, and bubble-react-clear "Убрать мои реакции"
//       bubble-chips               the reaction chips: bubble-chip-<code in hex> (text: the emoji
//                                  and, from two on, the count; `mine` outlined)
//   conversation-latest-arrow      the bottom-corner arrow back to the newest messages
//   conversation-history-error     "Не удалось прочитать историю." (text)
//   conversation-queue-problem     the mailbox's notice about sending to the peer (text)
//   conversation-retained-notice   the mailbox's retained notice (text), with
//     conversation-retained-notice-close  "Скрыть"
//   conversation-deletion-note     the delete switch's note (text), with
//     conversation-deletion-note-close  "Скрыть"
//   conversation-error             the failure text of a refused send, edit or reaction (text)
//   chat-delete-dialog             the delete question while it is asked
//   conversation-draft-problem     the draft problem row (text), with
//     conversation-draft-retry     "Повторить"
//   conversation-attaching         the spinner under the divider with "Добавляем вложение…" while a
//                                  picked file is being queued (text)
//   conversation-composer          the composer bar; inside it:
//     conversation-attach          the attach button (asks the client view for the chooser)
//     conversation-banner          the reply banner, with conversation-banner-title,
//                                  conversation-banner-detail and conversation-banner-cancel
//     conversation-counter         "3600/4000"-style counter (text)
//     conversation-draft           the text field (text)
//     conversation-send            the send button
//   conversation-file-request      the file dialog while a file request is open
//   conversation-photo-library     the picture dialog while the photo library sheet is open
//   conversation-drawing           the drawing sheet (drawing-sheet) while it is open
//   conversation-photo             the photo sheet (photo-sheet) while the photo desk's draft is shown
//   conversation-camera            the still camera (photo-camera) while the camera sheet is open
//   conversation-canvas-banner     the canvas banner (canvas-banner-button) under the divider while it
//                                  has a title, the key is unchanged and the link is up
//   note-notice                    the voice-note notice, then conversation-dictation-strip and
//                                  conversation-speak-strip
//   conversation-shared-canvas     the shared canvas screen (canvas-screen) while its sheet is open
//   file bubbles hold bubble-card with the attachment card (attachment-card-…)
Rectangle {
    id: screen
    objectName: "conversation-screen"

    required property ClassicConversationView view
    required property classicPalette colors

    color: screen.colors.surface

    // Whether file requests raise the system file dialog; off where none
    // can be shown (an offscreen window answers the requests itself).
    property bool fileDialogs: true
    // The desktop's file chooser; where none answers on its bus, the app's
    // own dialog shows each request.
    property ChatFilePortal filePortal: ChatFilePortal {}

    // The open file request and the open photo library sheet, or "". Held
    // apart from the view, which tells of a change on every poll: a string
    // property tells only when its value changes, so a request is routed,
    // and its dialog made, once for as long as it is open.
    readonly property string fileDialogRequest: screen.fileDialogs ? screen.view.fileRequest : ""
    readonly property string photoDialogSheet: screen.fileDialogs && screen.view.sheet === "photo"
                                               ? screen.view.sheetId : ""
    // Each one either with the desktop's chooser or in the app's own dialog.
    property string portalFileRequest: ""
    property string portalPhotoSheet: ""
    property string ownFileRequest: ""
    property string ownPhotoSheet: ""
    readonly property list<string> pictureGlobs: ["*.jpg", "*.jpeg", "*.png", "*.heic", "*.heif", "*.webp",
                                                  "*.gif", "*.bmp", "*.tif", "*.tiff"]

    function portalAnswers(): bool {
        return screen.filePortal.available
    }
    function routeFileRequest() {
        const request = screen.fileDialogRequest
        screen.portalFileRequest = ""
        screen.ownFileRequest = ""
        if (request === "") return
        if (screen.portalAnswers()) {
            screen.portalFileRequest = request
            screen.filePortal.openFile(request, "Выбрать файл", screen.filePortal.homeFolder, "", [],
                                       screen.Window.window)
        } else {
            screen.ownFileRequest = request
        }
    }
    function routePhotoSheet() {
        const sheet = screen.photoDialogSheet
        screen.portalPhotoSheet = ""
        screen.ownPhotoSheet = ""
        if (sheet === "") return
        if (screen.portalAnswers()) {
            screen.portalPhotoSheet = sheet
            screen.filePortal.openFile(sheet, "Выбрать фото", screen.filePortal.picturesFolder, "Изображения",
                                       screen.pictureGlobs, screen.Window.window)
        } else {
            screen.ownPhotoSheet = sheet
        }
    }
    onFileDialogRequestChanged: screen.routeFileRequest()
    onPhotoDialogSheetChanged: screen.routePhotoSheet()
    Component.onCompleted: {
        screen.routeFileRequest()
        screen.routePhotoSheet()
    }

    Connections {
        target: screen.filePortal
        function onPicked(request: string, file: url) {
            if (request === screen.portalFileRequest) screen.view.filePicked(request, file)
            else if (request === screen.portalPhotoSheet) screen.view.photoPicked(request, file)
        }
        function onCancelled(request: string) {
            if (request === screen.portalFileRequest) screen.view.fileCancelled(request)
            else if (request === screen.portalPhotoSheet) screen.view.sheetClosed(request)
        }
        function onFailed(request: string) {
            if (request === screen.portalFileRequest) screen.view.fileFailed(request)
            else if (request === screen.portalPhotoSheet) screen.view.photoChooserFailed(request)
        }
        // The portal could not show it: the app's own dialog does.
        function onRefused(request: string) {
            if (request === screen.portalFileRequest) {
                screen.portalFileRequest = ""
                screen.ownFileRequest = request
            } else if (request === screen.portalPhotoSheet) {
                screen.portalPhotoSheet = ""
                screen.ownPhotoSheet = request
            }
        }
    }

    ClassicChatTranscript {
        id: transcript
        view: screen.view
        colors: screen.colors
    }

    ConversationComposer {
        id: composer
        view: screen.view
    }

    ColumnLayout {
        id: content
        anchors.fill: parent
        spacing: 0

        ConversationNoticeRow {
            objectName: "conversation-key-notice"
            Layout.fillWidth: true
            colors: screen.colors
            text: screen.view.keyNotice
        }

        ConversationNoticeRow {
            objectName: "conversation-stranger"
            Layout.fillWidth: true
            stacked: true
            colors: screen.colors
            text: screen.view.showsStranger ? screen.view.strangerText : ""
            action: screen.view.addText
            actionName: "chat-add-contact"
            actionEnabled: screen.view.addEnabled
            onTriggered: screen.view.addContact()
        }

        ConversationNoticeRow {
            objectName: "conversation-offer"
            Layout.fillWidth: true
            stacked: true
            enabled: screen.view.offerEnabled
            colors: screen.colors
            text: screen.view.showsOffer ? screen.view.offerText : ""
            action: screen.view.acceptText
            actionName: "chat-delete-accept"
            second: screen.view.declineText
            secondName: "chat-delete-decline"
            onTriggered: screen.view.answerOffer(true)
            onSecondTriggered: screen.view.answerOffer(false)
        }

        Button {
            objectName: "conversation-newest"
            Layout.alignment: Qt.AlignHCenter
            visible: screen.view.showsNewest
            flat: true
            padding: 6
            text: screen.view.newestText
            onClicked: screen.view.showLatest()
        }

        Button {
            objectName: "conversation-older"
            Layout.alignment: Qt.AlignHCenter
            visible: screen.view.showsOlder
            flat: true
            padding: 6
            text: screen.view.olderText
            onClicked: screen.view.older()
        }

        // The transcript area is where a swipe back to the chats may start;
        // its own controls are not.
        ChatCaptureProtected {
            objectName: "conversation-transcript-area"
            Layout.fillWidth: true
            Layout.fillHeight: true
            role: ChatCaptureRole.Content
            coveredByCall: screen.view.callFace
            colors: screen.colors
            ChatSwipeRegion.excluding: false

            Rectangle {
                id: area
                objectName: "conversation-backdrop"
                anchors.fill: parent
                color: screen.colors.bubbleTint

                // The chat tile repeated behind the transcript.
                ClassicChatPattern {
                    objectName: "conversation-pattern"
                    anchors.fill: parent
                    color: screen.colors.patternTint
                    Accessible.ignored: true
                }

                ConversationTranscriptList {
                    anchors.fill: parent
                    visible: screen.view.hasHistory && !screen.view.empty
                    transcript: transcript
                    colors: screen.colors
                }

                Rectangle {
                    objectName: "conversation-empty-capsule"
                    anchors.centerIn: parent
                    visible: screen.view.empty
                    width: emptyText.implicitWidth + 24
                    height: emptyText.implicitHeight + 14
                    radius: height / 2
                    color: screen.colors.surface

                    Text {
                        id: emptyText
                        objectName: "conversation-empty"
                        textFormat: Text.PlainText
                        anchors.centerIn: parent
                        text: screen.view.emptyText
                        // The body style, at the user's text size.
                        font.pixelSize: 17 * ClassicTextScale.scale
                        color: screen.colors.muted
                        Accessible.role: Accessible.StaticText
                        Accessible.name: emptyText.text
                        Accessible.ignored: !screen.view.empty
                    }
                }

                BusyIndicator {
                    objectName: "conversation-spinner"
                    anchors.centerIn: parent
                    visible: !screen.view.hasHistory && screen.view.loading
                    running: visible
                }

                RoundButton {
                    objectName: "conversation-latest-arrow"
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.margins: 8
                    visible: screen.view.showsLatestArrow && screen.view.hasHistory
                    text: "↓"
                    // The title style, at the user's text size.
                    font.pixelSize: 28 * ClassicTextScale.scale
                    Accessible.name: screen.view.newestText
                    ChatSwipeRegion.excluding: true
                    onClicked: screen.view.showLatest()
                }
            }
        }

        ConversationNoticeRow {
            objectName: "conversation-history-error"
            Layout.fillWidth: true
            colors: screen.colors
            text: screen.view.historyError
        }

        ConversationNoticeRow {
            objectName: "conversation-queue-problem"
            Layout.fillWidth: true
            colors: screen.colors
            text: screen.view.queueProblem
        }

        ConversationNoticeRow {
            objectName: "conversation-retained-notice"
            Layout.fillWidth: true
            colors: screen.colors
            text: screen.view.retainedNotice
            closeLabel: screen.view.hideText
            closeName: "conversation-retained-notice-close"
            onClosed: screen.view.dismissRetainedNotice()
        }

        ConversationNoticeRow {
            objectName: "conversation-deletion-note"
            Layout.fillWidth: true
            colors: screen.colors
            text: screen.view.deletionNote
            closeLabel: screen.view.hideText
            closeName: "conversation-deletion-note-close"
            onClosed: screen.view.closeDeletionNote()
        }

        ConversationNoticeRow {
            objectName: "conversation-error"
            Layout.fillWidth: true
            colors: screen.colors
            text: screen.view.error
        }

        ConversationNoticeRow {
            objectName: "conversation-draft-problem"
            Layout.fillWidth: true
            colors: screen.colors
            text: screen.view.draftProblem
            action: screen.view.showsDraftRetry ? screen.view.retryText : ""
            actionName: "conversation-draft-retry"
            onTriggered: screen.view.retryDraft()
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: screen.colors.border
        }

        // Under the divider: the canvas invitation, the spinner of a file
        // being added, then the voice-note, dictation and read-aloud strips.
        Loader {
            objectName: "conversation-canvas-banner"
            Layout.fillWidth: true
            active: screen.view.canvasBanner !== null
            visible: screen.view.showsCanvasBanner && (screen.view.canvasBanner?.shown ?? false)
            // qmllint disable unqualified
            sourceComponent: CanvasInvitationBanner {
                model: screen.view.canvasBanner
                colors: screen.colors
            }
            // qmllint enable unqualified
        }

        RowLayout {
            objectName: "conversation-attaching"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 4
            Layout.bottomMargin: 4
            visible: screen.view.attaching
            spacing: 6
            property string text: screen.view.attaching ? screen.view.attachingText : ""

            BusyIndicator {
                objectName: "conversation-attaching-spinner"
                Layout.preferredWidth: 18
                Layout.preferredHeight: 18
                running: screen.view.attaching
            }

            Text {
                textFormat: Text.PlainText
                text: screen.view.attachingText
                // The caption style, at the user's text size.
                font.pixelSize: 12 * ClassicTextScale.scale
                color: screen.colors.muted
                Accessible.role: Accessible.StaticText
                Accessible.name: screen.view.attachingText
                Accessible.ignored: !screen.view.attaching
            }
        }

        ClassicNoteNoticeRow {
            Layout.fillWidth: true
            session: screen.view.noteSession
            peer: screen.view.peer
            colors: screen.colors
        }

        Loader {
            objectName: "conversation-dictation-strip"
            Layout.fillWidth: true
            active: screen.view.dictationStrip !== null
            visible: active
            // qmllint disable unqualified
            sourceComponent: DictationStrip {
                strip: screen.view.dictationStrip
                colors: screen.colors
            }
            // qmllint enable unqualified
        }

        Loader {
            objectName: "conversation-speak-strip"
            Layout.fillWidth: true
            active: screen.view.speakStrip !== null
            visible: active
            // qmllint disable unqualified
            sourceComponent: SpeakStrip {
                strip: screen.view.speakStrip
                voices: screen.view.speakVoices
                colors: screen.colors
            }
            // qmllint enable unqualified
        }

        ConversationComposerBar {
            objectName: "conversation-composer"
            Layout.fillWidth: true
            composer: composer
            colors: screen.colors
            maxHeight: Math.max(screen.height * 0.47, 46)
            onAttach: screen.view.openAttachments()
            reduceMotion: screen.view.reducedMotion
            noteButton: screen.view.noteButton
            notePanel: screen.view.notePanel
            showsMicrophone: screen.view.showsMicrophone
            dictationButton: screen.view.showsDictation ? screen.view.dictationButton : null
        }
    }

    ClassicDeleteDialog {
        colors: screen.colors
        asking: screen.view.deleteAsked
        choiceIds: screen.view.deleteChoiceIds
        choiceTitles: screen.view.deleteChoiceTitles
        reason: screen.view.deleteReason
        onChosen: (index) => screen.view.chooseDelete(index)
        onDismissed: screen.view.dismissDelete()
    }

    // While a sheet lies over the conversation only it is read: the
    // conversation, the page's header and the rest of the window leave the
    // accessibility tree (the app's file chooser covers the window by
    // itself). While a sheet asks its question, only the question is read:
    // the sheet's cover lets go and the question's own takes the window.
    ClassicAccessibleCover {
        alone: sharedSheet
        covered: sharedSheet.active && !(screen.view.sharedCanvas?.confirmLeave ?? false)
    }
    ClassicAccessibleCover {
        alone: cameraSheet
        covered: cameraSheet.active
    }
    ClassicAccessibleCover {
        alone: photoSheet
        covered: photoSheet.active && !(screen.view.photoDraft?.asking ?? false)
    }
    ClassicAccessibleCover {
        alone: drawingSheet
        covered: drawingSheet.active && !(screen.view.drawingCanvas?.confirm ?? false)
    }

    // The sheet lying over the conversation, the topmost where two do; the
    // page's header takes no press while one does.
    readonly property Item openSheet: drawingSheet.active ? drawingSheet
                                    : photoSheet.active ? photoSheet
                                    : cameraSheet.active ? cameraSheet
                                    : sharedSheet.active ? sharedSheet : null


    // The shared canvas, over the whole conversation while its sheet is open.
    // Every sheet is covered while the app is not in front.
    Loader {
        id: sharedSheet
        objectName: "conversation-shared-canvas"
        anchors.fill: parent
        z: 10
        active: screen.view.sheet === "shared" && screen.view.sharedCanvas !== null
        // qmllint disable unqualified
        sourceComponent: ChatPrivateSheet {
            ClassicSharedCanvasScreen {
                anchors.fill: parent
                view: screen.view.sharedCanvas
                colors: screen.colors
            }
        }
        // qmllint enable unqualified
    }

    // The app's own chooser, one for every file request it shows; its
    // answers name the request. It starts in the user's home.
    Instantiator {
        model: screen.ownFileRequest !== "" ? [screen.ownFileRequest] : []
        // qmllint disable unqualified
        delegate: ChatFileChooser {
            id: dialog
            required property string modelData
            objectName: "conversation-file-request"
            // Made outside the item tree: it shows over the screen's window.
            host: screen
            colors: screen.colors
            title: "Выбрать файл"
            currentFolder: screen.filePortal.homeFolder
            onAccepted: screen.view.filePicked(dialog.modelData, dialog.selectedFile)
            onRejected: screen.view.fileCancelled(dialog.modelData)
            Component.onCompleted: dialog.open()
        }
        // qmllint enable unqualified
    }

    // The photo library: the system keeps no photo library, so its sheet is
    // the app's chooser for picture files, starting in the user's pictures.
    // One chooser per sheet id.
    Instantiator {
        model: screen.ownPhotoSheet !== "" ? [screen.ownPhotoSheet] : []
        // qmllint disable unqualified
        delegate: ChatFileChooser {
            id: library
            required property string modelData
            objectName: "conversation-photo-library"
            host: screen
            colors: screen.colors
            title: "Выбрать фото"
            currentFolder: screen.filePortal.picturesFolder
            nameFilters: screen.pictureGlobs
            onAccepted: screen.view.photoPicked(library.modelData, library.selectedFile)
            onRejected: screen.view.sheetClosed(library.modelData)
            Component.onCompleted: library.open()
        }
        // qmllint enable unqualified
    }

    // The still camera while its sheet is open; its shot or cancel comes
    // back to the conversation through the camera's report.
    Loader {
        id: cameraSheet
        objectName: "conversation-camera"
        anchors.fill: parent
        z: 11
        active: screen.view.stillCamera !== null
        // qmllint disable unqualified
        sourceComponent: ChatPrivateSheet {
            ChatStillCameraSheet {
                anchors.fill: parent
                camera: screen.view.stillCamera
                colors: screen.colors
            }
        }
        // qmllint enable unqualified
    }

    // The photo sheet for the photo desk's draft of this chat: it sends
    // through the conversation and goes when the desk lets go of the draft.
    Loader {
        id: photoSheet
        objectName: "conversation-photo"
        anchors.fill: parent
        z: 11
        active: screen.view.photoDraft !== null && screen.view.photoDesk !== null
        // qmllint disable unqualified
        sourceComponent: ChatPrivateSheet {
            ChatPhotoSheet {
                anchors.fill: parent
                draft: screen.view.photoDraft
                desk: screen.view.photoDesk
                peer: screen.view.peer
                send: d => screen.view.sendPhoto(d)
                colors: screen.colors
            }
        }
        // qmllint enable unqualified
    }

    // The drawing sheet, over the whole conversation while it is open,
    // covered while the app is not in front.
    Loader {
        id: drawingSheet
        objectName: "conversation-drawing"
        anchors.fill: parent
        z: 11
        active: screen.view.drawingCanvas !== null
        // qmllint disable unqualified
        sourceComponent: ChatPrivateSheet {
            ClassicDrawingSheet {
                anchors.fill: parent
                canvas: screen.view.drawingCanvas
                colors: screen.colors
            }
        }
        // qmllint enable unqualified
    }
}
