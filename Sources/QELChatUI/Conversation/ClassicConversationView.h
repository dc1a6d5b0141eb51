#pragma once

#include "QELActor/Actor.h"
#include "QELChatStore/ChatStoreRecords.h"
#include "QELChatUI/Actions/ClassicDeleteSwitch.h"
#include "QELChatUI/Canvas/ClassicCanvasInvitationBanner.h"
#include "QELChatUI/Canvas/ClassicSharedCanvasView.h"
#include "QELChatUI/Conversation/ConversationActions.h"
#include "QELChatUI/Conversation/ConversationComposerRules.h"
#include "QELChatUI/Conversation/ConversationMailbox.h"
#include "QELChatUI/Conversation/ConversationPaging.h"
#include "QELChatUI/Conversation/ConversationValues.h"
#include "QELChatUI/Drawing/ClassicDrawingCanvas.h"
#include "QELChatUI/Model/ClassicClientClock.h"
#include "QELChatUI/Notes/ClassicNoteViews.h"
#include "QELChatUI/Photo/ChatPhotoDesk.h"
#include "QELChatUI/Photo/ChatPhotoPicker.h"
#include "QELChatUI/Speech/ClassicSpeakViews.h"
#include "QELChatUI/Speech/ClassicSpeechViews.h"
#include "QELClassicMessaging/Contacts/ClassicDeveloper.h"
#include "QELWire/Secret.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qel {

class ChatAttachmentMailbox;
class ChatCameraAccess;
class ChatInkDocument;
class ChatPhotoImport;
class ClassicMessageClipboard;
struct ChatAttachmentDraft;
struct ChatAttachmentRequest;

// What the conversation asks of the photo desk: whether it holds a photo
// draft for a peer, and opening that draft again.
class ConversationPhotoDesk {
public:
    virtual ~ConversationPhotoDesk() = default;
    virtual bool holdsDraft(const std::string& peer) = 0;
    virtual void showDraft(const std::string& peer) = 0;
};


