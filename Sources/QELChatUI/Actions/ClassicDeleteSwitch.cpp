/*
 * Keeps the consent, contact, note and alert state of the one chat it is bound to, and runs adding
 * the peer, switching consent and deleting as coroutines on the main executor. open binds the
 * chat; observe and both forms of update then drop anything that belongs to another peer. Each run
 * holds the switch through a QPointer and tests it after an await, because the switch may be gone
 * by then. Runs also recheck the bound chat before changing its state, since the user may have
 * moved on. Refusals end as alerts: a plain message, or a question whose acceptance adds the peer
 * and then repeats the refused action.
 */
#include "QELChatUI/Actions/ClassicDeleteSwitch.h"

#include "QELChatUI/Conversation/ClassicMessageCopy.h"
#include "QELChatUI/Tasks/MainExecutor.h"
#include "QELClassicMessaging/Actions/Delete/ClassicDeleteCopy.h"

#include <utility>

namespace qel {

namespace {

// The refusal's own text for a refusal of type R, else the shared error text.
template <class Refusal>
std::string messageOf(const std::exception_ptr& error, std::string_view fallback) {
    // Rethrowing recovers the concrete type behind the exception_ptr. The pointer must not be
    // null, so callers come here only after a failure was caught or made.
    try {
        std::rethrow_exception(error);
    } catch (const Refusal& refusal) {
        return refusal.message();
    } catch (...) {
        return ClassicMessageCopy::error(error, fallback);
    }
}

}  // namespace

ClassicDeleteSwitch::ClassicDeleteSwitch(std::shared_ptr<ClassicDeleteClient> client, QObject* parent)
    : QObject(parent), client_(std::move(client)) {}

// Cancelling does not have to stop a run at once: one that still resumes later finds its QPointer
// null and returns without touching the switch.
ClassicDeleteSwitch::~ClassicDeleteSwitch() {
    addTask_.cancel();
    turnTask_.cancel();
    deleteTask_.cancel();
    refuseTask_.cancel();
}

bool ClassicDeleteSwitch::reconnecting() const { return !client_->online() || client_->busy(); }

// MARK: - Polls

void ClassicDeleteSwitch::open(const std::string& peer, const std::string& owner) {
    // Set before the early return, so coming back to the same chat makes it visible again while
    // its state, note and alert stay. The same peer under another owner counts as a different chat
    // and starts empty.
    visible_ = true;
    if (peer_ && *peer_ == peer && owner_ == owner) return;
    peer_ = peer;
    owner_ = owner;
    state_.reset();
    refusal_.reset();
    note_.reset();
    contact_.reset();
    // A switch-over begun in the previous chat may still be running. Clearing busy_ frees the
    // controls for the new chat, and the raised generation keeps that older run from clearing
    // busy_ again later. adding_ and deleting_ are left to their own runs.
    busy_ = false;
    ++turnGeneration_;
    mark_.reset();
    const bool hadAlert = alert_.has_value();
    alert_.reset();
    Q_EMIT changed();
    if (hadAlert) Q_EMIT alertChanged();
}

bool ClassicDeleteSwitch::observe(const ClassicDeletionCount& count, const std::array<std::uint8_t, 16>& session,
                                  const std::string& peer) {
    if (!boundTo(peer)) return false;
    const ClassicDeletionMark next{session, count};
    const ClassicDeleteMenu::DeletionChange change = ClassicDeleteMenu::deletionChange(mark_, next);
    // Stored on each poll of the bound chat. As open clears the mark, the first poll afterwards
    // only sets the baseline and produces no note about earlier deletions.
    mark_ = next;
    if (change.peerRose) {
        note_ = ClassicDeleteMenu::deletedNote(peer);
        Q_EMIT changed();
    }
    // True for a change in either counter, so the caller learns of the user's own deletions too,
    // although those set no note and emit nothing here.
    return change.changed;
}

void ClassicDeleteSwitch::update(const std::string& peer, const ClassicContactState& contact) {
    if (!boundTo(peer)) return;
    if (contact_ && *contact_ == contact) return;
    contact_ = contact;
    Q_EMIT changed();
}

void ClassicDeleteSwitch::update(const std::string& peer, const ClassicDeleteState& consent,
                                 const std::optional<std::string>& refusal) {
    if (!boundTo(peer)) return;
    bool moved = false;
    // The event has to be worked out before state_ is overwritten below, because it compares the
    // old consent with the new one.
    if (std::optional<std::string> event = ClassicDeleteMenu::event(state_, consent, peer)) {
        note_ = std::move(event);
        moved = true;
    }
    if (!state_ || *state_ != consent) {
        state_ = consent;
        moved = true;
    }
    if (refusal_ != refusal) {
        refusal_ = refusal;
        moved = true;
    }
    // One signal covers the note, the state and the refusal together; a poll that repeats known
    // values emits none.
    if (moved) Q_EMIT changed();
}

// MARK: - Alerts and notes

void ClassicDeleteSwitch::publish(ClassicDeleteAlert alert) {
    // A new alert replaces one still showing, and the continuation of a replaced question is
    // dropped with it.
    alert.id = ++alertSerial_;
    alert_ = std::move(alert);
    Q_EMIT alertChanged();
}

void ClassicDeleteSwitch::alertFor(const std::string& peer, std::string message) {
    ClassicDeleteAlert alert;
    alert.message = std::move(message);
    // The chat is named unless it is both bound and visible, so a result that arrives late still
    // tells the user which chat it is about.
    if (!(boundTo(peer) && visible_)) alert.chat = ClassicDeleteMenu::at(peer);
    publish(std::move(alert));
}

void ClassicDeleteSwitch::dismissAlert() {
    if (!alert_) return;
    alert_.reset();
    Q_EMIT alertChanged();
}

void ClassicDeleteSwitch::acceptAlert() {
    if (!alert_) return;
    // The question is taken out before the alert is cleared, as resetting alert_ destroys it.
    // Observers then see the alert gone before adding starts. addContact does nothing if another
    // chat has been opened meanwhile.
    std::optional<ClassicContactQuestion> question = std::move(alert_->question);
    alert_.reset();
    Q_EMIT alertChanged();
    if (question) addContact(question->peer, std::move(question->go));
}

void ClassicDeleteSwitch::closeNote() {
    if (!note_) return;
    note_.reset();
    Q_EMIT changed();
}

QString ClassicDeleteSwitch::alertTitle() const {
    if (!alert_) return {};
    // With a chat named and no question, the title is that "@" login and alertMessage carries the
    // text. Otherwise the text itself is the title and alertMessage stays empty.
    return QString::fromStdString(alert_->chat && !alert_->question ? *alert_->chat : alert_->message);
}

QString ClassicDeleteSwitch::alertMessage() const {
    if (!alert_ || !alert_->chat || alert_->question) return {};
    return QString::fromStdString(alert_->message);
}

QString ClassicDeleteSwitch::alertAction() const {
    if (!alert_) return {};
    if (!alert_->question) return okText();
    return QString::fromUtf8(ClassicDeleteMenu::questionAction(alert_->question->purpose));
}

QString ClassicDeleteSwitch::cancelText() { return QString::fromUtf8(ClassicContactCopy::cancel); }
QString ClassicDeleteSwitch::okText() { return QString::fromUtf8(ClassicDeleteMenu::ok); }

// MARK: - Adding the peer

void ClassicDeleteSwitch::addContact() {
    // Without a continuation the run skips the pause and reports a failure immediately.
    if (peer_) addContact(*peer_, nullptr);
}

void ClassicDeleteSwitch::addContact(const std::string& peer, std::function<void()> then) {
    if (!boundTo(peer) || adding_) return;
    adding_ = true;
    Q_EMIT changed();
    // The mailbox is fetched once, so the whole run stays with the session it started in, even if
    // the model gets another one meanwhile.
    std::shared_ptr<ClassicDeleteBox> box = client_->mailbox();
    QPointer<ClassicDeleteSwitch> self(this);
    addTask_ = BackgroundTask::spawn(MainExecutor(), [self, client = client_, box, peer, then = std::move(then)] {
        return addingRun(self, client, box, peer, then);
    });
}

asio::awaitable<void> ClassicDeleteSwitch::addingRun(QPointer<ClassicDeleteSwitch> self,
                                                  std::shared_ptr<ClassicDeleteClient> client,
                                                  std::shared_ptr<ClassicDeleteBox> box, std::string peer,
                                                  std::function<void()> then) {
    std::exception_ptr failure;
    if (!box) {
        // A missing mailbox is turned into a refusal, so it reaches the user along the same path
        // as one thrown by the mailbox.
        failure = std::make_exception_ptr(ClassicContactRefusal(std::string(ClassicDeleteMenu::noLink)));
    } else {
        try {
            auto op = box->addContact(peer);
            co_await std::move(op);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (!self) co_return;
    if (!failure) {
        // The peer has already been added here, so a failure to read the new contact state is
        // ignored rather than reported as a failed add.
        try {
            auto op = box->contactState(peer);
            ClassicContactState contact = co_await std::move(op);
            if (!self) co_return;
            self->update(peer, contact);
        } catch (...) {
        }
        if (!self) co_return;
        auto refresh = refreshConsent(self, box, peer);
        co_await std::move(refresh);
        if (!self) co_return;
    }
    self->adding_ = false;
    Q_EMIT self->changed();
    // Only an add with a continuation waits. adding_ is already cleared by then, and a failure
    // alert also comes after the pause.
    if (then) {
        try {
            auto pause = client->sleep(contactPauseNanoseconds);
            co_await std::move(pause);
        } catch (...) {
            // A cancelled pause counts as waited.
        }
        if (!self) co_return;
    }
    if (failure) {
        self->alertFor(peer, messageOf<ClassicContactRefusal>(failure, ClassicContactCopy::failed));
        co_return;
    }
    // The chat is checked again because it may have been left during the awaits; the continuation
    // is then dropped although the contact was added.
    if (self->boundTo(peer) && self->visible_ && then) then();
}

asio::awaitable<void> ClassicDeleteSwitch::refreshConsent(QPointer<ClassicDeleteSwitch> self,
                                                          std::shared_ptr<ClassicDeleteBox> box, std::string peer) {
    // Consent and refusal are both read before either is applied. If one read fails the old pair
    // stays, so the screen does not combine a new state with an old refusal.
    ClassicDeleteConsent consent;
    try {
        auto op = box->deleteConsent(peer);
        consent = co_await std::move(op);
    } catch (...) {
        co_return;
    }
    if (!self) co_return;
    std::optional<std::string> refusal;
    try {
        auto op = box->deleteConsentRefusal(peer);
        refusal = co_await std::move(op);
    } catch (...) {
        co_return;
    }
    if (!self) co_return;
    self->update(peer, ClassicDeleteState::of(consent), refusal);
}

// MARK: - Switching the consent

void ClassicDeleteSwitch::turn(bool on) {
    if (peer_) turn(on, *peer_, reconnecting());
}

void ClassicDeleteSwitch::turn(bool on, const std::string& peer, bool reconnecting) {
    if (!boundTo(peer) || busy_) return;
    std::shared_ptr<ClassicDeleteBox> box = client_->mailbox();
    // Only switching on needs a live link and a mailbox. Switching off goes through the client,
    // which can record it as owed to the peer, so it is allowed while reconnecting.
    if (on && (reconnecting || !box)) {
        ClassicDeleteAlert alert;
        alert.message = ClassicContactCopy::hinted(ClassicDeleteMenu::noLink);
        publish(std::move(alert));
        return;
    }
    busy_ = true;
    Q_EMIT changed();
    QPointer<ClassicDeleteSwitch> self(this);
    turnTask_ = BackgroundTask::spawn(MainExecutor(), [self, client = client_, box, peer, on, reconnecting,
                                                       generation = turnGeneration_] {
        return turningRun(self, client, box, peer, on, reconnecting, generation);
    });
}

std::function<void()> ClassicDeleteSwitch::turnOnAgain(const std::string& peer) {
    QPointer<ClassicDeleteSwitch> weak(this);
    // Whether the client is reconnecting is asked when the closure runs, not when it is made,
    // since the link may have changed while the question was open. The weak pointer lets the
    // closure outlive the switch.
    return [weak, peer] {
        if (weak) weak->turn(true, peer, weak->reconnecting());
    };
}

asio::awaitable<void> ClassicDeleteSwitch::turningRun(QPointer<ClassicDeleteSwitch> self,
                                                   std::shared_ptr<ClassicDeleteClient> client,
                                                   std::shared_ptr<ClassicDeleteBox> box, std::string peer, bool on,
                                                   bool reconnecting, std::uint64_t generation) {
    std::exception_ptr failure;
    try {
        if (on) {
            // The mailbox is present here, because turn refuses to switch on without one.
            auto op = box->setDeleteConsentOn(peer);
            co_await std::move(op);
            if (!self) co_return;
            // Reached only after consent was switched on. A refused attempt throws past this line
            // and leaves an owed switch-off in place.
            client->forgetDeleteOff(peer, client->login());
        } else {
            auto op = client->switchDeleteConsentOff(peer);
            const bool told = co_await std::move(op);
            if (!self) co_return;
            if (self->boundTo(peer)) {
                // The peer's consent is kept, a pending offer is cleared, and owed records that
                // the peer was not told. For example, mine and theirs on with told false becomes
                // mine off, theirs on, owed on, plus the owed note. An unknown state stays
                // unknown.
                if (self->state_) self->state_ = ClassicDeleteState{false, self->state_->theirs, false, !told};
                if (!told) self->note_ = std::string(ClassicDeleteMenu::owed);
                Q_EMIT self->changed();
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        std::string message = messageOf<ClassicDeleteRefusal>(failure, ClassicDeleteCopy::consentFailed);
        // Awaited here instead of started through refused, so that busy_ stays set until the alert
        // has been published.
        auto shown = refusingRun(self, std::move(message), peer, box, ClassicContactPurpose::turnOn,
                              self->turnOnAgain(peer));
        co_await std::move(shown);
        if (!self) co_return;
    }
    // Reads back the consent only over the link the run began with. A mailbox object is the same
    // for as long as it is the model's, so comparing pointers shows whether the session has
    // changed.
    if (self->boundTo(peer) && !reconnecting && box && box == client->mailbox()) {
        auto refresh = refreshConsent(self, box, peer);
        co_await std::move(refresh);
        if (!self) co_return;
    }
    // Say this run started with generation 3 and open then raised it to 4: busy_ now belongs to
    // the newly opened chat, perhaps to a run of its own, and must not be cleared here.
    if (generation == self->turnGeneration_) self->busy_ = false;
    Q_EMIT self->changed();
}

// MARK: - Refusals

void ClassicDeleteSwitch::refused(std::string refusal, std::string peer, std::shared_ptr<ClassicDeleteBox> box,
                                  ClassicContactPurpose purpose, std::function<void()> go) {
    QPointer<ClassicDeleteSwitch> self(this);
    refuseTask_ = BackgroundTask::spawn(MainExecutor(), [self, refusal = std::move(refusal), peer = std::move(peer),
                                                         box = std::move(box), purpose, go = std::move(go)] {
        return refusingRun(self, refusal, peer, box, purpose, go);
    });
}

asio::awaitable<void> ClassicDeleteSwitch::refusingRun(QPointer<ClassicDeleteSwitch> self, std::string refusal,
                                                    std::string peer, std::shared_ptr<ClassicDeleteBox> box,
                                                    ClassicContactPurpose purpose, std::function<void()> go) {
    // Just the not-a-contact refusal can become a question, and only with a mailbox to ask. The
    // contact state is fetched anew because contact_ describes the bound chat, which may no longer
    // be this peer's.
    if (box && ClassicContactCopy::notFriend(refusal)) {
        std::optional<ClassicContactState> contact;
        try {
            auto op = box->contactState(peer);
            contact = co_await std::move(op);
        } catch (...) {
        }
        if (!self) co_return;
        if (contact) {
            // The question is asked only where adding can help and the user is looking: chat in
            // front, peer neither blocked nor already a contact. Otherwise the refusal is shown as
            // an alert, without the hint for a blocked peer.
            if (self->boundTo(peer) && self->visible_ && !contact->blocked && !contact->contact) {
                ClassicDeleteAlert alert;
                alert.message = ClassicDeleteMenu::questionMessage(purpose, peer);
                alert.question = ClassicContactQuestion{peer, purpose, std::move(go)};
                self->publish(std::move(alert));
                co_return;
            }
            self->alertFor(peer, contact->blocked ? refusal : ClassicContactCopy::hinted(refusal));
            co_return;
        }
    }
    if (!self) co_return;
    // Reached for other refusals, without a mailbox, or when the contact state could not be read.
    self->alertFor(peer, ClassicContactCopy::hinted(refusal));
}

// MARK: - Deleting

void ClassicDeleteSwitch::remove(const StoredMessage& record, const std::string& peer, bool everyone,
                                 std::shared_ptr<ClassicDeleteBox> box) {
    // One deletion runs at a time, whichever chat it belongs to; a second request meanwhile is
    // dropped without an alert. The peer need not be the bound one, so a deletion still completes
    // after the user changes chats.
    if (deleting_) return;
    deleting_ = true;
    Q_EMIT changed();
    QPointer<ClassicDeleteSwitch> self(this);
    deleteTask_ = BackgroundTask::spawn(MainExecutor(), [self, client = client_, box = std::move(box), id = record.id,
                                                         peer, everyone] {
        return deletingRun(self, client, box, id, peer, everyone);
    });
}

asio::awaitable<void> ClassicDeleteSwitch::deletingRun(QPointer<ClassicDeleteSwitch> self,
                                                    std::shared_ptr<ClassicDeleteClient> client,
                                                    std::shared_ptr<ClassicDeleteBox> box, Bytes id, std::string peer,
                                                    bool everyone) {
    std::exception_ptr failure;
    try {
        // Caught just below, so a missing mailbox ends in the same alert as a refused deletion.
        if (!box) throw ClassicDeleteRefusal(ClassicDeleteCopy::failed);
        auto op = box->deleteMessage(id, peer, everyone);
        co_await std::move(op);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (!failure) {
        // The copied text is withdrawn only once the deletion succeeded; after a failure the
        // record still exists and the clipboard is left alone.
        client->recordsDeleted(std::set<Bytes>{id}, peer);
        ++self->serial_;
        self->done_ = ClassicDeleteDone{peer, id, self->serial_};
    } else {
        self->alertFor(peer, ClassicContactCopy::hinted(messageOf<ClassicDeleteRefusal>(failure, ClassicDeleteCopy::failed)));
    }
    // done_ and deleting_ are settled before the signals go out, so a handler of deleted can read
    // the finished record and start the next deletion.
    self->deleting_ = false;
    Q_EMIT self->changed();
    if (!failure) Q_EMIT self->deleted();
}

}  // namespace qel
