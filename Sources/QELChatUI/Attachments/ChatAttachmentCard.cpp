/*
 * Drives one attachment row of the transcript: a poll reads the attachment's state and fills in
 * the thumbnail, while a single action at a time downloads, retries, exports, opens or plays it.
 * Both run as main-executor tasks with a generation number; starting or stopping one moves its
 * number, and a task checks after its waits that it is still current before touching the card.
 * watch() restarts the poll after an input changes, and act() restarts it both when an action
 * begins and when it ends. Viewer and exporter state belongs to the card and is dropped when it
 * leaves the screen or a call covers it.
 */
#include "QELChatUI/Attachments/ChatAttachmentCard.h"

#include "QELChatUI/Attachments/ChatAttachmentMailbox.h"
#include "QELChatUI/Attachments/ChatAttachmentMedia.h"
#include "QELChatUI/Attachments/ChatAttachmentNetwork.h"
#include "QELChatUI/Attachments/ChatAttachmentViewer.h"
#include "QELChatUI/Attachments/ChatMediaError.h"
#include "QELChatUI/Attachments/ChatPictureDecoder.h"
#include "QELChatUI/Attachments/ChatPreviewFile.h"
#include "QELChatUI/Attachments/ChatSystemPreview.h"
#include "QELChatUI/Conversation/ClassicMessageCopy.h"
#include "QELChatUI/Model/ClassicClientClock.h"
#include "QELChatUI/Tasks/MainExecutor.h"
#include "QELClassicAccount/ClassicAccountError.h"
#include "QELClassicMessaging/ClassicMailboxError.h"
#include "QELClassicMessaging/Files/ClassicAttachmentError.h"
#include "QELClassicMessaging/Files/ClassicFileLimits.h"
#include "QELClassicMessaging/Speech/ClassicVoiceNote.h"
#include "QELWire/Secret.h"

#include <cmath>
#include <utility>