// The one-to-one conversation: one page of the chat's records kept current
// by the history task, the composer with its stored draft, and sending.
// Every member is used on the main thread. Each task captures a generation
// of its kind and writes nothing once the generation has moved (a new task
// of the kind, the screen leaving, the scene or the link going away).
class ClassicConversationView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Built by the client view")
    Q_PROPERTY(QString peer READ peerText CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString historyError READ historyErrorText NOTIFY changed)
    Q_PROPERTY(QString draft READ draftText WRITE editText NOTIFY changed)
    Q_PROPERTY(bool draftReady READ draftReady NOTIFY changed)
    Q_PROPERTY(QString draftProblem READ draftProblemText NOTIFY changed)
    Q_PROPERTY(bool sending READ sending NOTIFY changed)
    Q_PROPERTY(QString error READ errorText NOTIFY changed)
    Q_PROPERTY(bool editorEnabled READ editorEnabled NOTIFY changed)
    Q_PROPERTY(bool sendEnabled READ sendEnabled NOTIFY changed)
    Q_PROPERTY(QString counter READ counterText NOTIFY changed)
    Q_PROPERTY(bool reconnecting READ reconnecting NOTIFY changed)
    Q_PROPERTY(bool hasHistory READ hasHistory NOTIFY changed)
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    Q_PROPERTY(bool showsOlder READ showsOlder NOTIFY changed)
    Q_PROPERTY(bool showsNewest READ showsNewest NOTIFY changed)
    Q_PROPERTY(bool showsLatestArrow READ showsLatestArrow NOTIFY changed)
    Q_PROPERTY(QString keyNotice READ keyNoticeText NOTIFY changed)
    Q_PROPERTY(QString queueProblem READ queueProblemText NOTIFY changed)
    Q_PROPERTY(QString retainedNotice READ retainedNoticeText NOTIFY changed)
    Q_PROPERTY(bool showsDraftRetry READ showsDraftRetry NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText CONSTANT)
    Q_PROPERTY(QString olderText READ olderText CONSTANT)
    Q_PROPERTY(QString newestText READ newestText CONSTANT)
    Q_PROPERTY(QString retryText READ retryText CONSTANT)
    Q_PROPERTY(QString hideText READ hideText CONSTANT)
    Q_PROPERTY(bool attaching READ attaching NOTIFY changed)
    Q_PROPERTY(QString attachingText READ attachingText CONSTANT)
    Q_PROPERTY(bool canAttach READ canAttach NOTIFY changed)
    Q_PROPERTY(QString fileRequest READ fileRequestText NOTIFY changed)
    Q_PROPERTY(QString sheet READ sheetText NOTIFY changed)
    Q_PROPERTY(QString sheetId READ sheetIdText NOTIFY changed)
    // The drawing sheet while it is open, else none.
    Q_PROPERTY(qel::ClassicDrawingCanvas* drawingCanvas READ drawingCanvas NOTIFY changed)
    // The photo sheet's draft while the photo sheet is open, else none; the
    // photo desk (none without one).
    Q_PROPERTY(qel::ChatPhotoDraft* photoDraft READ photoDraft NOTIFY changed)
    Q_PROPERTY(qel::ChatPhotoDesk* photoDesk READ photoDeskObject NOTIFY changed)
    Q_PROPERTY(qel::ChatPhotoPicker* photoPicker READ photoPicker NOTIFY changed)
    Q_PROPERTY(qel::ChatStillCamera* stillCamera READ stillCamera NOTIFY changed)
    // The picture dialog's reader while the photo library sheet is open,
    // the still camera while its sheet is open; else none.
    // The delete controls of the chat and the rows they add.
    Q_PROPERTY(qel::ClassicDeleteSwitch* deletion READ deletion NOTIFY changed)
    Q_PROPERTY(bool showsStranger READ showsStranger NOTIFY changed)
    Q_PROPERTY(bool addEnabled READ addEnabled NOTIFY changed)
    Q_PROPERTY(bool showsOffer READ showsOffer NOTIFY changed)
    Q_PROPERTY(bool offerEnabled READ offerEnabled NOTIFY changed)
    Q_PROPERTY(QString offerText READ offerText NOTIFY changed)
    Q_PROPERTY(QString deletionNote READ deletionNote NOTIFY changed)
    Q_PROPERTY(QString strangerText READ strangerText CONSTANT)
    Q_PROPERTY(QString addText READ addText CONSTANT)
    Q_PROPERTY(QString acceptText READ acceptText CONSTANT)
    Q_PROPERTY(QString declineText READ declineText CONSTANT)
    // The delete question while it is asked.
    Q_PROPERTY(bool deleteAsked READ deleteAsked NOTIFY changed)
    Q_PROPERTY(QStringList deleteChoiceIds READ deleteChoiceIds NOTIFY changed)
    Q_PROPERTY(QStringList deleteChoiceTitles READ deleteChoiceTitles NOTIFY changed)
    Q_PROPERTY(QString deleteReason READ deleteReason NOTIFY changed)
    Q_PROPERTY(qel::ClassicNoteButton* noteButton READ noteButton NOTIFY changed)
    Q_PROPERTY(qel::ClassicNotePanel* notePanel READ notePanel NOTIFY changed)
    Q_PROPERTY(qel::ClassicNoteSession* noteSession READ noteSession NOTIFY changed)
    Q_PROPERTY(bool showsMicrophone READ showsMicrophone NOTIFY changed)
    // Dictation and reading aloud: none without a speech host.
    Q_PROPERTY(qel::ClassicDictationButton* dictationButton READ dictationButton NOTIFY changed)
    Q_PROPERTY(qel::ClassicDictationStrip* dictationStrip READ dictationStrip NOTIFY changed)
    Q_PROPERTY(qel::ClassicSpeakStrip* speakStrip READ speakStrip NOTIFY changed)
    Q_PROPERTY(qel::ClassicSpeakVoiceList* speakVoices READ speakVoices NOTIFY changed)
    Q_PROPERTY(bool showsDictation READ showsDictation NOTIFY changed)
    // The shared canvas: none without the canvas side of the mailbox.
    Q_PROPERTY(qel::ClassicCanvasInvitationBanner* canvasBanner READ canvasBanner NOTIFY changed)
    Q_PROPERTY(bool showsCanvasBanner READ showsCanvasBanner NOTIFY changed)
    Q_PROPERTY(qel::ClassicSharedCanvasView* sharedCanvas READ sharedCanvas NOTIFY changed)
    // The call face covers the app: the transcript's capture shield shows
    // no screenshot notice then.
    Q_PROPERTY(bool callFace READ callFace NOTIFY changed)
    // Reduced motion, the app's (the root view says): the attach button's
    // pressed fill and the attachment viewers' curtains change at once.
    Q_PROPERTY(bool reducedMotion READ reducedMotion NOTIFY changed)

