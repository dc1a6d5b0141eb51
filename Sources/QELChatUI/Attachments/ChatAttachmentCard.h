#pragma once

// The attachment part of a message bubble: its state read from the
// mailbox, the faces it shows (picture, file), the action buttons, the
// polling that keeps the state current (every 700 ms while something is in
// flight, only while visible), the thumbnail, the automatic download of
// small incoming photos on an unmetered network, and the actions (fetch,
// open, save, resend, show the picture). Everything runs on the main thread;
// pictures are decoded off it.

#include "QELActor/Actor.h"
#include "QELChatStore/ChatStoreRecords.h"
#include "QELChatUI/Attachments/ChatAttachmentViewer.h"
#include "QELChatUI/Notes/ClassicNoteViews.h"
#include "QELChatUI/Speech/ClassicSpeechViews.h"
#include "QELClassicMessaging/Files/ClassicAttachmentInfo.h"
#include "QELClassicMessaging/Speech/ClassicVoiceNote.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace qel {

class ChatAttachmentMailbox;
class ChatAttachmentNetwork;
class ChatPictureDecoder;
class ChatPreviewFile;
class ChatPreviewRoot;
class ClassicClientClock;

// What a card works with besides the mailbox.
struct ChatAttachmentCardServices {
    std::shared_ptr<ClassicClientClock> clock;     // none: the main thread's timers
    std::shared_ptr<ChatPictureDecoder> decoder;   // none: the thread pool
    const ChatPreviewRoot* previewRoot = nullptr;  // none: the process's root
};

