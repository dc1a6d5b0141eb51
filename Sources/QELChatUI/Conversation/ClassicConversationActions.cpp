// The conversation's message actions: the delete controls' rows, the delete
// question, edits and reactions, and following deletions made elsewhere.

#include "QELChatUI/Conversation/ClassicConversationView.h"

#include "QELChatUI/Conversation/ClassicMessageClipboard.h"
#include "QELChatUI/Conversation/ClassicMessageCopy.h"
#include "QELChatUI/Tasks/MainExecutor.h"
#include "QELClassicMessaging/Actions/Delete/ClassicDeleteCopy.h"
#include "QELClassicMessaging/Actions/Edits/ClassicEditRules.h"
#include "QELClassicMessaging/Actions/Reactions/ClassicReactionRules.h"

#include <utility>

namespace qel {

namespace {

// Rethrows the stored exception to find its type: a Refusal supplies its own message, anything
// else goes to ClassicMessageCopy::error() with the fallback. The pointer must not be null;
// saveEdit() and sendReaction() test it before they call this.
template <class Refusal>
std::string messageOf(const std::exception_ptr& error, std::string_view fallback) {
    try {
        std::rethrow_exception(error);
    } catch (const Refusal& refusal) {
        return refusal.message();
    } catch (...) {
        return ClassicMessageCopy::error(error, fallback);
    }
}

QString utf8(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

void ClassicConversationView::setActions(std::shared_ptr<ConversationActions> actions) {
    if (actions == actions_) return;
    actions_ = std::move(actions);
    // The numbers go up so that a delete or edit check begun with the old actions finds itself out
    // of date when it resumes, even if the cancel came too late. A save or reaction on its way
    // holds its own copy of the old pointer and is not stopped here.
    ++deleteCheckGeneration_;
    deleteCheck_.cancel();
    ++editCheckGeneration_;
    editCheck_.cancel();
    Q_EMIT changed();
}

void ClassicConversationView::setDeletion(ClassicDeleteSwitch* deletion, std::string owner) {
    // The old connections go first. Given the same switch twice without this, one deletion would
    // run deletionDone() twice.
    for (const auto& watch : deletionWatches_) disconnect(watch);
    deletionWatches_.clear();
    deletion_ = deletion;
    owner_ = std::move(owner);
    if (deletion_) {
        deletionWatches_.push_back(
            connect(deletion_, &ClassicDeleteSwitch::changed, this, &ClassicConversationView::changed));
        deletionWatches_.push_back(
            connect(deletion_, &ClassicDeleteSwitch::deleted, this, &ClassicConversationView::deletionDone));
        if (mounted_) deletion_->open(peer_, owner_);
    }
    Q_EMIT changed();
}

// MARK: - Rows

bool ClassicConversationView::showsStranger() const {
    // boundHere() stands first because deletion_ is dereferenced right after it. The offer, the
    // note and closing the note keep the same order.
    return boundHere() && deletion_->contact() && deletion_->contact()->stranger;
}

bool ClassicConversationView::addEnabled() const {
    return deletion_ && !reconnecting_ && !changedKey_ && !deletion_->adding();
}

bool ClassicConversationView::showsOffer() const {
    if (!boundHere()) return false;
    const std::optional<ClassicDeleteState>& state = deletion_->state();
    // The offer shows when the state has asked set and mine not set, and no refusal stands. With
    // both set the row is hidden.
    return state && state->asked && !state->mine && !deletion_->refusal();
}

bool ClassicConversationView::offerEnabled() const { return deletion_ && !deletion_->busy(); }

QString ClassicConversationView::offerText() const { return QString::fromStdString(ClassicDeleteMenu::offerText(peer_)); }

QString ClassicConversationView::deletionNote() const {
    return boundHere() && deletion_->note() ? QString::fromStdString(*deletion_->note()) : QString();
}

QString ClassicConversationView::strangerText() { return utf8(ClassicContactCopy::stranger); }
QString ClassicConversationView::addText() { return utf8(ClassicContactCopy::add); }
// Accept is read from place 0 and decline from place 1 of bannerActions, so reordering that table
// would swap the two titles.
QString ClassicConversationView::acceptText() { return utf8(ClassicDeleteMenu::bannerActions[0].title); }
QString ClassicConversationView::declineText() { return utf8(ClassicDeleteMenu::bannerActions[1].title); }

void ClassicConversationView::addContact() {
    if (deletion_ && addEnabled()) deletion_->addContact(peer_, nullptr);
}

void ClassicConversationView::answerOffer(bool on) {
    if (deletion_ && offerEnabled()) deletion_->turn(on, peer_, reconnecting_);
}

void ClassicConversationView::closeDeletionNote() {
    if (boundHere()) deletion_->closeNote();
}

// MARK: - Deleting

void ClassicConversationView::askDelete(const StoredMessage& record) {
    // No question opens here. This starts checkDelete(), which asks the actions whether the record
    // may be deleted and sets deleteAsk_ if so. Nothing starts under the call face, off screen, or
    // while the switch is still deleting.
    if (!mounted_ || callFace_ || !actions_ || !deletion_ || deletion_->deleting()) return;
    error_.reset();
    deleteCheck_.cancel();
    const std::uint64_t generation = ++deleteCheckGeneration_;
    Q_EMIT changed();
    QPointer<ClassicConversationView> self(this);
    deleteCheck_ = BackgroundTask::spawn(MainExecutor(), [self, actions = actions_, peer = peer_, generation, record] {
        return checkDelete(self, actions, peer, generation, record);
    });
}

// Asks the actions at most twice: first with false, for any record, then with true, for an
// outgoing one. A first refusal goes to the switch and no question opens. The second only travels
// into the question: if an outgoing record gets no refusal and then "x", question() is given "x";
// for an incoming record it is given none.
asio::awaitable<void> ClassicConversationView::checkDelete(QPointer<ClassicConversationView> self,
                                                           std::shared_ptr<ConversationActions> actions,
                                                           std::string peer, std::uint64_t generation,
                                                           StoredMessage record) {
    // Tested after each wait, because in the meantime the view may be destroyed, leave the screen
    // or start a newer check. self comes first, before anything is read through it.
    auto live = [&] { return self && self->mounted_ && generation == self->deleteCheckGeneration_; };
    std::optional<std::string> refusal;
    try {
        auto op = actions->deleteRefusal(record, peer, false);
        refusal = co_await std::move(op);
    } catch (...) {
        // A check that throws counts as a refusal, so it cannot lead to a question.
        refusal = std::string(ClassicDeleteCopy::failed);
    }
    if (!live()) co_return;
    if (refusal) {
        if (!self->deletion_) co_return;
        QPointer<ClassicConversationView> weak = self;
        // The callback repeats askDelete() from the start, with all its checks. It holds the view
        // weakly and the record by value, so it may outlive both.
        self->deletion_->refused(*refusal, peer, actions->deleteBox(), ClassicContactPurpose::remove,
                                 [weak, record] {
                                     if (weak) weak->askDelete(record);
                                 });
        co_return;
    }
    std::optional<std::string> everyone;
    if (record.direction == RecordDirection::outgoing) {
        try {
            auto op = actions->deleteRefusal(record, peer, true);
            everyone = co_await std::move(op);
        } catch (...) {
            everyone = std::string(ClassicDeleteCopy::failed);
        }
        if (!live()) co_return;
    }
    // A question that would come under the call face is dropped.
    if (self->callFace_) co_return;
    self->deleteAsk_ = ClassicDeleteMenu::question(record, everyone);
    Q_EMIT self->changed();
}

// Ids and titles run in the order of deleteAsk_->choices, and chooseDelete() takes a place in that
// same list. If everyone comes first and the other choice second, the ids are "everyone",
// "onlyMine", and index 1 picks the second. Without a question both lists are empty.
QStringList ClassicConversationView::deleteChoiceIds() const {
    QStringList ids;
    if (deleteAsk_) {
        for (ClassicDeleteChoice choice : deleteAsk_->choices) {
            ids << (choice == ClassicDeleteChoice::everyone ? QStringLiteral("everyone") : QStringLiteral("onlyMine"));
        }
    }
    return ids;
}

QStringList ClassicConversationView::deleteChoiceTitles() const {
    QStringList titles;
    if (deleteAsk_) {
        for (ClassicDeleteChoice choice : deleteAsk_->choices) titles << utf8(ClassicDeleteMenu::choiceTitle(choice));
    }
    return titles;
}

void ClassicConversationView::chooseDelete(int index) {
    if (!deleteAsk_ || index < 0 || static_cast<std::size_t>(index) >= deleteAsk_->choices.size()) return;
    // Both are copied out because performDelete() clears deleteAsk_ first; a reference into it
    // would dangle by the time remove() is called.
    const StoredMessage record = deleteAsk_->record;
    const ClassicDeleteChoice choice = deleteAsk_->choices[static_cast<std::size_t>(index)];
    performDelete(record, choice);
}

void ClassicConversationView::dismissDelete() {
    if (!deleteAsk_) return;
    deleteAsk_.reset();
    Q_EMIT changed();
}

void ClassicConversationView::performDelete(const StoredMessage& record, ClassicDeleteChoice choice) {
    // The question closes even if the deletion cannot start. The outcome comes back through the
    // switch's deleted signal, which runs deletionDone().
    deleteAsk_.reset();
    Q_EMIT changed();
    if (!mounted_ || !deletion_ || !actions_) return;
    deletion_->remove(record, peer_, choice == ClassicDeleteChoice::everyone, actions_->deleteBox());
}

void ClassicConversationView::deletionDone() {
    if (!deletion_ || !deletion_->done() || deletion_->done()->peer != peer_) return;
    const Bytes id = deletion_->done()->id;
    if (speechDesk_) speechDesk_->forget({peer_, id});
    if (replyTo_ && replyTo_->id == id) replyTo_.reset();
    if (editing_ && editing_->record.id == id) editing_.reset();
    // Quotes of the record and the cards' albums must learn it is gone.
    ++quoteRevision_;
    ++deletionSerial_;
    Q_EMIT changed();
    // Reads the same page again with replacing set, so that the new page can take the place of the
    // shown one that still holds the record.
    if (mounted_) show(before_, std::nullopt, true);
}

// MARK: - Following deletions

asio::awaitable<std::optional<bool>> ClassicConversationView::exists(std::shared_ptr<ConversationMailbox> box,
                                                                      std::string peer, Bytes id) {
    // Gives three answers: true for a record that is there, false for one that is gone, none when
    // the read failed. The callers compare with false, and an empty optional is not equal to
    // false, so a failed read removes nothing.
    try {
        auto op = box->quoted(std::move(peer), std::move(id));
        const std::optional<StoredMessage> found = co_await std::move(op);
        co_return found.has_value();
    } catch (...) {
        co_return std::nullopt;
    }
}

// readHistory() awaits this when the switch's observe() returns true for the deletion count. A
// count names no records, so the view looks up the ones it still refers to: those of the speech
// desk, the reply target, the edit and the clipboard's mark.
asio::awaitable<void> ClassicConversationView::followDeletion(QPointer<ClassicConversationView> self,
                                                              std::shared_ptr<ConversationMailbox> box,
                                                              std::string peer) {
    // The speech desk's texts and recognitions of records that are gone.
    if (self && self->speechDesk_) {
        const std::vector<Bytes> held = self->speechDesk_->records(peer);
        for (const Bytes& id : held) {
            auto op = exists(box, peer, id);
            const std::optional<bool> there = co_await std::move(op);
            if (!self) co_return;
            if (there == false && self->speechDesk_) self->speechDesk_->forget({peer, id});
        }
    }
    if (self && self->replyTo_) {
        const Bytes id = self->replyTo_->id;
        auto op = exists(box, peer, id);
        const std::optional<bool> there = co_await std::move(op);
        if (!self) co_return;
        // The target is compared again: if the lookup was for A and the user has chosen B
        // meanwhile, B stays. The edit below follows the same rule.
        if (there == false && self->replyTo_ && self->replyTo_->id == id) self->replyTo_.reset();
    }
    if (self && self->editing_) {
        const Bytes id = self->editing_->record.id;
        auto op = exists(box, peer, id);
        const std::optional<bool> there = co_await std::move(op);
        if (!self) co_return;
        if (there == false && self->editing_ && self->editing_->record.id == id) self->editing_.reset();
    }
    if (self && self->clipboard_ && self->clipboard_->mark() && self->clipboard_->mark()->peer == peer) {
        const Bytes id = self->clipboard_->mark()->record;
        auto op = exists(box, peer, id);
        const std::optional<bool> there = co_await std::move(op);
        if (!self) co_return;
        if (there == false && self->clipboard_) self->clipboard_->recordsDeleted(std::set<Bytes>{id}, peer);
    }
}

// MARK: - Edits

void ClassicConversationView::typed(const std::string& text) {
    // One field feeds two texts. Without an edit the text goes to the draft and the mailbox
    // through edit(); with one it changes only editing_, so the draft stays as it was.
    if (!editing_) {
        edit(text);
        return;
    }
    if (editing_->text == text) return;
    editing_->text = text;
    Q_EMIT changed();
}

void ClassicConversationView::beginEdit(const StoredMessage& record) {
    if (!mounted_ || sending_ || editing_ || !actions_) return;
    error_.reset();
    editCheck_.cancel();
    const std::uint64_t generation = ++editCheckGeneration_;
    Q_EMIT changed();
    QPointer<ClassicConversationView> self(this);
    editCheck_ = BackgroundTask::spawn(MainExecutor(), [self, actions = actions_, peer = peer_, generation, record] {
        return checkEdit(self, actions, peer, generation, record);
    });
}

asio::awaitable<void> ClassicConversationView::checkEdit(QPointer<ClassicConversationView> self,
                                                         std::shared_ptr<ConversationActions> actions,
                                                         std::string peer, std::uint64_t generation,
                                                         StoredMessage record) {
    std::optional<std::string> refusal;
    try {
        auto op = actions->editRefusal(record, peer);
        refusal = co_await std::move(op);
    } catch (...) {
        refusal = std::string(ClassicEditCopy::failed);
    }
    if (!self || !self->mounted_ || generation != self->editCheckGeneration_) co_return;
    if (refusal) {
        // A refusal that notFriend() recognises goes to the delete switch with a callback that
        // tries the edit again. Others, or any when there is no switch, become the view's error
        // text.
        if (ClassicContactCopy::notFriend(*refusal) && self->deletion_) {
            QPointer<ClassicConversationView> weak = self;
            self->deletion_->refused(*refusal, peer, actions->deleteBox(), ClassicContactPurpose::edit,
                                     [weak, record] {
                                         if (weak) weak->beginEdit(record);
                                     });
        } else {
            self->error_ = std::move(refusal);
            Q_EMIT self->changed();
        }
        co_return;
    }
    // An edit and a reply exclude each other: opening the edit drops the reply target, and reply()
    // does nothing while an edit is open.
    self->replyTo_.reset();
    // The text is copied out before the record is moved into the draft. A record without text
    // opens as an empty edit.
    std::string text = record.content && record.content->text ? *record.content->text : std::string();
    self->editing_ = ClassicEditDraft{std::move(record), std::move(text)};
    Q_EMIT self->changed();
}

void ClassicConversationView::cancelEdit() {
    if (!editing_) return;
    editing_.reset();
    Q_EMIT changed();
}

void ClassicConversationView::submitEdit() {
    const ConversationEditGate gate = editGate(composerState(), editing_);
    // Text that editGate() finds unchanged closes the edit with no call to the actions. Past the
    // next test an edit must be open, as editing_ is dereferenced for the task; send() comes here
    // only when there is one.
    if (gate == ConversationEditGate::unchanged) {
        editing_.reset();
        Q_EMIT changed();
        return;
    }
    if (gate != ConversationEditGate::open || !actions_) return;
    sending_ = true;
    error_.reset();
    Q_EMIT changed();
    composing_.cancel();
    const std::uint64_t generation = ++composingGeneration_;
    QPointer<ClassicConversationView> self(this);
    composing_ = BackgroundTask::spawn(MainExecutor(), [self, actions = actions_, peer = peer_, generation,
                                                        id = editing_->record.id, text = editing_->text] {
        return saveEdit(self, actions, peer, generation, id, text);
    });
}

asio::awaitable<void> ClassicConversationView::saveEdit(QPointer<ClassicConversationView> self,
                                                        std::shared_ptr<ConversationActions> actions,
                                                        std::string peer, std::uint64_t generation, Bytes id,
                                                        std::string text) {
    std::exception_ptr failure;
    try {
        auto op = actions->edit(id, peer, std::move(text));
        co_await std::move(op);
    } catch (...) {
        failure = std::current_exception();
    }
    // sending_ is not cleared on this path: gone() has raised the number and cleared it already,
    // or a newer send or save owns it.
    if (!self || generation != self->composingGeneration_) co_return;
    if (failure) {
        self->error_ = ClassicContactCopy::hinted(messageOf<ClassicEditRefusal>(failure, ClassicEditCopy::failed));
    } else {
        if (self->editing_ && self->editing_->record.id == id) self->editing_.reset();
        // Quotes of the record may show the old text, so the quote revision goes up and the page
        // is read again where it stands.
        ++self->quoteRevision_;
        self->show(self->before_, std::nullopt, false);
    }
    self->sending_ = false;
    Q_EMIT self->changed();
}

// MARK: - Reactions

void ClassicConversationView::react(const StoredMessage& record, std::optional<std::uint32_t> code) {
    // Not with a changed key or while the link is being rebuilt; the last
    // error goes when a reaction starts.
    if (!mounted_ || changedKey_ || reconnecting_ || !actions_) return;
    if (error_) {
        error_.reset();
        Q_EMIT changed();
    }
    QPointer<ClassicConversationView> self(this);
    reacting_ = BackgroundTask::spawn(MainExecutor(), [self, actions = actions_, peer = peer_, id = record.id, code] {
        return sendReaction(self, actions, peer, id, code);
    });
}

asio::awaitable<void> ClassicConversationView::sendReaction(QPointer<ClassicConversationView> self,
                                                            std::shared_ptr<ConversationActions> actions,
                                                            std::string peer, Bytes id,
                                                            std::optional<std::uint32_t> code) {
    std::exception_ptr failure;
    try {
        auto op = actions->react(std::move(id), std::move(peer), code);
        co_await std::move(op);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !self->mounted_) co_return;
    if (failure) {
        self->error_ = messageOf<ClassicReactionRefusal>(failure, ClassicReactionCopy::failed);
        Q_EMIT self->changed();
    }
    // Runs after a failure too. show() clears historyError_ but not error_, so the message just
    // set stays.
    self->show(self->before_, std::nullopt, false);
}

}  // namespace qel