public:
    static constexpr std::uint64_t pollNanoseconds = 2'000'000'000;
    static constexpr std::uint64_t photoReturnNanoseconds = 700'000'000;
    static constexpr const char* historyFailed = "Не удалось прочитать историю.";
    static constexpr const char* sendFailed = "Не удалось сохранить сообщение в очереди.";
    static constexpr const char* draftTooLong = "Текст слишком длинный для черновика.";
    static constexpr const char* draftRefused = "Не удалось принять изменение черновика.";
    static constexpr const char* draftNotSaved = "Не удалось сохранить черновик.";
    static constexpr const char* draftNotRead = "Не удалось открыть черновик.";
    static constexpr const char* keyChangedNotice = "Ключи собеседника изменились. Сверьте отпечаток перед отправкой.";
    static constexpr const char* emptyHistory = "Сообщений пока нет";
    static constexpr const char* olderTitle = "Предыдущие сообщения";
    static constexpr const char* newestTitle = "К последним сообщениям";
    static constexpr const char* retryTitle = "Повторить";
    static constexpr const char* hideTitle = "Скрыть";
    static constexpr const char* attachingTitle = "Добавляем вложение…";
    static constexpr const char* attachFailed = "Не удалось добавить вложение.";
    static constexpr const char* chooseFailed = "Не удалось выбрать файл.";

    ClassicConversationView(std::shared_ptr<ConversationMailbox> box, std::string peer,
                            std::shared_ptr<ClassicClientClock> clock, QObject* parent = nullptr);
    ~ClassicConversationView() override;

    // Inputs.
    void setSceneActive(bool active);
    void setReconnecting(bool reconnecting);
    void setChangedKey(bool changed);
    // The built-in developer contact's key state, given for that chat only.
    void setDeveloper(std::optional<ClassicDeveloperState> developer);
    bool reconnecting() const noexcept { return reconnecting_; }
    bool changedKey() const noexcept { return changedKey_; }
    const std::string& peer() const noexcept { return peer_; }
    const std::shared_ptr<ConversationMailbox>& box() const noexcept { return box_; }
    // The process's message copy; without one the bubbles offer no copy.
    void setClipboard(std::shared_ptr<ClassicMessageClipboard> clipboard);
    const std::shared_ptr<ClassicMessageClipboard>& clipboard() const noexcept { return clipboard_; }

    // The attachment side of the mailbox; without one the bubbles show a
    // file's name only and nothing can be attached.
    void setAttachments(std::shared_ptr<ChatAttachmentMailbox> attachments);
    const std::shared_ptr<ChatAttachmentMailbox>& attachments() const noexcept { return attachments_; }

    // Whether a call or a shared canvas is live now (then neither a voice
    // note nor a dictation may start); none: never.
    using LiveAudio = std::function<asio::awaitable<bool>()>;
    // Voice notes: the model's one session and player, and the live check.
    // Without them the composer has no microphone.
    void setNotes(ClassicNoteSession* session, ClassicNotePlayer* player, LiveAudio live);
    ClassicNoteButton* noteButton() const { return noteButton_; }
    ClassicNotePanel* notePanel() const { return notePanel_; }
    ClassicNoteSession* noteSession() const { return noteSession_; }
    ClassicNotePlayer* notePlayer() const { return notePlayer_; }
    // How the microphone and the recording panel queue a finished note.
    const ClassicNoteSession::Send& noteSend() const noexcept { return noteSend_; }
    // The composer shows the microphone in normal mode while its text has
    // no content and nothing is being sent; while a file is being added,
    // only when a recording of this chat is under way.
    bool showsMicrophone() const;

    // Dictation, voice-note texts and reading aloud: the model's two desks,
    // the speech side of the mailbox, the speech host's name for the consent
    // texts and the live check of calls and shared canvases. Without them
    // the composer has no dictation button and the bubbles offer no reading
    // aloud.
    void setSpeech(voice::ClassicSpeechDesk* speech, voice::ClassicSpeakDesk* speak,
                   std::shared_ptr<ClassicSpeechMailbox> box, QString host, LiveAudio live);
    voice::ClassicSpeechDesk* speechDesk() const { return speechDesk_; }
    voice::ClassicSpeakDesk* speakDesk() const { return speakDesk_; }
    const std::shared_ptr<ClassicSpeechMailbox>& speechBox() const noexcept { return speechBox_; }
    const QString& speechHost() const noexcept { return speechHost_; }
    ClassicDictationButton* dictationButton() const { return dictationButton_; }
    ClassicDictationStrip* dictationStrip() const { return dictationStrip_; }
    ClassicSpeakStrip* speakStrip() const { return speakStrip_; }
    ClassicSpeakVoiceList* speakVoices() const { return speakVoices_; }
    // The composer's dictation slot: in normal mode (no edit running).
    bool showsDictation() const { return dictationButton_ != nullptr && !editing_; }
    // A sheet, the file chooser, an edit or a changed key covers the
    // composer: dictation stops and no text is taken.
    bool dictationCovered() const { return attachmentSheet_.has_value() || fileRequest_.has_value() || editing_ || changedKey_; }
    // Whether the call face covers the app. Coming up, it closes the sheet
    // and the file chooser, drops the attachment work, the photo sheet's
    // return and the delete question; going away, it brings a pending photo
    // draft of this chat back.
    void setCallFace(bool shown);
    bool callFace() const noexcept { return callFace_; }
    void setReducedMotion(bool reduced);
    bool reducedMotion() const noexcept { return reducedMotion_; }
    // The photo sheet must not open (the call face covered the screen when
    // it was shown or last changed).
    bool photoCovered() const noexcept { return photoCovered_; }
    // Sets the speech desk's watched chat: this one while the screen is
    // mounted, the scene active, nothing covers the composer and no call
    // face shows; none otherwise. Absent arguments take the screen's values.
    void watchDictation(std::optional<std::string> peer = std::nullopt, std::optional<bool> covered = std::nullopt,
                        std::optional<bool> call = std::nullopt, std::optional<bool> active = std::nullopt);
    // "Озвучить" on a bubble: whether it is offered, and asking for it.
    bool offersSpeaking(const StoredMessage& record) const;
    void speakRecord(const StoredMessage& record);

    // The shared canvas with the contact: the banner in the conversation and
    // the canvas screen shown as the "shared" sheet. The banner's tap and
    // the chooser's shared canvas show it; the screen's close hides it.
    void setCanvas(std::shared_ptr<SharedCanvasMailbox> canvas);
    ClassicCanvasInvitationBanner* canvasBanner() const { return canvasBanner_; }
    // The banner stands under the divider unless the key changed or the
    // link is being rebuilt.
    bool showsCanvasBanner() const noexcept { return canvasBanner_ != nullptr && !changedKey_ && !reconnecting_; }
    ClassicSharedCanvasView* sharedCanvas() const { return sharedCanvas_; }
    Q_INVOKABLE void openSharedCanvas();
    Q_INVOKABLE void sharedCanvasClosed();

    // The message actions of the mailbox; without them nothing can be
    // edited, reacted to or deleted and the polls read no consent.
    void setActions(std::shared_ptr<ConversationActions> actions);
    const std::shared_ptr<ConversationActions>& actions() const noexcept { return actions_; }
    // The client view's delete switch and the signed-in login: the screen
    // binds the switch to its chat whenever it is shown.
    void setDeletion(ClassicDeleteSwitch* deletion, std::string owner);
    ClassicDeleteSwitch* deletion() const { return deletion_; }

    // The delete controls' rows.
    bool showsStranger() const;
    bool addEnabled() const;
    bool showsOffer() const;
    bool offerEnabled() const;
    QString offerText() const;
    QString deletionNote() const;
    static QString strangerText();
    static QString addText();
    static QString acceptText();
    static QString declineText();
    Q_INVOKABLE void addContact();
    // The offer banner's answers.
    Q_INVOKABLE void answerOffer(bool on);
    Q_INVOKABLE void closeDeletionNote();

    // Deleting a message: the check, then the question, then the switch.
    void askDelete(const StoredMessage& record);
    void performDelete(const StoredMessage& record, ClassicDeleteChoice choice);
    Q_INVOKABLE void chooseDelete(int index);
    Q_INVOKABLE void dismissDelete();
    const std::optional<ClassicDeleteAsk>& deleteAsk() const noexcept { return deleteAsk_; }
    bool deleteAsked() const noexcept { return deleteAsk_.has_value(); }
    QStringList deleteChoiceIds() const;
    QStringList deleteChoiceTitles() const;
    QString deleteReason() const { return deleteAsk_ ? text(deleteAsk_->reason) : QString(); }

    // Editing an own sent message: the check opens the edit, the composer's
    // send saves it.
    void beginEdit(const StoredMessage& record);
    void submitEdit();
    Q_INVOKABLE void cancelEdit();
    // The composer's field: the edit's text while editing, else the draft.
    const std::string& composerText() const noexcept { return editing_ ? editing_->text : draft_; }
    void typed(const std::string& text);
    // Toggles one emoji of the user's reactions on a record; none clears them.
    void react(const StoredMessage& record, std::optional<std::uint32_t> code);
    // Moves whenever quoted records must be read again.
    std::uint64_t quoteRevision() const noexcept { return quoteRevision_; }

    // Life: the screen comes into view and leaves it.
    Q_INVOKABLE void shown();
    Q_INVOKABLE void gone();
    bool mounted() const noexcept { return mounted_; }

    // History. `show` cancels the running history task and starts a new one
    // unless the scene is inactive, the link is being rebuilt or the screen
    // is not in view.
    void show(std::optional<MessageCursor> before, std::optional<Bytes> seeking, bool replacing);
    // The newest page, seeking an own record.
    void latest(std::optional<Bytes> seeking);
    // The page before the oldest record on show.
    Q_INVOKABLE void older();
    // The transcript's report of its follow flag.
    Q_INVOKABLE void followChanged(bool following);
    // A quoted record not on show: the page ending with it, focused.
    void seek(const StoredMessage& record);
    // "К последним сообщениям": the newest page, no own record to reveal.
    Q_INVOKABLE void showLatest();
    const std::optional<ClassicChatFocus>& focus() const noexcept { return focus_; }

    const std::optional<StoredChatPage>& history() const noexcept { return history_; }
    const std::optional<MessageCursor>& before() const noexcept { return before_; }
    bool loading() const noexcept { return loading_; }
    const std::optional<std::string>& historyError() const noexcept { return historyError_; }
    const std::optional<std::string>& queueProblem() const noexcept { return queueProblem_; }
    const std::optional<std::string>& retainedNotice() const noexcept { return retainedNotice_; }
    const ConversationFollow& follow() const noexcept { return follow_; }
    std::uint64_t latestRequest() const noexcept { return latestRequest_; }
    const std::optional<Bytes>& revealOwn() const noexcept { return revealOwn_; }

    // The composer.
    // The field's setter: stages the text as the chat's draft and writes it
    // in the background; a refused change leaves the draft as it was.
    void edit(const std::string& text);
    void restoreDraft();
    Q_INVOKABLE void send();
    void setReplyTo(std::optional<StoredMessage> record);
    // The transcript's reply action: only while shown, the key unchanged, no
    // edit running, and for a record that can be answered.
    void reply(const StoredMessage& record);
    Q_INVOKABLE void cancelReply() { setReplyTo(std::nullopt); }
    // The draft problem row's button: the current text again when the draft
    // was read, else another read.
    Q_INVOKABLE void retryDraft();
    // The retained notice's close: gone at once, then the mailbox forgets it.
    Q_INVOKABLE void dismissRetainedNotice();
    const std::optional<StoredMessage>& replyTo() const noexcept { return replyTo_; }
    void setEditing(std::optional<ClassicEditDraft> editing);
    const std::optional<ClassicEditDraft>& editing() const noexcept { return editing_; }

    // Attachments. The composer's attach button asks the root view for the
    // chooser through `openAttachments`; the root view hands the choice back
    // as a request, carried out once per request id.
    void setOpenAttachments(std::function<void()> open) { openAttachments_ = std::move(open); }
    Q_INVOKABLE void openAttachments();
    void carryOut(const ChatAttachmentRequest& request);
    // The camera choice's access check, the photo library's reader and the
    // photo desk (none yet: then it never holds a draft).
    void setCamera(std::shared_ptr<ChatCameraAccess> camera) { camera_ = std::move(camera); }
    void setPhotoImport(std::shared_ptr<ChatPhotoImport> photos) { photos_ = std::move(photos); }
    void setPhotoDesk(std::shared_ptr<ConversationPhotoDesk> desk) { photoDesk_ = std::move(desk); }
    // The client model's photo desk: picked photos start drafts in it, the
    // photo sheet shows its draft for this peer and closes when the desk
    // lets go of it.
    void setPhotoDesk(std::shared_ptr<ChatPhotoDesk> desk);
    // Where the still camera's frames come from (the system camera unless
    // set) and where the photo work runs.
    void setStillFrames(std::shared_ptr<StillFrameSource> frames) { stillFrames_ = std::move(frames); }
    void setPhotoWork(std::shared_ptr<ChatPhotoWork> work) { photoWork_ = std::move(work); }
    // Moves by one whenever the chat's deletions changed; handed to every
    // attachment card for its viewer's album.
    void setDeletionSerial(std::uint64_t serial);
    std::uint64_t deletionSerial() const noexcept { return deletionSerial_; }

    // `choose` takes a chooser row (ChatAttachmentChoice): a file raises a
    // file request, which the screen answers with the picked file or a
    // cancel; a photo re-opens the photo desk's draft or shows the photo
    // library; the camera asks for access first; the canvases show their
    // sheets.
    Q_INVOKABLE void choose(int choice);
    const std::optional<ConversationSheet>& attachmentSheet() const noexcept { return attachmentSheet_; }
    // The sheet with `id` closed without a result.
    Q_INVOKABLE void sheetClosed(const QString& id);
    // The photo library's pick: with the photo desk the picture is read by
    // the sheet's picker and comes back through pickedPhoto; without it the
    // picture becomes a photo draft, queued.
    Q_INVOKABLE void photoPicked(const QString& sheet, const QUrl& picture);
    // The library sheet's chooser failed (not cancelled): the sheet closes
    // and says so.
    Q_INVOKABLE void photoChooserFailed(const QString& sheet);
    // The outcome of the picker or the camera sheet `id`: nothing when
    // cancelled, an error's text, or a picked photo that starts a draft in
    // the photo desk and opens the photo sheet. Only while the screen is
    // shown and `id` is the open sheet.
    void pickedPhoto(std::optional<ChatPhotoOutcome> outcome, const QString& id);
    // The photo sheet's send: the desk sends the draft through enqueue.
    Q_INVOKABLE void sendPhoto(qel::ChatPhotoDraft* draft);
    ChatPhotoDraft* photoDraft() const;
    ChatPhotoDesk* photoDeskObject() const { return photoDrafts_.get(); }
    ChatPhotoPicker* photoPicker() const {
        return attachmentSheet_ && attachmentSheet_->kind() == ConversationSheet::Kind::library ? photoPicker_.data()
                                                                                                 : nullptr;
    }
    ChatStillCamera* stillCamera() const {
        return attachmentSheet_ && attachmentSheet_->kind() == ConversationSheet::Kind::camera ? stillCamera_.data()
                                                                                                : nullptr;
    }
    // Opens the drawing sheet: over `base` in a new drawing when given,
    // else over the drawing kept from the last opening, else a new one. The
    // drawing is kept until the sheet discards or sends it.
    void openDrawing(std::optional<QImage> base = std::nullopt);
    ClassicDrawingCanvas* drawingCanvas() const { return drawingCanvas_; }
    const std::shared_ptr<ChatInkDocument>& keptDrawing() const noexcept { return drawingDocument_; }
    // Opens the photo desk's pending draft for this peer.
    void showPhoto();
    // Opens it again 0.7 s later, when the desk holds one; a newer call or
    // the screen leaving cancels the wait.
    void showPhotoSoon();
    // Queues a ready attachment with the reply target of the moment; throws
    // ClassicMailboxError keyChanged while the screen is not shown, the link
    // is being rebuilt or the key changed, else what the mailbox throws.
    static asio::awaitable<void> enqueue(QPointer<ClassicConversationView> self, ChatAttachmentDraft draft);
    // The same for plaintext already held wiping (a voice note), which goes
    // to the mailbox without another copy.
    static asio::awaitable<void> enqueue(QPointer<ClassicConversationView> self, PlainBytes bytes, std::string name,
                                         std::string kind, std::optional<Bytes> thumbnail);
    struct FileSelection {
        enum class Outcome { picked, cancelled, failed };
        Outcome outcome = Outcome::cancelled;
        std::vector<std::filesystem::path> files;
    };
    void finishFileSelection(const QUuid& request, FileSelection result);
    Q_INVOKABLE void filePicked(const QString& request, const QUrl& file);
    Q_INVOKABLE void fileCancelled(const QString& request);
    Q_INVOKABLE void fileFailed(const QString& request);
    // Queues one picked file under its own name (the path's last part).
    void importFile(const std::filesystem::path& file);
    // After a record of ours was queued: the reply banner goes when it still
    // holds `target`, and the newest page is read seeking the record.
    void placed(const Bytes& id, const std::optional<StoredMessage>& target);
    bool attaching() const noexcept { return attaching_; }
    bool canAttach() const noexcept {
        return attachments_ != nullptr && mounted_ && !attaching_ && !reconnecting_ && !changedKey_;
    }
    const std::optional<QUuid>& fileRequest() const noexcept { return fileRequest_; }
    static QString attachingText() { return QString::fromUtf8(attachingTitle); }

    const std::string& draft() const noexcept { return draft_; }
    bool draftReady() const noexcept { return draftReady_; }
    std::uint64_t draftRevision() const noexcept { return draftRevision_; }
    const std::optional<UUID>& storedDraftRevision() const noexcept { return storedDraftRevision_; }
    const std::optional<std::string>& draftProblem() const noexcept { return draftProblem_; }
    bool sending() const noexcept { return sending_; }
    const std::optional<std::string>& error() const noexcept { return error_; }
    bool editorEnabled() const;
    bool sendEnabled() const;

    // What the screen draws.
    bool hasHistory() const noexcept { return history_.has_value(); }
    bool empty() const noexcept { return history_ && history_->records.empty(); }
    bool showsOlder() const noexcept { return history_ && history_->before; }
    bool showsNewest() const noexcept { return before_.has_value(); }
    bool showsLatestArrow() const noexcept { return follow_.showsLatestArrow(!before_); }
    // The developer's key warning before the changed-key one; at most one.
    QString keyNoticeText() const;
    QString queueProblemText() const { return text(queueProblem_); }
    QString retainedNoticeText() const { return text(retainedNotice_); }
    bool showsDraftRetry() const noexcept { return draftProblem_ && !reconnecting_; }
    static QString emptyText() { return QString::fromUtf8(emptyHistory); }
    static QString olderText() { return QString::fromUtf8(olderTitle); }
    static QString newestText() { return QString::fromUtf8(newestTitle); }
    static QString retryText() { return QString::fromUtf8(retryTitle); }
    static QString hideText() { return QString::fromUtf8(hideTitle); }

