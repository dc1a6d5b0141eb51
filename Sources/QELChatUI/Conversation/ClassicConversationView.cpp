/*
 * Runs one peer's chat screen: it polls the history, keeps the draft, sends text and attachments,
 * and opens the attachment sheets. Long work runs in coroutines that hold the view weakly; many
 * also carry a generation number, and one whose number has been overtaken leaves the view alone.
 * shown() starts the reading and the draft restore, gone() puts the state back as for a new
 * screen, and in between the scene, link and call setters stop and restart parts of the work. A
 * successful send ends in latest(), which starts a reading that looks for the sent record.
 */
#include "QELChatUI/Conversation/ClassicConversationView.h"

#include "QELChatStore/ChatStoreError.h"
#include "QELChatUI/Attachments/ChatAttachmentChooser.h"
#include "QELChatUI/Attachments/ChatAttachmentMailbox.h"
#include "QELChatUI/Attachments/ChatAttachmentMedia.h"
#include "QELChatUI/Attachments/ChatCameraProbe.h"
#include "QELChatUI/Attachments/ChatMediaError.h"
#include "QELChatUI/Attachments/ChatPhotoImport.h"
#include "QELChatUI/Conversation/ClassicMessageClipboard.h"
#include "QELChatUI/Conversation/ClassicMessageCopy.h"
#include "QELChatUI/Conversation/ClassicReplyCopy.h"
#include "QELChatUI/Drawing/ChatInkDocument.h"
#include "QELChatUI/Drawing/ClassicDrawingCanvas.h"
#include "QELChatUI/Tasks/MainExecutor.h"
#include "QELClassicMessaging/ClassicMailboxError.h"
#include "QELClassicMessaging/Files/ClassicAttachmentError.h"

#include <asio/this_coro.hpp>

#include <algorithm>
#include <exception>
#include <string_view>
#include <utility>
#include <variant>