class ChatAttachmentCard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the conversation's bubble")
    Q_PROPERTY(bool online READ online WRITE setOnline NOTIFY changed)
    Q_PROPERTY(bool callFace READ callFace WRITE setCallFace NOTIFY changed)
    // Reduced motion, the app's: the viewer's picture curtain settles at once.
    Q_PROPERTY(bool reducedMotion READ reducedMotion NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(bool hasInfo READ hasInfo NOTIFY changed)
    // The voice face shows the note's bubble in place of the name, and
    // neither the size nor "Открыть".
    Q_PROPERTY(bool showsName READ showsName NOTIFY changed)
    Q_PROPERTY(bool showsSize READ showsSize NOTIFY changed)
    Q_PROPERTY(bool showsOpen READ showsOpen NOTIFY changed)
    Q_PROPERTY(QString sizeText READ sizeText NOTIFY changed)
    Q_PROPERTY(bool showsBar READ showsBar NOTIFY changed)
    Q_PROPERTY(double bar READ bar NOTIFY changed)
    Q_PROPERTY(bool spinning READ spinning NOTIFY changed)
    Q_PROPERTY(QVariant thumb READ thumbValue NOTIFY changed)
    Q_PROPERTY(bool hasThumb READ hasThumb NOTIFY changed)
    // The picture's place, kept once a thumbnail was shown: while one that
    // left the visible band decodes again on its way back, its button stays
    // on the keyboard's way and its row keeps its height.
    Q_PROPERTY(bool showsThumb READ showsThumb NOTIFY changed)
    Q_PROPERTY(QSizeF thumbSize READ thumbSize NOTIFY changed)
    Q_PROPERTY(bool thumbEnabled READ thumbEnabled NOTIFY changed)
    Q_PROPERTY(QString row READ row NOTIFY changed)
    Q_PROPERTY(QString note READ note NOTIFY changed)
    Q_PROPERTY(bool actionsEnabled READ actionsEnabled NOTIFY changed)
    Q_PROPERTY(bool downloadEnabled READ downloadEnabled NOTIFY changed)
    Q_PROPERTY(bool showsResend READ showsResend NOTIFY changed)
    Q_PROPERTY(bool resendEnabled READ resendEnabled NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool showsReadAgain READ showsReadAgain NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(qel::ChatAttachmentViewer* viewer READ viewer NOTIFY changed)
    Q_PROPERTY(bool exporting READ exporting NOTIFY changed)
    Q_PROPERTY(QString exportName READ exportName NOTIFY changed)
    Q_PROPERTY(bool voice READ voice NOTIFY changed)
    // Why the voice note cannot be played; once set the card shows the file face.
    Q_PROPERTY(QString voiceProblem READ voiceProblem NOTIFY changed)
    Q_PROPERTY(qel::ClassicNoteBubble* noteBubble READ noteBubble NOTIFY changed)
    Q_PROPERTY(qel::ClassicVoiceTextRow* textRow READ textRow NOTIFY changed)
    Q_PROPERTY(bool showsTextRow READ showsTextRow NOTIFY changed)

public:
    enum class Action { download, view, save, retry, picture, listen };

    static constexpr std::uint64_t pollNS = 700'000'000;
    static constexpr std::uint64_t inUseNS = 500'000'000;
    static constexpr std::uint64_t decodingNS = 400'000'000;
    static constexpr int thumbSide = 320;
    static constexpr int pictureSide = 2'560;
    static constexpr std::int64_t wholeDecode = 33'554'432;
    static constexpr std::int64_t automaticMost = 2'097'152;

    using Services = ChatAttachmentCardServices;

    ChatAttachmentCard(std::shared_ptr<ChatAttachmentMailbox> box, StoredMessage record, QString peer,
                       ChatAttachmentNetwork* network, ChatAttachmentCardServices services = ChatAttachmentCardServices(), QObject* parent = nullptr);
    ~ChatAttachmentCard() override;

    // Inputs; each change reacts as the card does (a new poll, a stop).
    void setRecord(StoredMessage record);
    void setOnline(bool online);
    void setCallFace(bool covered);
    void setReducedMotion(bool reduced);
    void setDeletions(std::uint64_t deletions);
    void setAlbum(std::vector<StoredMessage> album);
    void setMailbox(std::shared_ptr<ChatAttachmentMailbox> box);
    const StoredMessage& record() const noexcept { return record_; }
    bool online() const noexcept { return online_; }
    bool callFace() const noexcept { return callFace_; }
    bool reducedMotion() const noexcept { return reducedMotion_; }
    std::uint64_t deletions() const noexcept { return deletions_; }
    const std::vector<StoredMessage>& album() const noexcept { return album_; }

    static constexpr const char* cannotListen =
        "Сейчас прослушать нельзя. Закончите звонок или запись и попробуйте снова.";
    // The one voice-note player: a voice attachment then shows the note's
    // bubble, and listening fetches the file and plays it there.
    void setNotePlayer(ClassicNotePlayer* player);
    // A voice note with a player to play it, whose file the voice-note
    // check has not refused.
    bool voice() const;
    QString voiceProblem() const { return voiceProblem_.value_or(QString()); }
    // The WAV facts of the note, read when it was last played.
    const std::optional<ClassicVoiceNote::Info>& voiceFacts() const noexcept { return voiceFacts_; }
    ClassicNoteBubble* noteBubble() const { return noteBubble_; }
    // Fetches the file and plays it from `from` seconds.
    void listen(double from);
    // The speech desk, the speech side of the mailbox and the speech host's
    // name: a received voice note then has the row of its text.
    void setSpeech(voice::ClassicSpeechDesk* desk, std::shared_ptr<ClassicSpeechMailbox> box, QString host);
    ClassicVoiceTextRow* textRow() const { return textRow_; }
    // The text row shows under a ready voice note that came from the peer,
    // while the card shows no message.
    bool showsTextRow() const;

    // Shown state.
    QString name() const;
    bool hasInfo() const noexcept { return info_.has_value(); }
    const std::optional<ClassicAttachmentInfo>& info() const noexcept { return info_; }
    QString sizeText() const;
    bool showsName() const { return !voice(); }
    bool showsSize() const { return info_.has_value() && !voice(); }
    bool showsOpen() const { return !voice(); }
    bool showsBar() const;
    double bar() const;
    bool spinning() const;
    QImage thumb() const { return thumb_; }
    QVariant thumbValue() const { return QVariant::fromValue(thumb_); }
    bool hasThumb() const noexcept { return !thumb_.isNull(); }
    bool showsThumb() const noexcept { return !thumbSize_.isEmpty(); }
    QSizeF thumbSize() const noexcept { return QSizeF(thumbSize_); }
    bool thumbEnabled() const;
    // The action row: "ready" (Открыть, Сохранить в…), "note", "download" or "".
    QString row() const;
    QString note() const;
    bool actionsEnabled() const noexcept { return !busy_; }
    bool downloadEnabled() const noexcept { return online_ && !busy_; }
    bool showsResend() const noexcept;
    bool resendEnabled() const noexcept { return online_ && !busy_; }
    QString error() const { return error_.value_or(QString()); }
    bool showsReadAgain() const noexcept { return error_.has_value() && !info_.has_value(); }
    bool busy() const noexcept { return busy_; }
    // The card lies in the visible band of the transcript.
    bool visible() const noexcept { return visible_; }
    // The viewer sheet or the exporter is shown.
    bool presenting() const noexcept { return viewer_ != nullptr || exporting_; }
    ChatAttachmentViewer* viewer() const noexcept { return viewer_.data(); }
    bool exporting() const noexcept { return exporting_; }
    QString exportName() const;
    // The open action: the picture viewer for a picture of at most 32 MiB.
    Action openAction() const;

    // Life and input from the view.
    Q_INVOKABLE void appeared();
    Q_INVOKABLE void disappeared();
    Q_INVOKABLE void setVisible(bool visible);
    Q_INVOKABLE void open() { act(openAction()); }
    // The thumbnail's press: opens only while the thumbnail is enabled.
    Q_INVOKABLE void openThumb() {
        if (thumbEnabled()) open();
    }
    Q_INVOKABLE void save() { act(Action::save); }
    Q_INVOKABLE void download() { act(Action::download); }
    Q_INVOKABLE void resend() { act(Action::retry); }
    Q_INVOKABLE void readAgain() { watch(); }
    // The save dialog's answers: the copy is moved to `target`, or dropped.
    Q_INVOKABLE void exportTo(const QUrl& target);
    Q_INVOKABLE void exportCancelled();
    // The viewer sheet went away (by the user or by one of its actions).
    void previewDismissed();

    void watch();
    void stop();
    void act(Action action, bool automatic = false, std::optional<StoredMessage> target = std::nullopt,
             std::optional<QString> title = std::nullopt);

Q_SIGNALS:
    void changed();
    // The picture the viewer chose to draw on, after the sheet has gone.
    void drawOnImage(const QImage& image);

private:
    asio::awaitable<void> polling(std::uint64_t generation);
    asio::awaitable<void> running(Action action, bool automatic, StoredMessage row, QString title,
                                  std::uint64_t generation);
    bool pollCurrent(std::uint64_t generation) const noexcept { return generation == pollGeneration_; }
    bool actionCurrent(std::uint64_t generation) const noexcept { return generation == actionGeneration_; }
    void cancelOperation();
    void openViewer(std::shared_ptr<ChatPreviewFile> file, std::optional<QImage> picture);
    void closeSheets();
    // Presenting began.
    void presented();
    const ChatPreviewRoot& previewRoot() const;

    std::shared_ptr<ChatAttachmentMailbox> box_;
    StoredMessage record_;
    QString peer_;
    QPointer<ClassicNotePlayer> notePlayer_;
    QPointer<voice::ClassicSpeechDesk> speechDesk_;
    ClassicVoiceTextRow* textRow_ = nullptr;
    bool speechGiven_ = false;
    ClassicNoteBubble* noteBubble_ = nullptr;
    double listenFrom_ = 0;
    std::optional<ClassicVoiceNote::Info> voiceFacts_;
    std::optional<QString> voiceProblem_;
    QPointer<ChatAttachmentNetwork> network_;
    Services services_;
    bool online_ = false;
    bool callFace_ = false;
    bool reducedMotion_ = false;
    std::uint64_t deletions_ = 0;
    std::vector<StoredMessage> album_;

    std::optional<ClassicAttachmentInfo> info_;
    QImage thumb_;
    QSize thumbSize_;
    BackgroundTask poll_;
    BackgroundTask operation_;
    std::uint64_t pollGeneration_ = 0;
    std::uint64_t actionGeneration_ = 0;
    bool busy_ = false;
    std::optional<QString> error_;
    QPointer<ChatAttachmentViewer> viewer_;
    std::optional<QImage> drawAfterDismiss_;
    bool saveAfterDismiss_ = false;
    std::optional<StoredMessage> saveTarget_;
    std::optional<QString> saveName_;
    std::shared_ptr<ChatPreviewFile> document_;
    bool exporting_ = false;
    bool alive_ = false;
    bool visible_ = false;
    bool autoAsked_ = false;
    bool sampled_ = false;
};

}  // namespace qel