Q_SIGNALS:
    void changed();
    // Records on show that are gone from a newly read page.
    void recordsVanished(const std::set<Bytes>& ids);

private:
    void notesShown();
    void notesGone();
    void notesInactive();
    // The microphone and the dictation button take touches while the
    // composer's editor does and nothing is being sent.
    void composerButtonsFollow();
    void speechShown();
    void speechGone();
    void speechInactive();
    void speechFollow();
    void takeDelivery();
    QString peerText() const { return QString::fromStdString(peer_); }
    static QString text(const std::optional<std::string>& value) {
        return value ? QString::fromStdString(*value) : QString();
    }
    QString historyErrorText() const { return text(historyError_); }
    QString draftText() const { return QString::fromStdString(composerText()); }
    void editText(const QString& value) { typed(value.toStdString()); }
    QString draftProblemText() const { return text(draftProblem_); }
    QString errorText() const { return text(error_); }
    QString sheetText() const {
        return attachmentSheet_ ? QString::fromStdString(attachmentSheet_->name()) : QString();
    }
    QString sheetIdText() const {
        return attachmentSheet_ ? QString::fromStdString(attachmentSheet_->id().text()) : QString();
    }
    bool sheetIs(ConversationSheet::Kind kind, const QString& id) const;
    // The photo desk holds a draft for this peer.
    bool photoDraftPending() const;
    // Shows the photo sheet for the desk's draft of this peer, when the
    // screen is shown and no other sheet is.
    void presentPhotoSheet();
    // The picker of the library sheet or the camera of the camera sheet,
    // made for the open sheet and gone with it.
    void makeSheetSources();
    void dropSheetSources();
    // The sheet on show goes, with what was made for it.
    void dropSheet();
    // After a sheet went: the photo editor comes back for this chat's draft.
    void sheetDismissed();
    static asio::awaitable<void> askCamera(QPointer<ClassicConversationView> self,
                                           std::shared_ptr<ChatCameraAccess> camera, std::uint64_t generation);
    static asio::awaitable<void> importPhoto(QPointer<ClassicConversationView> self,
                                             std::shared_ptr<ChatPhotoImport> photos, std::uint64_t generation,
                                             std::filesystem::path picture);
    static asio::awaitable<void> returnToPhoto(QPointer<ClassicConversationView> self,
                                               std::shared_ptr<ClassicClientClock> clock, std::uint64_t generation);
    QString fileRequestText() const {
        return fileRequest_ ? fileRequest_->toString(QUuid::WithoutBraces) : QString();
    }
    static asio::awaitable<void> sendFile(QPointer<ClassicConversationView> self,
                                          std::shared_ptr<ChatAttachmentMailbox> box, std::string peer,
                                          std::uint64_t generation, std::filesystem::path file,
                                          std::optional<StoredMessage> reply);
    QString counterText() const;
    ConversationComposerState composerState() const;
    void stopReading();
    void resume();

    struct Reading {
        std::optional<MessageCursor> before;
        std::optional<Bytes> seeking;
        bool replacing = false;
    };
    static asio::awaitable<void> readHistory(QPointer<ClassicConversationView> self,
                                             std::shared_ptr<ConversationMailbox> box,
                                             std::shared_ptr<ClassicClientClock> clock, std::string peer,
                                             std::uint64_t generation, Reading reading);
    static asio::awaitable<void> sendDraft(QPointer<ClassicConversationView> self,
                                           std::shared_ptr<ConversationMailbox> box, std::string peer,
                                           std::uint64_t generation, std::string text, std::uint64_t revision,
                                           std::optional<UUID> stored, std::optional<StoredMessage> reply);
    static asio::awaitable<void> readDraft(QPointer<ClassicConversationView> self,
                                           std::shared_ptr<ConversationMailbox> box, std::string peer,
                                           std::uint64_t generation, std::uint64_t revision);
    static asio::awaitable<void> writeDraft(QPointer<ClassicConversationView> self,
                                            std::shared_ptr<ConversationMailbox> box, std::string peer,
                                            std::uint64_t generation, std::uint64_t revision);
    bool readingLive(std::uint64_t generation) const noexcept { return generation == readingGeneration_; }
    void historyFailedNow();
    void deletionDone();
    // Drops the references to records of the chat that no longer exist.
    static asio::awaitable<void> followDeletion(QPointer<ClassicConversationView> self,
                                                std::shared_ptr<ConversationMailbox> box, std::string peer);
    // Whether the record still exists; none when that cannot be told now.
    static asio::awaitable<std::optional<bool>> exists(std::shared_ptr<ConversationMailbox> box, std::string peer,
                                                       Bytes id);
    static asio::awaitable<void> checkDelete(QPointer<ClassicConversationView> self,
                                             std::shared_ptr<ConversationActions> actions, std::string peer,
                                             std::uint64_t generation, StoredMessage record);
    static asio::awaitable<void> checkEdit(QPointer<ClassicConversationView> self,
                                           std::shared_ptr<ConversationActions> actions, std::string peer,
                                           std::uint64_t generation, StoredMessage record);
    static asio::awaitable<void> saveEdit(QPointer<ClassicConversationView> self,
                                          std::shared_ptr<ConversationActions> actions, std::string peer,
                                          std::uint64_t generation, Bytes id, std::string text);
    static asio::awaitable<void> sendReaction(QPointer<ClassicConversationView> self,
                                              std::shared_ptr<ConversationActions> actions, std::string peer,
                                              Bytes id, std::optional<std::uint32_t> code);
    bool boundHere() const { return deletion_ && deletion_->boundTo(peer_); }

    const std::shared_ptr<ConversationMailbox> box_;
    const std::string peer_;
    const std::shared_ptr<ClassicClientClock> clock_;

    bool sceneActive_ = true;
    bool reconnecting_ = false;
    bool changedKey_ = false;
    std::optional<ClassicDeveloperState> developer_;
    bool mounted_ = false;

    std::optional<StoredChatPage> history_;
    std::optional<MessageCursor> before_;
    bool loading_ = true;
    std::optional<std::string> historyError_;
    std::optional<std::string> queueProblem_;
    std::optional<std::string> retainedNotice_;
    ConversationFollow follow_;
    std::uint64_t latestRequest_ = 0;
    std::optional<Bytes> revealOwn_;
    std::optional<StoredMessage> replyTo_;
    std::optional<ClassicEditDraft> editing_;
    std::optional<ClassicChatFocus> focus_;
    std::uint64_t focusSerial_ = 0;
    std::shared_ptr<ClassicMessageClipboard> clipboard_;
    std::shared_ptr<ChatAttachmentMailbox> attachments_;
    QPointer<ClassicNoteSession> noteSession_;
    QPointer<ClassicNotePlayer> notePlayer_;
    ClassicNoteButton* noteButton_ = nullptr;
    ClassicNotePanel* notePanel_ = nullptr;
    ClassicNoteSession::Send noteSend_;
    QPointer<voice::ClassicSpeechDesk> speechDesk_;
    QPointer<voice::ClassicSpeakDesk> speakDesk_;
    std::shared_ptr<ClassicSpeechMailbox> speechBox_;
    QString speechHost_;
    ClassicDictationButton* dictationButton_ = nullptr;
    ClassicDictationStrip* dictationStrip_ = nullptr;
    ClassicSpeakStrip* speakStrip_ = nullptr;
    ClassicSpeakVoiceList* speakVoices_ = nullptr;
    ClassicCanvasInvitationBanner* canvasBanner_ = nullptr;
    ClassicSharedCanvasView* sharedCanvas_ = nullptr;
    bool callFace_ = false;
    bool reducedMotion_ = false;
    bool photoCovered_ = false;
    bool wasCovered_ = false;
    std::optional<QUuid> fileRequest_;
    std::function<void()> openAttachments_;
    std::optional<QUuid> carriedOut_;
    std::shared_ptr<ChatCameraAccess> camera_;
    std::shared_ptr<ChatPhotoImport> photos_;
    std::shared_ptr<ConversationPhotoDesk> photoDesk_;
    std::shared_ptr<ChatPhotoDesk> photoDrafts_;
    QPointer<ChatPhotoWatch> photoWatch_;
    QPointer<ChatPhotoPicker> photoPicker_;
    QPointer<ChatStillCamera> stillCamera_;
    std::shared_ptr<StillFrameSource> stillFrames_;
    std::shared_ptr<ChatPhotoWork> photoWork_ = ChatPhotoWork::pool();
    std::optional<ConversationSheet> attachmentSheet_;
    std::shared_ptr<ChatInkDocument> drawingDocument_;
    QPointer<ClassicDrawingCanvas> drawingCanvas_;
    BackgroundTask photoReturn_;
    std::uint64_t photoGeneration_ = 0;
    std::uint64_t deletionSerial_ = 0;
    bool attaching_ = false;
    BackgroundTask attachmentTask_;
    std::uint64_t attachmentGeneration_ = 0;

    std::shared_ptr<ConversationActions> actions_;
    QPointer<ClassicDeleteSwitch> deletion_;
    std::string owner_;
    std::vector<QMetaObject::Connection> deletionWatches_;
    std::optional<ClassicDeleteAsk> deleteAsk_;
    BackgroundTask deleteCheck_;
    std::uint64_t deleteCheckGeneration_ = 0;
    BackgroundTask editCheck_;
    std::uint64_t editCheckGeneration_ = 0;
    BackgroundTask reacting_;
    std::uint64_t quoteRevision_ = 0;

    std::string draft_;
    std::uint64_t draftRevision_ = 0;
    std::optional<UUID> storedDraftRevision_;
    bool draftReady_ = false;
    std::optional<std::string> draftProblem_;
    bool sending_ = false;
    std::optional<std::string> error_;

    BackgroundTask reading_;
    BackgroundTask restoring_;
    BackgroundTask writing_;
    BackgroundTask composing_;
    BackgroundTask dismissing_;
    std::uint64_t readingGeneration_ = 0;
    std::uint64_t restoringGeneration_ = 0;
    std::uint64_t writingGeneration_ = 0;
    std::uint64_t composingGeneration_ = 0;
};

}  // namespace qel