namespace qel {

namespace {

// Counts code points, not bytes, in UTF-8 text: bytes of the form 10xxxxxx continue a character
// and are skipped. "é" is C3 A9; C3 masked with C0 gives C0 and counts, A9 gives 80 and does not,
// so the result is 1.
std::size_t scalars(std::string_view utf8) {
    return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

bool holds(const StoredChatPage& page, const Bytes& id) {
    return std::any_of(page.records.begin(), page.records.end(),
                       [&](const StoredMessage& record) { return record.id == id; });
}

}  // namespace

namespace {

// The photo desk as the conversation asks it: whether it holds this peer's
// draft, and showing that draft's sheet.
class DeskPhotoDrafts final : public ConversationPhotoDesk {
public:
    DeskPhotoDrafts(std::shared_ptr<ChatPhotoDesk> desk, std::function<void()> show)
        : desk_(std::move(desk)), show_(std::move(show)) {}
    // desk_ is used without a test, so the object must be built with a desk; setPhotoDesk()
    // returns early when it has none.
    bool holdsDraft(const std::string& peer) override { return desk_->draft(QString::fromStdString(peer)) != nullptr; }
    // The peer is not passed on: the callback is presentPhotoSheet(), which looks up the draft of
    // the view's own peer.
    void showDraft(const std::string&) override { show_(); }

private:
    std::shared_ptr<ChatPhotoDesk> desk_;
    std::function<void()> show_;
};

constexpr std::string_view photoFailed = "Не удалось добавить вложение.";

}  // namespace

// Starts no work; reading begins with shown(). The camera and the photo import get default
// implementations here.
ClassicConversationView::ClassicConversationView(std::shared_ptr<ConversationMailbox> box, std::string peer,
                                                 std::shared_ptr<ClassicClientClock> clock, QObject* parent)
    : QObject(parent),
      box_(std::move(box)),
      peer_(std::move(peer)),
      clock_(std::move(clock)),
      camera_(std::make_shared<V4L2CameraAccess>()),
      photos_(std::make_shared<PoolPhotoImport>()) {}

ClassicConversationView::~ClassicConversationView() {
    // A coroutine that still resumes after this finds its QPointer empty and returns without
    // touching the view.
    reading_.cancel();
    restoring_.cancel();
    composing_.cancel();
    attachmentTask_.cancel();
    photoReturn_.cancel();
    // A running draft write is left to finish: the last change reaches the
    // store.
}

// MARK: - Inputs and life

void ClassicConversationView::setSceneActive(bool active) {
    if (active == sceneActive_) return;
    sceneActive_ = active;
    if (!active) {
        // The reading stops while the scene is inactive, and on return the page at before_ is read
        // again. The draft is read again only if it was never loaded, since draft_ still holds the
        // text.
        stopReading();
        notesInactive();
        speechInactive();
    } else if (mounted_) {
        show(before_, std::nullopt, false);
        if (!draftReady_) restoreDraft();
    }
    Q_EMIT changed();
}

void ClassicConversationView::setReconnecting(bool reconnecting) {
    if (reconnecting == reconnecting_) return;
    reconnecting_ = reconnecting;
    if (reconnecting) {
        stopReading();
        // The number goes up as well as the cancel, so a draft read that was under way cannot put
        // its text in. Once the link is back the draft is read again, even if it had been loaded
        // before.
        ++restoringGeneration_;
        restoring_.cancel();
    } else if (mounted_) {
        show(before_, std::nullopt, false);
        restoreDraft();
    }
    Q_EMIT changed();
}

void ClassicConversationView::setChangedKey(bool changed) {
    if (changed == changedKey_) return;
    changedKey_ = changed;
    // this-> is needed because the parameter has the same name as the signal and hides it.
    Q_EMIT this->changed();
}

void ClassicConversationView::setCallFace(bool shown) {
    if (shown == callFace_) return;
    callFace_ = shown;
    // photoCovered_ keeps showPhoto() and presentPhotoSheet() from opening the photo editor during
    // the call. It must be cleared before showPhotoSoon() runs below.
    photoCovered_ = shown;
    if (mounted_) watchDictation();
    if (!shown) {
        // An unfinished photo edit of this chat comes back after the call.
        showPhotoSoon();
        Q_EMIT changed();
        return;
    }
    // Nothing of the chat stays open or goes on under the call face.
    fileRequest_.reset();
    dropSheet();
    // The import or camera request is made out of date here, and it then returns before it would
    // clear attaching_, so that flag is cleared at this place. The history reading, the draft and
    // a text being sent are not stopped by a call.
    ++attachmentGeneration_;
    attachmentTask_.cancel();
    attaching_ = false;
    ++photoGeneration_;
    photoReturn_.cancel();
    ++deleteCheckGeneration_;
    deleteCheck_.cancel();
    deleteAsk_.reset();
    Q_EMIT changed();
}

void ClassicConversationView::setReducedMotion(bool reduced) {
    if (reduced == reducedMotion_) return;
    reducedMotion_ = reduced;
    Q_EMIT changed();
}

void ClassicConversationView::setDeveloper(std::optional<ClassicDeveloperState> developer) {
    if (developer == developer_) return;
    developer_ = developer;
    Q_EMIT changed();
}

QString ClassicConversationView::keyNoticeText() const {
    // A developer mismatch comes before a changed key: when both hold, only the mismatch text is
    // shown. With neither, the string is null.
    if (developer_ == ClassicDeveloperState::mismatch) return QString::fromStdString(ClassicDeveloper::mismatch(peer_));
    return changedKey_ ? QString::fromUtf8(keyChangedNotice) : QString();
}

void ClassicConversationView::dismissRetainedNotice() {
    // The notice goes from the screen at once, before the mailbox has answered. Each finished
    // history pass sets retainedNotice_ from the mailbox again, so a notice it still reports comes
    // back.
    retainedNotice_.reset();
    Q_EMIT changed();
    dismissing_ = BackgroundTask::spawn(MainExecutor(), [box = box_]() -> asio::awaitable<void> {
        try {
            auto op = box->dismissRetainedNotice();
            co_await std::move(op);
        } catch (...) {
            // Nothing is shown whatever the outcome.
        }
    });
}

void ClassicConversationView::shown() {
    // Must be set first: show() and presentPhotoSheet() do nothing while the view is not mounted.
    mounted_ = true;
    if (deletion_) deletion_->open(peer_, owner_);
    // The transcript starts at its tail each time it is built, and reports
    // only changes from there.
    follow_.shown();
    show(std::nullopt, std::nullopt, false);
    restoreDraft();
    notesShown();
    speechShown();
    photoCovered_ = callFace_;
    Q_EMIT changed();
    // The photo sheet comes back for a draft left open for this peer.
    showPhotoSoon();
}

void ClassicConversationView::gone() {
    // Cleared first, so that nothing called below can start a new reading. The same object may be
    // shown again later, which is why the state is emptied here and not left to the destructor.
    mounted_ = false;
    notesGone();
    speechGone();
    if (boundHere()) deletion_->setVisible(false);
    ++deleteCheckGeneration_;
    deleteCheck_.cancel();
    deleteAsk_.reset();
    ++editCheckGeneration_;
    editCheck_.cancel();
    stopReading();
    ++restoringGeneration_;
    restoring_.cancel();
    ++composingGeneration_;
    composing_.cancel();
    // The overtaken coroutine returns before it reaches its own reset of this flag, so without
    // this line the composer would still count as sending when the view is shown again.
    sending_ = false;
    // A running import is dropped: whatever it returns is ignored.
    ++attachmentGeneration_;
    attachmentTask_.cancel();
    attaching_ = false;
    fileRequest_.reset();
    attachmentSheet_.reset();
    dropSheetSources();
    ++photoGeneration_;
    photoReturn_.cancel();
    replyTo_.reset();
    editing_.reset();
    focus_.reset();
    history_.reset();
    // As a screen built anew: waiting for its first page.
    loading_ = true;
    // A draft read compares this number before it stores its text, so one started earlier cannot
    // fill the emptied draft. A running draft write is not cancelled here either.
    ++draftRevision_;
    draft_.clear();
    storedDraftRevision_.reset();
    draftReady_ = false;
    Q_EMIT changed();
}

void ClassicConversationView::stopReading() {
    // The number goes up before the cancel. A reading that resumes all the same compares its own
    // number through readingLive() and ends.
    ++readingGeneration_;
    reading_.cancel();
}

// MARK: - History

void ClassicConversationView::show(std::optional<MessageCursor> before, std::optional<Bytes> seeking,
                                   bool replacing) {
    // The old reading ends even when the next line finds that no new one may start.
    // setReconnecting(), setSceneActive() and shown() call this again when that changes.
    stopReading();
    if (!mounted_ || !sceneActive_ || reconnecting_) return;
    // Only a move to another page empties the transcript. With before_ unset, show() without a
    // cursor refreshes the page in place, while older() passes a cursor and the old page goes
    // before the new one has arrived.
    if (before != before_) history_.reset();
    before_ = before;
    historyError_.reset();
    loading_ = true;
    Q_EMIT changed();
    // Read after stopReading() has raised it, so the new reading holds the current number and any
    // earlier one does not.
    const std::uint64_t generation = readingGeneration_;
    QPointer<ClassicConversationView> self(this);
    Reading reading{before, std::move(seeking), replacing};
    reading_ = BackgroundTask::spawn(MainExecutor(), [self, box = box_, clock = clock_, peer = peer_, generation,
                                                      reading = std::move(reading)]() mutable {
        return readHistory(self, box, clock, peer, generation, std::move(reading));
    });
}

// Goes to the newest page. After a send the id of the new record is passed as seeking, and
// readHistory() then walks back through older pages if newer records have already pushed it off
// the first one.
void ClassicConversationView::latest(std::optional<Bytes> seeking) {
    follow_.latest();
    ++latestRequest_;
    show(std::nullopt, std::move(seeking), false);
}

void ClassicConversationView::older() {
    // Without a loaded page, or at the oldest one, there is no cursor and the call does nothing.
    if (!history_ || !history_->before) return;
    show(history_->before, std::nullopt, false);
}

void ClassicConversationView::followChanged(bool following) {
    follow_.followChanged(following);
    Q_EMIT changed();
}

void ClassicConversationView::seek(const StoredMessage& record) {
    // The serial makes each request distinct: seeking the same record twice gives two different
    // focus values.
    ++focusSerial_;
    focus_ = ClassicChatFocus{record.id, focusSerial_};
    revealOwn_.reset();
    follow_.seek();
    show(ConversationPaging::endingWith(record), std::nullopt, false);
}

void ClassicConversationView::showLatest() {
    revealOwn_.reset();
    latest(std::nullopt);
}

void ClassicConversationView::setClipboard(std::shared_ptr<ClassicMessageClipboard> clipboard) {
    clipboard_ = std::move(clipboard);
    Q_EMIT changed();
}

void ClassicConversationView::reply(const StoredMessage& record) {
    // No reply target is taken while an edit is open; checkEdit() drops an existing one for the
    // same reason.
    if (!mounted_ || changedKey_ || editing_ || !ClassicReplyCopy::quotable(record)) return;
    setReplyTo(record);
}

void ClassicConversationView::retryDraft() {
    // If the draft was loaded, the trouble was in storing it, so the same text is staged and
    // written again. If not, it still has to be read.
    if (draftReady_) {
        edit(draft_);
    } else {
        restoreDraft();
    }
}

void ClassicConversationView::historyFailedNow() {
    historyError_ = historyFailed;
    loading_ = false;
    Q_EMIT changed();
}

// Loops until the view, or this reading's number, is no longer current. Each round reads a page,
// looks for a sought record, collects notices and delete state, puts the results into the view in
// one go, marks the chat as read if due, and then sleeps. Waits that could let the view change are
// followed by live() before self is used again.
asio::awaitable<void> ClassicConversationView::readHistory(QPointer<ClassicConversationView> self,
                                                           std::shared_ptr<ConversationMailbox> box,
                                                           std::shared_ptr<ClassicClientClock> clock,
                                                           std::string peer, std::uint64_t generation,
                                                           Reading reading) {
    auto live = [&] { return self && self->readingLive(generation); };
    // Kept outside the loop so that it remembers between rounds what has been marked as read.
    ConversationReadMark mark;
    for (;;) {
        if (!live()) co_return;
        std::optional<MessageCursor> cursor = reading.before;
        StoredChatPage page;
        // The handler only sets a flag, because co_await is not allowed inside a catch block and
        // the failure path below has to wait on the clock.
        bool failed = false;
        try {
            auto op = box->history(peer, cursor);
            page = co_await std::move(op);
        } catch (...) {
            failed = true;
        }
        if (!live()) co_return;

        // Look back for the sought record, one older page at a time.
        bool seekingPass = false;
        if (!failed && reading.seeking) {
            // Stops at the page that holds the record or at the oldest one. For a record two pages
            // back the cursor goes from none to c1 to c2; before_ then becomes c2 and the later
            // rounds poll that page. If the record is nowhere, the view ends on the oldest page.
            while (!holds(page, *reading.seeking) && page.before) {
                cursor = page.before;
                try {
                    auto op = box->history(peer, cursor);
                    page = co_await std::move(op);
                } catch (...) {
                    failed = true;
                }
                if (!live()) co_return;
                if (failed) {
                    // The next try goes on from the page that failed.
                    reading.before = cursor;
                    break;
                }
            }
            if (!failed) {
                seekingPass = true;
                // follow_ has to know whether the record found is the last one of its page, that
                // is, whether nothing newer follows it there.
                const bool newest = !page.records.empty() && page.records.back().id == *reading.seeking;
                self->follow_.sought(newest);
                self->before_ = cursor;
                reading.before = cursor;
                reading.seeking.reset();
            }
        }
        // The failure is shown and the round is tried again after the usual pause. The transcript
        // on screen stays.
        if (failed) {
            self->historyFailedNow();
            auto nap = clock->sleep(pollNanoseconds);
            co_await std::move(nap);
            continue;
        }
        const std::optional<MessageCursor> shownCursor = cursor;

        // Unlike the delete state below, these two are cleared by a failed read: the empty
        // optional is moved into the view as it is.
        std::optional<std::string> problem;
        std::optional<std::string> notice;
        try {
            auto op = box->queueProblem(peer);
            problem = co_await std::move(op);
        } catch (...) {
        }
        if (!live()) co_return;
        try {
            auto op = box->retainedNotice();
            notice = co_await std::move(op);
        } catch (...) {
        }
        if (!live()) co_return;

        // The chat's delete consent, contact state and deletion counts; a
        // read that fails leaves its part as it was.
        std::optional<ClassicDeleteConsent> consent;
        std::optional<std::string> consentRefusal;
        std::optional<ClassicContactState> contact;
        std::optional<ClassicDeletionCount> count;
        // A copy is held for the whole round, so setActions() during one of the waits cannot swap
        // or free the object in use.
        const std::shared_ptr<ConversationActions> actions = self->actions_;
        if (actions) {
            try {
                auto op = actions->deleteConsent(peer);
                consent = co_await std::move(op);
            } catch (...) {
            }
            if (!live()) co_return;
            try {
                auto op = actions->deleteConsentRefusal(peer);
                consentRefusal = co_await std::move(op);
            } catch (...) {
            }
            if (!live()) co_return;
            try {
                auto op = actions->contactState(peer);
                contact = co_await std::move(op);
            } catch (...) {
            }
            if (!live()) co_return;
            try {
                auto op = actions->deletionCount(peer);
                count = co_await std::move(op);
            } catch (...) {
            }
            if (!live()) co_return;
        }
        bool followed = false;
        if (actions && count && self->deletion_ && self->deletion_->observe(*count, actions->session(), peer)) {
            ++self->quoteRevision_;
            self->setDeletionSerial(self->deletionSerial_ + 1);
            auto follow = followDeletion(self, box, peer);
            // Awaited before the page is applied, so the reply, the edit and the clipboard are
            // already clean of lost records when changed() goes out.
            co_await std::move(follow);
            if (!live()) co_return;
            followed = true;
        }

        std::set<Bytes> vanished;
        // Compares the records on screen with the new page to find those that are gone. A seeking
        // pass is left out: it has moved to another page, so the two do not cover the same
        // stretch.
        if (!seekingPass && self->history_) vanished = ConversationPaging::vanished(self->history_->records, page);
        // The three values say whether this was a seeking pass, whether the page is the newest one
        // (no cursor), and whether something forces a replacement: the caller's wish, a followed
        // deletion or a vanished record. replaces() weighs them against where the reader is.
        const ConversationPaging::Pass pass{seekingPass, !shownCursor.has_value(),
                                            reading.replacing || followed || !vanished.empty()};
        if (ConversationPaging::replaces(pass, self->follow_, self->history_, page)) self->history_ = page;
        // An empty page has no transcript that could have left its tail: the
        // next records must not be held back as if the reader were above it.
        if (self->history_ && self->history_->records.empty()) self->follow_.shown();
        if (!vanished.empty()) {
            // The speech desk drops what it holds of each (a running
            // transcription of one ends), then the clipboard forgets them.
            if (self->speechDesk_) {
                for (const Bytes& id : vanished) self->speechDesk_->forget({peer, id});
            }
            if (self->clipboard_) self->clipboard_->recordsDeleted(vanished, peer);
            if (self->replyTo_ && vanished.count(self->replyTo_->id) != 0) self->replyTo_.reset();
            if (self->editing_ && vanished.count(self->editing_->record.id) != 0) self->editing_.reset();
        }
        if (self->deletion_) {
            if (contact) self->deletion_->update(peer, *contact);
            // The refusal is passed on only together with a consent; when the consent could not be
            // read, both stay as they were.
            if (consent) self->deletion_->update(peer, ClassicDeleteState::of(*consent), consentRefusal);
        }
        self->queueProblem_ = std::move(problem);
        self->retainedNotice_ = std::move(notice);
        self->loading_ = false;
        self->historyError_.reset();
        Q_EMIT self->changed();
        // Goes out after changed(), when the view already holds the new page. Handlers of either
        // signal may start another reading or remove the view, hence the test that follows.
        if (!vanished.empty()) Q_EMIT self->recordsVanished(vanished);
        if (!live()) co_return;

        // Only the newest page counts as read, and only while follow_ allows it. On an older page
        // the newest records may not have been seen.
        if (!shownCursor && self->follow_.marksRead()) {
            if (const std::optional<MessageCursor> due = mark.due(page)) {
                bool markFailed = false;
                try {
                    auto op = box->markRead(peer);
                    co_await std::move(op);
                } catch (...) {
                    markFailed = true;
                }
                if (!live()) co_return;
                if (markFailed) {
                    self->historyFailedNow();
                } else {
                    // Recorded after success only. A failed call leaves mark as it was, so the
                    // same page can come due again in a later round.
                    mark.marked(*due);
                }
            }
        }

        auto nap = clock->sleep(pollNanoseconds);
        co_await std::move(nap);
        // Later rounds poll the page now shown. replacing applies to one completed round; a failed
        // round skips these two lines, so the wish is kept for the next try.
        reading.before = shownCursor;
        reading.replacing = false;
    }
}

// MARK: - Composer

ConversationComposerState ClassicConversationView::composerState() const {
    // Gathers the flags that the gates for typing, sending and saving an edit look at, so the
    // buttons and the actions judge by the same state.
    ConversationComposerState state;
    state.draftReady = draftReady_;
    state.sceneActive = sceneActive_;
    state.sending = sending_;
    state.changedKey = changedKey_;
    state.reconnecting = reconnecting_;
    return state;
}

bool ClassicConversationView::editorEnabled() const {
    // The qel:: prefix is needed: inside the class the plain name means this method, not the free
    // function.
    return qel::editorEnabled(composerState(), editing_.has_value());
}

bool ClassicConversationView::sendEnabled() const {
    return qel::sendEnabled(composerState(), editing_.has_value(), composerText());
}

// The counter follows the text in the composer and counts code points, so a Cyrillic letter of two
// bytes counts as one.
QString ClassicConversationView::counterText() const { return text(ComposerCount::label(scalars(composerText()))); }

void ClassicConversationView::setReplyTo(std::optional<StoredMessage> record) {
    replyTo_ = std::move(record);
    Q_EMIT changed();
}

void ClassicConversationView::setEditing(std::optional<ClassicEditDraft> editing) {
    editing_ = std::move(editing);
    Q_EMIT changed();
}

void ClassicConversationView::edit(const std::string& text) {
    if (!draftReady_ || !sceneActive_ || reconnecting_ || changedKey_) {
        Q_EMIT changed();  // the field shows the draft as it was
        return;
    }
    UUID revision;
    try {
        // The text is staged in the mailbox before the view changes. If that throws, draft_ and
        // both revisions keep their old values and only the problem text is set.
        revision = box_->stageDraft(text, peer_);
    } catch (const ChatStoreError& error) {
        draftProblem_ = error.code() == ChatStoreError::Code::tooLarge ? draftTooLong : draftRefused;
        Q_EMIT changed();
        return;
    } catch (...) {
        draftProblem_ = draftRefused;
        Q_EMIT changed();
        return;
    }
    // There are two revisions. The mailbox's own goes along with the text when it is sent; the
    // counter below tells running coroutines whether the draft has changed since they started.
    storedDraftRevision_ = revision;
    const std::uint64_t remembered = ++draftRevision_;
    draft_ = text;
    draftProblem_.reset();
    Q_EMIT changed();

    // Replacing an older write loses no text: the flush is asked for by peer, not by text, and the
    // newest text was staged above.
    writing_.cancel();
    const std::uint64_t generation = ++writingGeneration_;
    QPointer<ClassicConversationView> self(this);
    writing_ = BackgroundTask::spawn(MainExecutor(), [self, box = box_, peer = peer_, generation, remembered] {
        return writeDraft(self, box, peer, generation, remembered);
    });
}

asio::awaitable<void> ClassicConversationView::writeDraft(QPointer<ClassicConversationView> self,
                                                          std::shared_ptr<ConversationMailbox> box, std::string peer,
                                                          std::uint64_t generation, std::uint64_t revision) {
    bool failed = false;
    try {
        auto op = box->flushDraftEdits(peer);
        co_await std::move(op);
    } catch (...) {
        failed = true;
    }
    // Success changes nothing on screen. A failure is told only if no later edit has come, since
    // that edit has its own write and its own result.
    if (!failed || !self || generation != self->writingGeneration_ || revision != self->draftRevision_) co_return;
    self->draftProblem_ = draftNotSaved;
    Q_EMIT self->changed();
}

void ClassicConversationView::restoreDraft() {
    // Raised before the test below, so an earlier read is made void even when no new one can
    // start.
    const std::uint64_t generation = ++restoringGeneration_;
    restoring_.cancel();
    if (!sceneActive_ || reconnecting_) return;
    QPointer<ClassicConversationView> self(this);
    const std::uint64_t revision = draftRevision_;
    restoring_ = BackgroundTask::spawn(MainExecutor(), [self, box = box_, peer = peer_, generation, revision] {
        return readDraft(self, box, peer, generation, revision);
    });
}

asio::awaitable<void> ClassicConversationView::readDraft(QPointer<ClassicConversationView> self,
                                                         std::shared_ptr<ConversationMailbox> box, std::string peer,
                                                         std::uint64_t generation, std::uint64_t revision) {
    std::optional<StoredChatDraft> stored;
    bool failed = false;
    try {
        auto op = box->draftSnapshot(peer);
        stored = co_await std::move(op);
    } catch (...) {
        failed = true;
    }
    // A change made during the read wins. If the read started at draft revision 4 and an edit has
    // made it 5, the stored text is dropped.
    if (!self || generation != self->restoringGeneration_ || revision != self->draftRevision_) co_return;
    if (failed) {
        self->draftProblem_ = draftNotRead;
    } else {
        // No stored draft means an empty one, and the composer opens. After a failed read
        // draftReady_ keeps its value, so a first load that fails leaves it false and retryDraft()
        // reads again.
        self->draft_ = stored ? stored->text : std::string();
        self->storedDraftRevision_ = stored ? stored->revision : std::nullopt;
        self->draftReady_ = true;
        self->draftProblem_.reset();
    }
    Q_EMIT self->changed();
}

void ClassicConversationView::send() {
    // With an edit open the same button saves the edit; the draft is not sent.
    if (editing_) {
        submitEdit();
        return;
    }
    if (sendGate(composerState(), draft_) != ConversationSendGate::open) return;
    sending_ = true;
    error_.reset();
    Q_EMIT changed();
    composing_.cancel();
    const std::uint64_t generation = ++composingGeneration_;
    QPointer<ClassicConversationView> self(this);
    // The text, both revisions and the reply target are copied as they are now. What is typed
    // during the send does not alter the message, and sendDraft() uses the copies to see what has
    // changed since.
    composing_ = BackgroundTask::spawn(MainExecutor(), [self, box = box_, peer = peer_, generation, text = draft_,
                                                        revision = draftRevision_, stored = storedDraftRevision_,
                                                        reply = replyTo_] {
        return sendDraft(self, box, peer, generation, text, revision, stored, reply);
    });
}

asio::awaitable<void> ClassicConversationView::sendDraft(QPointer<ClassicConversationView> self,
                                                         std::shared_ptr<ConversationMailbox> box, std::string peer,
                                                         std::uint64_t generation, std::string text,
                                                         std::uint64_t revision, std::optional<UUID> stored,
                                                         std::optional<StoredMessage> reply) {
    std::optional<Bytes> replyID;
    if (reply) replyID = reply->id;
    Bytes id;
    std::exception_ptr failure;
    try {
        auto op = box->send(std::move(text), peer, stored, replyID);
        id = co_await std::move(op);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || generation != self->composingGeneration_) co_return;
    if (failure) {
        // The draft and the reply target are left in place, so the same message can be sent again.
        self->error_ = ClassicMessageCopy::error(failure, sendFailed);
        self->sending_ = false;
        Q_EMIT self->changed();
        co_return;
    }
    // The target goes only if it is still the one that was sent. If the reply was to A and the
    // user has picked B meanwhile, B stays.
    const std::optional<Bytes> nowReply = self->replyTo_ ? std::optional<Bytes>(self->replyTo_->id) : std::nullopt;
    if (nowReply == replyID) self->replyTo_.reset();
    self->revealOwn_ = id;
    // Only an unchanged draft is emptied; text typed during the send is kept. The composer stays
    // closed until the mailbox's draft has been read back, so that the next edit builds on what is
    // stored there.
    if (self->draftRevision_ == revision) {
        self->draft_.clear();
        self->storedDraftRevision_.reset();
        self->draftReady_ = false;
        // Raised before restoreDraft(), which remembers the current value. If 7 was sent, the
        // draft is now 8, the read holds 8, and any read that still holds 7 is dropped.
        ++self->draftRevision_;
        self->restoreDraft();
    }
    self->latest(id);
    self->sending_ = false;
    Q_EMIT self->changed();
}

// MARK: - Attachments

void ClassicConversationView::setAttachments(std::shared_ptr<ChatAttachmentMailbox> attachments) {
    if (attachments == attachments_) return;
    attachments_ = std::move(attachments);
    // Another mailbox: what was started for the old one is dropped, the
    // drawing kept for reopening with it.
    ++attachmentGeneration_;
    attachmentTask_.cancel();
    attaching_ = false;
    fileRequest_.reset();
    // Remembered because dropSheet() clears it. A waiting photo edit is brought back only if a
    // sheet really closed.
    const bool hadSheet = attachmentSheet_.has_value();
    dropSheet();
    drawingDocument_.reset();
    if (hadSheet) sheetDismissed();
    Q_EMIT changed();
}

void ClassicConversationView::setDeletionSerial(std::uint64_t serial) {
    if (serial == deletionSerial_) return;
    deletionSerial_ = serial;
    Q_EMIT changed();
}

void ClassicConversationView::openAttachments() {
    if (openAttachments_) openAttachments_();
}

void ClassicConversationView::carryOut(const ChatAttachmentRequest& request) {
    // Each request once, and only the one made for this chat.
    if (request.peer.toStdString() != peer_) return;
    if (carriedOut_ == request.id) return;
    carriedOut_ = request.id;
    choose(request.action);
}

// True while the photo desk holds a draft for this peer, on screen or not. choose() then returns
// to that draft and opens neither the library nor the camera.
bool ClassicConversationView::photoDraftPending() const { return photoDesk_ && photoDesk_->holdsDraft(peer_); }

bool ClassicConversationView::sheetIs(ConversationSheet::Kind kind, const QString& id) const {
    // Both the kind and the id must match. Library, camera, editor and drawing sheets get a fresh
    // id each time, so a late report from a closed sheet is not taken for the one now open.
    return attachmentSheet_ && attachmentSheet_->kind() == kind && attachmentSheet_->id().text() == id.toStdString();
}

void ClassicConversationView::choose(int choice) {
    if (callFace_ || !canAttach()) return;
    error_.reset();
    switch (choice) {
    case ChatAttachmentChoice::file:
        // The id marks this request for a file chooser; finishFileSelection() accepts an answer
        // only if it carries the same one.
        fileRequest_ = QUuid::createUuid();
        break;
    case ChatAttachmentChoice::photo:
        if (photoDraftPending()) {
            showPhoto();
        } else {
            attachmentSheet_ = ConversationSheet::library(ConversationSheet::freshID());
            makeSheetSources();
        }
        break;
    case ChatAttachmentChoice::camera:
        if (photoDraftPending()) {
            showPhoto();
        } else if (camera_ && camera_->hasCamera()) {
            // The sheet cannot open yet, as permission is asked for first; askCamera() opens it or
            // sets the error. The shared number means that a later import or a call makes the
            // answer void.
            attachmentTask_.cancel();
            const std::uint64_t generation = ++attachmentGeneration_;
            QPointer<ClassicConversationView> self(this);
            attachmentTask_ = BackgroundTask::spawn(MainExecutor(), [self, camera = camera_, generation] {
                return askCamera(self, camera, generation);
            });
        } else {
            error_ = ChatMediaError(ChatMediaError::Code::unavailableCamera).text();
        }
        break;
    case ChatAttachmentChoice::canvas:
        openDrawing();
        break;
    case ChatAttachmentChoice::shared:
        attachmentSheet_ = ConversationSheet::shared();
        break;
    default:
        break;
    }
    Q_EMIT changed();
}

asio::awaitable<void> ClassicConversationView::askCamera(QPointer<ClassicConversationView> self,
                                                         std::shared_ptr<ChatCameraAccess> camera,
                                                         std::uint64_t generation) {
    auto op = camera->requestVideo();
    const bool granted = co_await std::move(op);
    // The answer may come long after the question. If the view has gone or a call has started by
    // then, no camera sheet opens.
    if (!self || generation != self->attachmentGeneration_) co_return;
    if (granted) {
        self->attachmentSheet_ = ConversationSheet::camera(ConversationSheet::freshID());
        self->makeSheetSources();
    } else {
        self->error_ = ChatMediaError(ChatMediaError::Code::deniedCamera).text();
    }
    Q_EMIT self->changed();
}

void ClassicConversationView::sheetClosed(const QString& id) {
    // A report from a sheet that has already been replaced must not close the present one.
    if (!attachmentSheet_ || attachmentSheet_->id().text() != id.toStdString()) return;
    dropSheet();
    sheetDismissed();
    Q_EMIT changed();
}

// Callers clear attachmentSheet_ before this, because presentPhotoSheet() does nothing while a
// sheet is still set.
void ClassicConversationView::sheetDismissed() {
    // A photo edit of this chat waiting in the desk comes back.
    showPhoto();
}

void ClassicConversationView::dropSheet() {
    // drawingDocument_ is left alone here, so openDrawing() can go on with the same drawing after
    // its sheet was closed.
    attachmentSheet_.reset();
    dropSheetSources();
    if (drawingCanvas_) {
        // The sheet goes: a submission still running stops at its next check.
        drawingCanvas_->disappeared();
        // Not deleted directly: this can run from the canvas's own dismissed signal, through
        // sheetClosed(), while the canvas is still on the call stack.
        drawingCanvas_->deleteLater();
        drawingCanvas_.clear();
    }
}

void ClassicConversationView::openDrawing(std::optional<QImage> base) {
    if (callFace_) return;
    if (drawingCanvas_) {
        drawingCanvas_->disappeared();
        drawingCanvas_->deleteLater();
        drawingCanvas_.clear();
    }
    // A given picture starts a new document; otherwise an existing one is reused. The closed
    // callback below is what lets go of it.
    if (base || !drawingDocument_) drawingDocument_ = std::make_shared<ChatInkDocument>(std::move(base));
    attachmentSheet_ = ConversationSheet::drawing(ConversationSheet::freshID());
    const QString id = QString::fromStdString(attachmentSheet_->id().text());
    QPointer<ClassicConversationView> self(this);
    auto closed = [self] {
        if (self) self->drawingDocument_.reset();
    };
    auto send = [self](ChatAttachmentDraft draft) { return enqueue(self, std::move(draft)); };
    // The canvas is a child of the view and gets weak callbacks. Its attachment goes through
    // enqueue(), which throws when the chat cannot send, so the caller there has to take the
    // error.
    drawingCanvas_ = new ClassicDrawingCanvas(QString::fromStdString(peer_), drawingDocument_, std::move(closed),
                                              std::move(send), this);
    connect(drawingCanvas_, &ClassicDrawingCanvas::dismissed, this, [self, id] {
        if (self) self->sheetClosed(id);
    });
    Q_EMIT changed();
}

void ClassicConversationView::photoPicked(const QString& sheet, const QUrl& picture) {
    if (!sheetIs(ConversationSheet::Kind::library, sheet)) return;
    // Two ways lead on from the library. With a photo desk the picker loads the picture and
    // answers through pickedPhoto(), which opens the editor. Without one the file is imported and
    // sent straight away below.
    if (photoDrafts_ && photoPicker_) {
        // The sheet stays until its picker reports.
        photoPicker_->choose(picture);
        return;
    }
    attachmentSheet_.reset();
    sheetDismissed();
    if (!mounted_ || attaching_ || !photos_) {
        Q_EMIT changed();
        return;
    }
    if (!picture.isLocalFile()) {
        error_ = std::string(chooseFailed);
        Q_EMIT changed();
        return;
    }
    // One import at a time: while this is set, photoPicked() and importFile() start no other.
    attaching_ = true;
    error_.reset();
    attachmentTask_.cancel();
    const std::uint64_t generation = ++attachmentGeneration_;
    QPointer<ClassicConversationView> self(this);
    std::filesystem::path file(picture.toLocalFile().toStdString());
    attachmentTask_ = BackgroundTask::spawn(MainExecutor(), [self, photos = photos_, generation, file] {
        return importPhoto(self, photos, generation, file);
    });
    Q_EMIT changed();
}

void ClassicConversationView::photoChooserFailed(const QString& sheet) {
    if (!sheetIs(ConversationSheet::Kind::library, sheet)) return;
    attachmentSheet_.reset();
    dropSheetSources();
    if (mounted_) error_ = std::string(photoFailed);
    sheetDismissed();
    Q_EMIT changed();
}

asio::awaitable<void> ClassicConversationView::importPhoto(QPointer<ClassicConversationView> self,
                                                           std::shared_ptr<ChatPhotoImport> photos,
                                                           std::uint64_t generation, std::filesystem::path picture) {
    const auto live = [&] { return self && generation == self->attachmentGeneration_; };
    std::optional<std::string> failure;
    try {
        auto made = photos->draft(std::move(picture));
        ChatAttachmentDraft draft = co_await std::move(made);
        // Tested between the import and the sending, so a picture whose import was dropped
        // meanwhile is not sent.
        if (!live()) co_return;
        auto op = enqueue(self, std::move(draft));
        co_await std::move(op);
    } catch (const ClassicAttachmentError& error) {
        failure = error.text();
    } catch (const ChatMediaError& error) {
        failure = error.text();
    } catch (...) {
        failure = ClassicMessageCopy::error(std::current_exception(), attachFailed);
    }
    // When the number is out of date, attaching_ belongs to whoever raised it, so the flag and the
    // error are left alone.
    if (!live()) co_return;
    self->attaching_ = false;
    if (failure) self->error_ = std::move(failure);
    Q_EMIT self->changed();
}

// Turns the Qt types of a draft into plain bytes and strings and hands them to the other overload,
// which does the tests and the sending. An absent thumbnail stays absent.
asio::awaitable<void> ClassicConversationView::enqueue(QPointer<ClassicConversationView> self,
                                                       ChatAttachmentDraft draft) {
    std::optional<Bytes> thumbnail;
    if (draft.thumbnail) thumbnail = Bytes(draft.thumbnail->begin(), draft.thumbnail->end());
    auto op = enqueue(std::move(self), PlainBytes(draft.bytes.begin(), draft.bytes.end()), draft.name.toStdString(),
                      draft.kind.toStdString(), std::move(thumbnail));
    co_await std::move(op);
}

// Refusals are thrown and not written to error_, so that the part that made the attachment can
// show them itself; importPhoto() catches them and turns them into text.
asio::awaitable<void> ClassicConversationView::enqueue(QPointer<ClassicConversationView> self, PlainBytes bytes,
                                                       std::string name, std::string kind,
                                                       std::optional<Bytes> thumbnail) {
    // Only a changed key says so; a screen that is not shown, is reconnecting
    // or has no attachments cannot send now, which says nothing of the key.
    if (self && self->changedKey_) throw ClassicMailboxError(ClassicMailboxError::Code::keyChanged);
    if (!self || !self->mounted_ || self->reconnecting_ || !self->attachments_) {
        throw ClassicMailboxError(ClassicMailboxError::Code::disconnected);
    }
    // The reply target: the banner's record, none while an edit is open.
    std::optional<StoredMessage> reply = self->editing_ ? std::nullopt : self->replyTo_;
    std::optional<Bytes> replyID;
    if (reply) replyID = reply->id;
    // A shared copy keeps the mailbox alive through the send, even if setAttachments() gives the
    // view another one.
    std::shared_ptr<ChatAttachmentMailbox> box = self->attachments_;
    auto op = box->sendAttachment(std::move(bytes), std::move(name), std::move(kind), std::move(thumbnail),
                                  self->peer_, std::move(replyID));
    const Bytes id = co_await std::move(op);
    // Cancelling does not take back an attachment that has been handed over. It only keeps the
    // transcript from jumping to the new record after the work was dropped.
    const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    if (!self || state.cancelled() != asio::cancellation_type::none) co_return;
    self->placed(id, reply);
    Q_EMIT self->changed();
}

void ClassicConversationView::showPhoto() {
    // The path back to a photo edit runs from here through the desk to presentPhotoSheet(), which
    // makes the same tests again because the desk can call it by itself.
    if (!mounted_ || photoCovered_) return;
    if (photoDesk_) photoDesk_->showDraft(peer_);
}

void ClassicConversationView::setPhotoDesk(std::shared_ptr<ChatPhotoDesk> desk) {
    // The watch on the old desk goes before the desk is replaced, so it cannot report a change
    // there against the new state. Deleting a null pointer does nothing.
    delete photoWatch_.data();
    photoDrafts_ = std::move(desk);
    if (!photoDrafts_) {
        photoDesk_.reset();
        Q_EMIT changed();
        return;
    }
    QPointer<ClassicConversationView> self(this);
    photoDesk_ = std::make_shared<DeskPhotoDrafts>(photoDrafts_, [self] {
        if (self) self->presentPhotoSheet();
    });
    // The photo sheet closes when the desk lets go of its draft.
    photoWatch_ = new ChatPhotoWatch(
        photoDrafts_.get(),
        [self](ChatPhotoDraft* draft) {
            // Acts only when the draft is gone and the editor is the open sheet; a library, camera
            // or drawing sheet stays.
            if (!self || draft || !self->attachmentSheet_) return;
            if (self->attachmentSheet_->kind() != ConversationSheet::Kind::editor) return;
            self->attachmentSheet_.reset();
            Q_EMIT self->changed();
        },
        this);
    Q_EMIT changed();
}

void ClassicConversationView::presentPhotoSheet() {
    // An open sheet is not pushed aside. The waiting photo edit gets its turn when that sheet
    // closes, through sheetDismissed().
    if (!mounted_ || photoCovered_ || attachmentSheet_ || !photoDrafts_) return;
    if (!photoDrafts_->draft(QString::fromStdString(peer_))) return;
    attachmentSheet_ = ConversationSheet::editor(ConversationSheet::freshID());
    Q_EMIT changed();
}

ChatPhotoDraft* ClassicConversationView::photoDraft() const {
    // Null unless the editor sheet is open, even if the desk holds a draft for this peer.
    if (!photoDrafts_ || !attachmentSheet_ || attachmentSheet_->kind() != ConversationSheet::Kind::editor) {
        return nullptr;
    }
    return photoDrafts_->draft(QString::fromStdString(peer_));
}

void ClassicConversationView::pickedPhoto(std::optional<ChatPhotoOutcome> outcome, const QString& id) {
    if (!mounted_ || !(sheetIs(ConversationSheet::Kind::library, id) || sheetIs(ConversationSheet::Kind::camera, id))) {
        return;
    }
    // The sheet is cleared before its sources, so anything they report while being taken down
    // fails the id test above.
    attachmentSheet_.reset();
    dropSheetSources();
    if (outcome) {
        // The outcome is either an exception or a picked photo. No outcome at all closes the sheet
        // without an error.
        if (const std::exception_ptr* failure = std::get_if<std::exception_ptr>(&*outcome)) {
            try {
                std::rethrow_exception(*failure);
            } catch (const ChatMediaError& error) {
                error_ = error.text();
            } catch (const ClassicAttachmentError& error) {
                error_ = error.text();
            } catch (...) {
                error_ = ClassicMessageCopy::error(std::current_exception(), photoFailed);
            }
        } else if (photoDrafts_) {
            error_.reset();
            photoDrafts_->start(std::get<ChatPickedPhoto>(*outcome), QString::fromStdString(peer_));
        }
    }
    // The picker's sheet has gone: the editor opens for the new draft, or
    // for one that was waiting.
    sheetDismissed();
    Q_EMIT changed();
}

void ClassicConversationView::sendPhoto(ChatPhotoDraft* draft) {
    if (!photoDrafts_) return;
    QPointer<ClassicConversationView> self(this);
    photoDrafts_->send(draft, [self](ChatAttachmentDraft attachment) { return enqueue(self, std::move(attachment)); });
}

void ClassicConversationView::makeSheetSources() {
    dropSheetSources();
    // Without a photo desk there is no picker or camera source; the library sheet then reports
    // through photoPicked() alone.
    if (!photoDrafts_ || !attachmentSheet_) return;
    QPointer<ClassicConversationView> self(this);
    // The id is bound into the callback, so that pickedPhoto() can tell this sheet's answer from
    // that of an earlier one.
    const QString id = QString::fromStdString(attachmentSheet_->id().text());
    auto picked = [self, id](std::optional<ChatPhotoOutcome> outcome) {
        if (self) self->pickedPhoto(std::move(outcome), id);
    };
    if (attachmentSheet_->kind() == ConversationSheet::Kind::library) {
        photoPicker_ = new ChatPhotoPicker(std::move(picked), photoWork_, this);
    } else if (attachmentSheet_->kind() == ConversationSheet::Kind::camera) {
        stillCamera_ = new ChatStillCamera(std::move(picked), stillFrames_ ? stillFrames_ : StillFrameSource::system(),
                                           photoWork_, this);
    }
}

void ClassicConversationView::dropSheetSources() {
    // Taken out first: what they report while going finds no sheet.
    if (QPointer<ChatPhotoPicker> picker = std::exchange(photoPicker_, nullptr)) {
        picker->dismantle();
        picker->deleteLater();
    }
    if (QPointer<ChatStillCamera> camera = std::exchange(stillCamera_, nullptr)) {
        camera->cancel();
        camera->deleteLater();
    }
}

void ClassicConversationView::showPhotoSoon() {
    // Raised before the test for a draft, so an earlier planned return is dropped even when no new
    // one is planned.
    ++photoGeneration_;
    photoReturn_.cancel();
    if (!photoDraftPending()) return;
    const std::uint64_t generation = photoGeneration_;
    QPointer<ClassicConversationView> self(this);
    photoReturn_ = BackgroundTask::spawn(MainExecutor(), [self, clock = clock_, generation] {
        return returnToPhoto(self, clock, generation);
    });
}

asio::awaitable<void> ClassicConversationView::returnToPhoto(QPointer<ClassicConversationView> self,
                                                             std::shared_ptr<ClassicClientClock> clock,
                                                             std::uint64_t generation) {
    auto op = clock->sleep(photoReturnNanoseconds);
    co_await std::move(op);
    if (!self || generation != self->photoGeneration_) co_return;
    // showPhoto() tests again whether the view is mounted and uncovered, as both can change during
    // the sleep.
    self->showPhoto();
}

void ClassicConversationView::finishFileSelection(const QUuid& request, FileSelection result) {
    if (!mounted_ || callFace_) return;
    // A late answer to an older request is dropped.
    if (!fileRequest_ || *fileRequest_ != request) return;
    // Cleared at the first matching answer, so a second answer with the same id does nothing.
    fileRequest_.reset();
    switch (result.outcome) {
    case FileSelection::Outcome::cancelled: break;
    case FileSelection::Outcome::failed: error_ = std::string(chooseFailed); break;
    case FileSelection::Outcome::picked:
        if (!result.files.empty()) {
            // Only the first file is taken, even if the chooser returned several.
            importFile(result.files.front());
            return;
        }
        break;
    }
    Q_EMIT changed();
}

void ClassicConversationView::filePicked(const QString& request, const QUrl& file) {
    FileSelection result;
    if (file.isLocalFile()) {
        result.outcome = FileSelection::Outcome::picked;
        result.files.emplace_back(file.toLocalFile().toStdString());
    } else {
        // Only files on this machine can be read.
        result.outcome = FileSelection::Outcome::failed;
    }
    // A string that is not a valid id gives a null QUuid. It cannot match, because the ids handed
    // out by createUuid() are not null.
    finishFileSelection(QUuid::fromString(request), std::move(result));
}

void ClassicConversationView::fileCancelled(const QString& request) {
    finishFileSelection(QUuid::fromString(request), FileSelection{});
}

void ClassicConversationView::fileFailed(const QString& request) {
    finishFileSelection(QUuid::fromString(request), FileSelection{FileSelection::Outcome::failed, {}});
}

void ClassicConversationView::importFile(const std::filesystem::path& file) {
    if (!mounted_ || attaching_) return;
    attaching_ = true;
    error_.reset();
    attachmentTask_.cancel();
    const std::uint64_t generation = ++attachmentGeneration_;
    QPointer<ClassicConversationView> self(this);
    // The reply target: the banner's record, none while an edit is open.
    std::optional<StoredMessage> reply = editing_ ? std::nullopt : replyTo_;
    // The mailbox, the peer and the reply target are fixed now, so a reply chosen while the file
    // is being sent does not change this message.
    attachmentTask_ = BackgroundTask::spawn(MainExecutor(), [self, box = attachments_, peer = peer_, generation,
                                                             file, reply = std::move(reply)] {
        return sendFile(self, box, peer, generation, file, reply);
    });
    Q_EMIT changed();
}

asio::awaitable<void> ClassicConversationView::sendFile(QPointer<ClassicConversationView> self,
                                                        std::shared_ptr<ChatAttachmentMailbox> box, std::string peer,
                                                        std::uint64_t generation, std::filesystem::path file,
                                                        std::optional<StoredMessage> reply) {
    const auto live = [&] { return self && generation == self->attachmentGeneration_; };
    // Comes before the first use of self, since the view may have gone between the spawn and the
    // start of the coroutine.
    if (!live()) co_return;
    std::optional<std::string> failure;
    Bytes id;
    // A screen that cannot send now (gone, its link being rebuilt, or the
    // peer's key changed) says only that the attachment failed.
    if (!box || !self->mounted_ || self->reconnecting_ || self->changedKey_) {
        failure = std::string(attachFailed);
    } else {
        std::optional<Bytes> replyID;
        if (reply) replyID = reply->id;
        // The name must be taken before file is moved into the call.
        std::string name = file.filename().string();
        try {
            auto op = box->sendAttachment(std::move(file), std::move(name), std::move(peer), std::move(replyID));
            id = co_await std::move(op);
        } catch (const ClassicAttachmentError& error) {
            failure = error.text();
        } catch (const ChatMediaError& error) {
            failure = error.text();
        } catch (...) {
            failure = ClassicMessageCopy::error(std::current_exception(), attachFailed);
        }
    }
    // An overtaken send reports nothing, neither an error nor the new record; the number was
    // raised by code that has already reset attaching_ or set it for itself.
    if (!live()) co_return;
    self->attaching_ = false;
    if (failure) {
        self->error_ = std::move(failure);
        Q_EMIT self->changed();
        co_return;
    }
    self->placed(id, reply);
    Q_EMIT self->changed();
}

void ClassicConversationView::placed(const Bytes& id, const std::optional<StoredMessage>& target) {
    // Only the target that was used is cleared. If the attachment answered A and the banner now
    // shows B, B stays; an attachment sent without a target clears nothing.
    if (target && replyTo_ && replyTo_->id == target->id) replyTo_.reset();
    // Set before latest(), whose show() emits changed(), so the interface already knows which
    // record to reveal.
    revealOwn_ = id;
    latest(id);
}

}  // namespace qel