namespace qel {
namespace {

const QString readFailed = QStringLiteral("Не удалось прочитать сведения о вложении.");

// The card can no longer read its note: the player lets it go and forgets
// its place, and the speech desk its text.
void forgetNote(ClassicNotePlayer* player, voice::ClassicSpeechDesk* speech, const QString& peer, const Bytes& id) {
    if (speech != nullptr) speech->forget({peer.toStdString(), id});
    if (player == nullptr) return;
    if (player->playing() == id) player->release(true);
    // The places are copied, edited and put back through the setter, so the places of other notes
    // survive. This happens even when another note is playing, which is left alone.
    ClassicNotePlaces places = player->places();
    places.clear(peer.toStdString(), id);
    player->setPlaces(std::move(places));
}
const QString actionFailed = QStringLiteral("Не удалось выполнить действие с вложением.");
const QString saveOnly = QStringLiteral("Для этого файла доступно сохранение.");
const QString saveFailed = QStringLiteral("Не удалось сохранить файл.");

// The user text an error carries, when it has one: the attachment's and
// the media's own, the account session's (a locked or lost session), and
// the mailbox's cases that have a text.
std::optional<QString> described(std::exception_ptr error) {
    // Rethrowing is what lets the error be sorted by its type. No value means the caller must use
    // words of its own; running() falls back to actionFailed.
    try {
        std::rethrow_exception(error);
    } catch (const ClassicAttachmentError& e) {
        return QString::fromStdString(e.text());
    } catch (const ChatMediaError& e) {
        return QString::fromStdString(e.text());
    } catch (const ClassicAccountError& e) {
        return QString::fromStdString(e.message());
    } catch (const ClassicMailboxError&) {
        const std::string text = ClassicMessageCopy::error(error, {});
        // An empty text means the mailbox case has no wording, and must not reach the card as a
        // blank error.
        if (text.empty()) return std::nullopt;
        return QString::fromStdString(text);
    } catch (...) {
        return std::nullopt;
    }
}

QByteArray qbytes(const Bytes& bytes) {
    // This constructor makes a deep copy, so the result stays intact when the source is wiped.
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// The decrypted bytes of a picture handed to the decoder, which wipes its
// copy once it has decoded it; this copy is wiped at once.
QByteArray decodedAway(Bytes& bytes) {
    QByteArray data = qbytes(bytes);
    Secret::wipe(bytes);
    return data;
}

bool visualInfo(const ClassicAttachmentInfo& info) {
    return ChatAttachmentMedia::visual(QString::fromStdString(info.name), QString::fromStdString(info.kind));
}

// Runs at the end of an action however it ends: an automatic download
// frees the transcript's turn.
class TurnRelease {
public:
    TurnRelease(QPointer<ChatAttachmentNetwork> network, bool automatic) : network_(std::move(network)), automatic_(automatic) {}
    ~TurnRelease() {
        // The network object is shared and may be gone before the action ends, hence the weak
        // pointer. A tapped action never took the turn, so it must not free one that another card
        // may hold.
        if (automatic_ && network_) network_->inUse = false;
    }
    TurnRelease(const TurnRelease&) = delete;
    TurnRelease& operator=(const TurnRelease&) = delete;

private:
    QPointer<ChatAttachmentNetwork> network_;
    bool automatic_;
};

}  // namespace

ChatAttachmentCard::ChatAttachmentCard(std::shared_ptr<ChatAttachmentMailbox> box, StoredMessage record, QString peer,
                                       ChatAttachmentNetwork* network, Services services, QObject* parent)
    : QObject(parent),
      box_(std::move(box)),
      record_(std::move(record)),
      peer_(std::move(peer)),
      network_(network),
      services_(std::move(services)) {
    // Missing services get working defaults here, so the code below uses the clock and the decoder
    // without null checks.
    if (!services_.clock) services_.clock = std::make_shared<SystemClientClock>();
    if (!services_.decoder) services_.decoder = std::make_shared<PoolPictureDecoder>();
    // A network that becomes unmetered may allow the automatic download, and a poll that has
    // already ended would not notice it.
    if (network_) connect(network_, &ChatAttachmentNetwork::unmeteredChanged, this, [this] { watch(); });
}

ChatAttachmentCard::~ChatAttachmentCard() {
    // The numbers move before the cancels, so a task that still gets to run finds itself out of
    // date.
    ++pollGeneration_;
    ++actionGeneration_;
    poll_.cancel();
    operation_.cancel();
}

const ChatPreviewRoot& ChatAttachmentCard::previewRoot() const {
    return services_.previewRoot ? *services_.previewRoot : ChatPreviewRoot::process();
}

// --- Inputs and reactions ---------------------------------------------------

void ChatAttachmentCard::setRecord(StoredMessage record) {
    // Compared before the move below overwrites the old record. Only a new status restarts the
    // poll; a running one otherwise keeps the copy of the record it started with.
    const bool statusChanged = record.status != record_.status;
    record_ = std::move(record);
    Q_EMIT changed();
    if (statusChanged) watch();
}

void ChatAttachmentCard::setOnline(bool online) {
    if (online == online_) return;
    online_ = online;
    Q_EMIT changed();
    watch();
}

void ChatAttachmentCard::setReducedMotion(bool reduced) {
    if (reduced == reducedMotion_) return;
    reducedMotion_ = reduced;
    Q_EMIT changed();
}

void ChatAttachmentCard::setCallFace(bool covered) {
    if (covered == callFace_) return;
    callFace_ = covered;
    // Uncovering only needs a fresh poll, since the action and sheets were dropped when the face
    // was covered.
    if (!covered) {
        Q_EMIT changed();
        watch();
        return;
    }
    cancelOperation();
    // Cleared here because a cancelled action returns from running() without touching busy_; left
    // set, it would make act() refuse later taps.
    busy_ = false;
    saveAfterDismiss_ = false;
    saveTarget_.reset();
    saveName_.reset();
    drawAfterDismiss_.reset();
    closeSheets();
    Q_EMIT changed();
}

void ChatAttachmentCard::setDeletions(std::uint64_t deletions) {
    if (deletions == deletions_) return;
    deletions_ = deletions;
    if (viewer_) viewer_->setDeletions(deletions);
    watch();
}

void ChatAttachmentCard::setAlbum(std::vector<StoredMessage> album) { album_ = std::move(album); }

void ChatAttachmentCard::setMailbox(std::shared_ptr<ChatAttachmentMailbox> box) {
    if (box == box_) return;
    box_ = std::move(box);
    // Ends the action and the poll on the old mailbox first; both hold their own pointer to it and
    // would go on using it.
    stop();
    watch();
}

void ChatAttachmentCard::appeared() {
    alive_ = true;
    watch();
}

void ChatAttachmentCard::disappeared() {
    // Lowered before anything is stopped: an export or picture read that still finishes then opens
    // no sheet.
    alive_ = false;
    stop();
    // What the voice face's bubble and text row hold for the row on screen.
    if (noteBubble_) noteBubble_->disappeared();
    if (textRow_) textRow_->disappeared();
    drawAfterDismiss_.reset();
    saveAfterDismiss_ = false;
    saveTarget_.reset();
    saveName_.reset();
    closeSheets();
    Q_EMIT changed();
}

void ChatAttachmentCard::setVisible(bool visible) {
    if (visible == visible_) return;
    visible_ = visible;
    if (!visible) {
        // Drops the image while the row is out of sight but keeps thumbSize_. Clearing sampled_
        // allows one more whole-file decode when the row comes back without a thumbnail.
        thumb_ = QImage();
        sampled_ = false;
        Q_EMIT changed();
    }
    watch();
}

void ChatAttachmentCard::closeSheets() {
    if (viewer_) {
        viewer_->disappeared();
        // Deferred deletion keeps the viewer valid until control is back in the event loop, so a
        // call that came from inside it can still return.
        viewer_->deleteLater();
        viewer_ = nullptr;
    }
    exporting_ = false;
    document_.reset();
}

// --- Shown state -----------------------------------------------------------

QString ChatAttachmentCard::name() const {
    // Until the state has been read the record's own text serves as the name, and a fixed word
    // when there is none.
    if (info_) return QString::fromStdString(info_->name);
    if (record_.content && record_.content->text) return QString::fromStdString(*record_.content->text);
    return QStringLiteral("Вложение");
}

QString ChatAttachmentCard::sizeText() const {
    return info_ ? QString::fromStdString(ClassicFileLimits::shown(info_->size)) : QString();
}

bool ChatAttachmentCard::showsBar() const {
    // NaN, infinity and negative progress count as unknown: no bar is drawn, and spinning() takes
    // over while an action runs. A progress of 1.2 does show the bar, which bar() then caps at
    // 1.0.
    return info_ && info_->progress && std::isfinite(*info_->progress) && *info_->progress >= 0;
}

double ChatAttachmentCard::bar() const { return showsBar() ? std::min(*info_->progress, 1.0) : 0; }

bool ChatAttachmentCard::spinning() const {
    // Before the first state arrives the card spins, unless the read has already failed and there
    // is an error to show instead.
    if (!info_) return !error_.has_value();
    return !showsBar() && busy_;
}

bool ChatAttachmentCard::thumbEnabled() const { return online_ || (info_ && info_->ready); }

QString ChatAttachmentCard::row() const {
    if (!info_) return QString();
    // The order decides: a ready file wins over a note, and a note wins over the download offer,
    // which is left for incoming files that are neither ready nor voice notes.
    if (info_->ready) return QStringLiteral("ready");
    if (info_->note) return QStringLiteral("note");
    if (record_.direction != RecordDirection::incoming) return QString();
    // A voice note's bubble fetches it when played.
    if (voice()) return QString();
    return QStringLiteral("download");
}

QString ChatAttachmentCard::note() const {
    return info_ && info_->note ? QString::fromStdString(*info_->note) : QString();
}

// Part of the status group, which stands only while the state is known.
bool ChatAttachmentCard::showsResend() const noexcept {
    return info_.has_value() && record_.direction == RecordDirection::outgoing && record_.status == MessageStatus::failed;
}

QString ChatAttachmentCard::exportName() const {
    return document_ ? QString::fromStdString(document_->url().filename().string()) : QString();
}

ChatAttachmentCard::Action ChatAttachmentCard::openAction() const {
    // Only a visual file small enough to decode whole in memory opens as a picture; larger ones
    // and other kinds go through an exported file.
    if (info_ && visualInfo(*info_) && info_->size <= wholeDecode) return Action::picture;
    return Action::view;
}

// --- Polling ---------------------------------------------------------------

void ChatAttachmentCard::watch() {
    poll_.cancel();
    // Cancelling alone may not stop a poll that is already resuming, so the number moves too. If
    // poll 4 is asleep when this makes 5, poll 4 wakes, fails pollCurrent(4) and leaves.
    const std::uint64_t generation = ++pollGeneration_;
    QPointer<ChatAttachmentCard> self(this);
    poll_ = BackgroundTask::spawn(MainExecutor(), [self, generation]() -> asio::awaitable<void> {
        // The task may start after the card is destroyed or the poll replaced, so both are checked
        // before a member is used.
        if (!self || !self->pollCurrent(generation)) co_return;
        auto op = self->polling(generation);
        co_await std::move(op);
    });
}

void ChatAttachmentCard::stop() {
    cancelOperation();
    // Unlike watch(), this starts no new poll, so the card stays still until something calls
    // watch() again.
    ++pollGeneration_;
    poll_.cancel();
    busy_ = false;
    Q_EMIT changed();
}

void ChatAttachmentCard::cancelOperation() {
    ++actionGeneration_;
    operation_.cancel();
}

asio::awaitable<void> ChatAttachmentCard::polling(std::uint64_t generation) {
    QPointer<ChatAttachmentCard> self(this);
    // The inputs as they were when the poll started.
    const std::shared_ptr<ChatAttachmentMailbox> box = box_;
    // Copies live in the coroutine's frame and outlast the card. They also freeze the inputs: a
    // change to one of them reaches the loop only through a new watch().
    const StoredMessage record = record_;
    const bool online = online_;
    const bool callFace = callFace_;
    const QPointer<ChatAttachmentNetwork> network = network_;
    const std::shared_ptr<ClassicClientClock> clock = services_.clock;
    const std::shared_ptr<ChatPictureDecoder> decoder = services_.decoder;
    std::optional<Bytes> lastThumbnail;
    // Must be asked after every wait, since the card may be destroyed or the poll replaced
    // meanwhile. It tests self first, so a false answer means self must not be touched.
    const auto current = [&] { return self && self->pollCurrent(generation); };
    const auto wait = [&](std::uint64_t ns) -> asio::awaitable<bool> {
        auto op = clock->sleep(ns);
        co_await std::move(op);
        co_return current();
    };
    if (!box) co_return;

    for (;;) {
        if (!current()) co_return;
        std::optional<ClassicAttachmentInfo> read;
        try {
            auto op = box->attachment(record);
            read = co_await std::move(op);
        } catch (...) {
            // A read that fails says so and keeps the note: only a state
            // that is gone lets it go.
            if (current()) {
                self->error_ = readFailed;
                Q_EMIT self->changed();
            }
            co_return;
        }
        if (!current() || !self->alive_) co_return;
        self->info_ = read;
        Q_EMIT self->changed();
        // An empty result is different from a failed read: the attachment's state is gone, so the
        // note, the running action and the sheets are given up along with it.
        if (!read) {
            forgetNote(self->notePlayer_, self->speechDesk_, self->peer_, record.id);
            self->cancelOperation();
            self->busy_ = false;
            self->drawAfterDismiss_.reset();
            self->saveAfterDismiss_ = false;
            self->closeSheets();
            self->thumbSize_ = QSize();
            self->error_ = readFailed;
            Q_EMIT self->changed();
            co_return;
        }
        // An unseen or covered row needs the state but no pictures and no automatic download, so
        // one read is enough; setVisible() and setCallFace() start the next poll.
        if (!self->visible_ || callFace) co_return;

        if (visualInfo(*read)) {
            // Each pass reads the thumbnail again, and comparing it with the last one decoded
            // avoids decoding the same bytes every time. The memory is local, so a new poll
            // decodes once more.
            if (read->thumbnail && lastThumbnail != read->thumbnail) {
                auto op = decoder->decode(qbytes(*read->thumbnail), thumbSide, true);
                QImage picture = co_await std::move(op);
                if (!current()) co_return;
                self->thumb_ = std::move(picture);
                self->thumbSize_ = self->thumb_.size();
                lastThumbnail = read->thumbnail;
                Q_EMIT self->changed();
            }
            // With no thumbnail to show, a finished file that is small enough is decoded itself.
            // sampled_ is raised before the attempt, so a file that yields no image is not read
            // again on every pass.
            if (read->ready && self->thumb_.isNull() && !self->sampled_ && read->size <= wholeDecode) {
                // One whole-file decode at a time across the cards sharing this network object.
                // After the wait the loop starts over, because the attachment may have changed in
                // the meantime.
                if (network && network->decoding) {
                    if (!co_await wait(decodingNS)) co_return;
                    continue;
                }
                if (network) network->decoding = true;
                self->sampled_ = true;
                QImage picture;
                bool failed = false;
                try {
                    auto bytesOp = box->attachmentBytes(record);
                    Bytes bytes = co_await std::move(bytesOp);
                    WipeOnExit wipeBytes{bytes};
                    // Thrown rather than returned, so a replaced poll still passes the line that
                    // clears the shared decoding flag; returning here would leave the other cards
                    // waiting.
                    if (!current()) throw std::runtime_error("cancelled");
                    auto op = decoder->decode(decodedAway(bytes), thumbSide, false);
                    picture = co_await std::move(op);
                } catch (...) {
                    failed = true;
                }
                if (network) network->decoding = false;
                if (failed) {
                    if (current()) {
                        self->thumbSize_ = QSize();
                        self->error_ = readFailed;
                        Q_EMIT self->changed();
                    }
                    co_return;
                }
                if (!current()) co_return;
                self->thumb_ = std::move(picture);
                self->thumbSize_ = self->thumb_.size();
                Q_EMIT self->changed();
            }
        }

        // Fetches small incoming images unasked on an unmetered network. Both the kind and the
        // visual check must agree, and autoAsked_ keeps later polls from asking again after a
        // download that failed.
        if (record.direction == RecordDirection::incoming && !read->ready && !self->busy_ && !self->autoAsked_ &&
            online && network && network->unmetered() && read->kind == "image" && visualInfo(*read) &&
            read->size <= automaticMost) {
            if (network->inUse) {
                if (!co_await wait(inUseNS)) co_return;
                continue;
            }
            // The turn is taken before act() and handed over to it: act() gives it back if it
            // refuses, otherwise the action's task does. act() also starts a new poll, so this one
            // ends.
            network->inUse = true;
            self->autoAsked_ = true;
            self->act(Action::download, true);
            co_return;
        }
        // Polling goes on only while something can still move. A sent file with no progress and no
        // action is read once and left; one at progress 0.4, or still queued, is read again after
        // pollNS.
        if (!read->progress && !self->busy_ && record.status != MessageStatus::queued) co_return;
        if (!co_await wait(pollNS)) co_return;
    }
}

// --- Actions ---------------------------------------------------------------

void ChatAttachmentCard::act(Action action, bool automatic, std::optional<StoredMessage> target,
                             std::optional<QString> title) {
    if (busy_ || callFace_) {
        // A refused automatic download gives its turn back at once.
        if (automatic && network_) network_->inUse = false;
        return;
    }
    // Set before the new poll starts: a poll that found the card idle, with no progress reported
    // yet, would stop after its first read.
    busy_ = true;
    error_.reset();
    Q_EMIT changed();
    watch();
    // The target and title count only for a save, where the viewer may have moved on to another
    // picture of the album; other actions use the card's own record.
    StoredMessage row = action == Action::save && target ? *target : record_;
    QString shownName = action == Action::save && title ? *title : name();
    // Must come before the number is read, since it moves the number; a number read earlier would
    // make the new action out of date from the start.
    cancelOperation();
    const std::uint64_t generation = actionGeneration_;
    QPointer<ChatAttachmentCard> self(this);
    operation_ = BackgroundTask::spawn(
        MainExecutor(), [self, action, automatic, row, shownName, generation, network = network_]() -> asio::awaitable<void> {
            if (!self || !self->actionCurrent(generation)) {
                // running() is not entered on this path, so its TurnRelease does not exist and the
                // turn has to be given back by hand.
                if (automatic && network) network->inUse = false;
                co_return;
            }
            auto op = self->running(action, automatic, row, shownName, generation);
            co_await std::move(op);
        });
}

asio::awaitable<void> ChatAttachmentCard::running(Action action, bool automatic, StoredMessage row, QString title,
                                                  std::uint64_t generation) {
    QPointer<ChatAttachmentCard> self(this);
    // Placed in the coroutine's frame, so the turn is freed on success, on error and when the
    // action is out of date alike.
    TurnRelease release(network_, automatic);
    const std::shared_ptr<ChatAttachmentMailbox> box = box_;
    const std::shared_ptr<ChatPictureDecoder> decoder = services_.decoder;
    const auto current = [&] { return self && self->actionCurrent(generation); };
    try {
        // This text is not shown: described() knows no wording for it, so the card says
        // actionFailed.
        if (!box) throw std::runtime_error("no mailbox");
        switch (action) {
        case Action::download: {
            auto op = box->downloadAttachment(row);
            co_await std::move(op);
            break;
        }
        case Action::retry: {
            auto op = box->retryAttachment(row);
            co_await std::move(op);
            break;
        }
        case Action::view:
        case Action::save: {
            std::shared_ptr<ChatPreviewFile> file = ChatPreviewFile::make(title, previewRoot());
            auto op = box->exportAttachment(row, file->url());
            co_await std::move(op);
            // Goes to the catch below, which reports nothing for an action that is no longer
            // current.
            if (!current()) throw std::runtime_error("cancelled");
            // Leaving the switch instead of throwing ends the action quietly: no sheet opens, no
            // error appears, and busy_ is still cleared below.
            if (!self->alive_) break;
            if (action == Action::save) {
                // Asked before the exporter is raised, because presented() is meant for the step
                // from no sheet to some sheet, not for a change between sheets.
                const bool was = self->presenting();
                self->document_ = std::move(file);
                self->exporting_ = true;
                if (!was) self->presented();
            } else if (ChatSystemPreview::canShow(file->url())) {
                self->openViewer(std::move(file), std::nullopt);
            } else {
                self->error_ = saveOnly;
            }
            break;
        }
        case Action::picture: {
            auto bytesOp = box->attachmentBytes(row);
            Bytes bytes = co_await std::move(bytesOp);
            WipeOnExit wipeBytes{bytes};
            if (!current()) throw std::runtime_error("cancelled");
            if (!self->alive_) break;
            auto op = decoder->decode(decodedAway(bytes), pictureSide, false);
            QImage picture = co_await std::move(op);
            if (!current()) throw std::runtime_error("cancelled");
            // A decoder can return a null image without throwing; it is turned into an error here
            // so that no empty viewer opens.
            if (picture.isNull()) throw ChatMediaError(ChatMediaError::Code::invalidImage);
            self->openViewer(nullptr, std::move(picture));
            break;
        }
        case Action::listen: {
            // Read before the first wait, so a later change of the starting place does not affect
            // this playback.
            const double from = self->listenFrom_;
            auto bytesOp = box->attachmentBytes(row);
            Bytes bytes = co_await std::move(bytesOp);
            if (!current()) {
                Secret::wipe(bytes);
                throw std::runtime_error("cancelled");
            }
            if (!self->alive_) {
                Secret::wipe(bytes);
                break;
            }
            // The voice-note check first: a file it refuses is shown as a
            // file from now on, with the check's own words.
            std::optional<ClassicVoiceNote::Info> facts;
            try {
                facts = ClassicVoiceNote::info(bytes);
            } catch (const ClassicVoiceNote::Failure& failure) {
                // Kept apart from error_, which the next action clears: this describes the file
                // itself, not one failed attempt.
                self->voiceProblem_ = QString::fromUtf8(failure.text());
            } catch (...) {
                self->voiceProblem_ = QString::fromUtf8(cannotListen);
            }
            if (!facts) {
                Secret::wipe(bytes);
                break;
            }
            self->voiceFacts_ = facts;
            // The player keeps its own copy; this one goes at once.
            const bool played = self->notePlayer_ && self->notePlayer_->play(row.id, bytes, self->peer_.toStdString(), from);
            Secret::wipe(bytes);
            if (!played) self->error_ = QString::fromUtf8(cannotListen);
            break;
        }
        }
    } catch (...) {
        if (current()) self->error_ = described(std::current_exception()).value_or(actionFailed);
    }
    // An outdated action must leave busy_ alone, as it may already belong to the action that
    // replaced it.
    if (!current()) co_return;
    self->busy_ = false;
    Q_EMIT self->changed();
    // The poll may have stopped meanwhile; a new one picks up what the action changed, such as a
    // file that is now ready.
    self->watch();
}

// --- The viewer sheet and the exporter ------------------------------------

void ChatAttachmentCard::presented() {
    // Dictation does not go on under the viewer or the exporter.
    if (speechDesk_) speechDesk_->cancelDictation();
}

// Takes either a file or a picture. With no file the picture must hold a value, since it is
// dereferenced without a check.
void ChatAttachmentCard::openViewer(std::shared_ptr<ChatPreviewFile> file, std::optional<QImage> picture) {
    const bool was = presenting();
    if (viewer_) {
        viewer_->disappeared();
        viewer_->deleteLater();
    }
    QPointer<ChatAttachmentCard> self(this);
    // The callbacks are built before the viewer exists, so they share this holder, which is filled
    // after construction. It lets a late close from a replaced viewer be recognised and ignored.
    auto holder = std::make_shared<QPointer<ChatAttachmentViewer>>();
    const auto dismiss = [self, holder] {
        if (!self || !*holder || self->viewer_ != *holder) return;
        ChatAttachmentViewer* shown = self->viewer_.data();
        // Cleared first, so a second close arriving during disappeared() stops at the check above.
        // previewDismissed() comes last, when the card no longer has a viewer and a follow-up may
        // present something new.
        self->viewer_ = nullptr;
        shown->disappeared();
        shown->deleteLater();
        Q_EMIT self->changed();
        self->previewDismissed();
    };
    ChatAttachmentViewer::Actions actions;
    actions.close = dismiss;
    actions.curtainClose = dismiss;  // only while this viewer is still the one shown
    actions.saveAfter = [self, dismiss](std::optional<StoredMessage> target, std::optional<QString> title) {
        if (!self) return;
        // The wish is stored before dismiss(), because previewDismissed() runs inside it and reads
        // these members.
        self->saveTarget_ = std::move(target);
        self->saveName_ = std::move(title);
        self->saveAfterDismiss_ = true;
        dismiss();
    };
    actions.drawAfter = [self, dismiss](QImage image) {
        if (!self) return;
        self->drawAfterDismiss_ = std::move(image);
        dismiss();
    };
    ChatAttachmentViewer* made = nullptr;
    if (file) {
        made = new ChatAttachmentViewer(std::move(file), name(), std::move(actions), this);
    } else {
        // The viewer gets the album, record and deletion count as they are now; later counts reach
        // it through setDeletions(), while a later setAlbum() is not passed on.
        ChatAlbumSource source{box_, album_, record_, deletions_};
        made = new ChatAttachmentViewer(std::move(*picture), name(), std::move(source), services_.decoder,
                                        std::move(actions), this);
    }
    *holder = made;
    viewer_ = made;
    Q_EMIT changed();
    if (!was) presented();
}

void ChatAttachmentCard::previewDismissed() {
    // A drawing request is served first and ends the step, so no save starts together with it.
    if (drawAfterDismiss_) {
        QImage image = std::move(*drawAfterDismiss_);
        drawAfterDismiss_.reset();
        Q_EMIT drawOnImage(image);
        return;
    }
    if (!saveAfterDismiss_) return;
    std::optional<StoredMessage> target = std::move(saveTarget_);
    std::optional<QString> title = std::move(saveName_);
    saveAfterDismiss_ = false;
    // Moving out of an optional leaves it holding a value, so it is reset explicitly; otherwise a
    // later save could pick up an emptied target or title.
    saveTarget_.reset();
    saveName_.reset();
    act(Action::save, false, std::move(target), std::move(title));
}

void ChatAttachmentCard::exportTo(const QUrl& target) {
    if (!document_) return;
    // The local pointer keeps the exported file's object alive through the move, while the card
    // already counts the exporter as closed. A second call then finds no document and does
    // nothing.
    std::shared_ptr<ChatPreviewFile> document = std::move(document_);
    document_.reset();
    exporting_ = false;
    try {
        chatMoveSaved(document->url(), target.toLocalFile().toStdString());
    } catch (...) {
        error_ = saveFailed;
    }
    Q_EMIT changed();
}

void ChatAttachmentCard::exportCancelled() {
    // A dialog closed because the card had already let it go reports
    // nothing new.
    if (!exporting_ && !document_) return;
    document_.reset();
    exporting_ = false;
    Q_EMIT changed();
}

}  // namespace qel
