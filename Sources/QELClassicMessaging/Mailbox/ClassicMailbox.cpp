/*
 * Runs the life of a mailbox on one strand: start and stop, the background loops, and the order in
 * which incoming letters are handled. startHere() spawns the reader, the sender, the lookup lane,
 * the ticker and a pass over held letters; ended() cancels them and wakes whoever waits, both on
 * stop and when the event stream closes. While the held pass runs, the reader defers letters so
 * that none overtakes a held one of the same sender, and the pass hands them on afterwards. The
 * sender sleeps until wake() is called or the retry timer fires.
 */
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"

#include "QELClassicMessaging/Canvas/ClassicCanvasRoom.h"
#include "QELClassicMessaging/Contacts/ClassicContacts.h"
#include "QELClassicMessaging/Groups/Store/GroupStore.h"
#include "QELClassicMessaging/Receiving/ClassicEnvelope.h"

#include <asio/cancellation_state.hpp>
#include <asio/this_coro.hpp>

#include <algorithm>
#include <system_error>

namespace qel {

namespace {

[[noreturn]] void throwCancelled() { throw std::system_error(asio::error::operation_aborted); }

// Whose turn a letter keeps during the held pass: its direct sender; a
// group's own letters keep one turn of their own, since a held letter may
// be their group's key or invitation; "" for a letter that keeps no order.
const std::string groupTurn(ClassicMailbox::heldGroupTurn);

// A letter that cannot be read as an envelope must not stop the reader, so the exception is
// swallowed and the letter gets the empty turn.
std::string heldTurn(const ServerEvent& event) {
    try {
        const ClassicEnvelope envelope(event);
        if (const auto* direct = envelope.as<ClassicEnvelope::Direct>()) return direct->from;
        if (envelope.as<ClassicEnvelope::Group>() || envelope.as<ClassicEnvelope::GroupEvent>()) return groupTurn;
    } catch (...) {
    }
    return {};
}

}  // namespace

std::shared_ptr<ClassicMailbox> ClassicMailbox::create(asio::any_io_executor executor,
                                                       std::shared_ptr<ClassicMailboxAccount> account,
                                                       ClassicSession session, ClassicMailboxSettings settings) {
    return std::shared_ptr<ClassicMailbox>(
        new ClassicMailbox(std::move(executor), std::move(account), std::move(session), std::move(settings)));
}

std::shared_ptr<ClassicMailbox> ClassicMailbox::create(asio::any_io_executor executor,
                                                       std::shared_ptr<ClassicAccount> account,
                                                       ClassicSession session) {
    ClassicMailboxSettings settings;
    settings.fileFolder = account->local().root();
    // The live networks take the account before the last call moves it away, so these lines must
    // stay ahead of the return.
    settings.voiceNetwork = ClassicVoiceNetwork::live(executor, account);
    settings.canvasNetwork = ClassicCanvasNetwork::live(executor, account);
    return create(std::move(executor), std::make_shared<LiveMailboxAccount>(std::move(account)), std::move(session),
                  std::move(settings));
}

// Settings left empty get a working default, except the voice and canvas networks, which become
// unavailable. drafts_ is built from session_ and not from the moved parameter, so session_ must
// stay declared before drafts_ in the class.
ClassicMailbox::ClassicMailbox(asio::any_io_executor executor, std::shared_ptr<ClassicMailboxAccount> account,
                               ClassicSession session, ClassicMailboxSettings settings)
    : executor_(executor),
      strand_(asio::make_strand(executor)),
      account_(std::move(account)),
      session_(std::move(session)),
      clock_(settings.clock ? std::move(settings.clock) : std::make_shared<SystemMailboxClock>()),
      family_(settings.family),
      developer_(std::move(settings.developer)),
      fileSystem_(settings.files ? std::move(settings.files) : std::make_shared<DiskClassicFileSystem>()),
      fileFolder_(std::move(settings.fileFolder)),
      recordWrites_(settings.records ? std::move(settings.records) : std::make_shared<StoreRecordWrites>()),
      drafts_(session_.login, std::make_shared<StoreDraftArea>(session_.store),
              std::make_shared<SessionCallSlot>(session_.voiceScope)),
      voiceNetwork_(settings.voiceNetwork ? std::move(*settings.voiceNetwork) : ClassicVoiceNetwork::unavailable()),
      voiceClock_(settings.voiceClock ? std::move(settings.voiceClock) : std::make_shared<SystemVoiceClock>()),
      canvasNetwork_(settings.canvasNetwork ? std::move(*settings.canvasNetwork) : ClassicCanvasNetwork::unavailable()),
      openGroupFiles_(settings.groupFiles ? std::move(settings.groupFiles) : [](const std::string& login) {
          return GroupStore::standard(login);
      }) {}

ClassicMailbox::~ClassicMailbox() = default;

std::int64_t ClassicMailbox::nowMS() const { return clock_->nowMS(); }

// ---- start, stop and the end of the connection

asio::awaitable<void> ClassicMailbox::start() {
    auto self = shared_from_this();
    auto op = onStrandDo([self]() -> asio::awaitable<void> {
        self->startHere();
        co_return;
    });
    co_await std::move(op);
}

void ClassicMailbox::startHere() {
    // Does nothing once the mailbox is stopped or while the reader still runs, so repeated starts
    // do not spawn a second set of loops.
    if (stopped_ || reader_.running()) return;
    active_ = true;
    // The tasks get a weak pointer and lock it when they run, so a spawned task does not by itself
    // keep the mailbox alive.
    const std::weak_ptr<ClassicMailbox> weak = weak_from_this();

    replay_ = BackgroundTask::spawn(strand_, [weak]() -> asio::awaitable<void> {
        if (auto self = weak.lock()) co_await self->replayKeptFrames();
    });
    // Reset before the pass and the reader are spawned, so the reader defers from its very first
    // letter.
    heldPassDone_ = false;
    heldListed_ = false;
    heldSenders_.clear();
    keptFor_.clear();
    heldPass_ = BackgroundTask::spawn(strand_, [weak]() -> asio::awaitable<void> {
        if (auto self = weak.lock()) co_await self->releaseHeld();
        if (auto self = weak.lock()) co_await self->endHeldPass();
    });
    reader_ = BackgroundTask::spawn(strand_, [weak]() { return readLoop(weak); });
    lookupLane_ = BackgroundTask::spawn(strand_, [weak]() { return lookupLoop(weak); });
    // The wake stream must be open before the sender runs, because nextWake() reports the end when
    // it is closed and nothing is pending. The wake() below gives the sender its first flush
    // without waiting for new work.
    wakeOpen_ = true;
    wakePending_ = false;
    sender_ = BackgroundTask::spawn(strand_, [weak]() { return sendLoop(weak); });
    wake();
    channelTicker_ = BackgroundTask::spawn(strand_, [weak]() { return tickLoop(weak); });
    groupWorkAgain_ = true;
    if (!groupWork_.running()) scheduleGroupWork();
}

asio::awaitable<void> ClassicMailbox::stop() {
    auto self = shared_from_this();
    auto op = onStrandDo([self]() -> asio::awaitable<void> {
        self->stopHere();
        co_return;
    });
    co_await std::move(op);
}

void ClassicMailbox::stopHere() {
    closeDraftAdmission();
    // Set before the cleanup, so that current() refuses with "disconnected" any work that checks
    // from here on.
    stopped_ = true;
    reader_.cancel();
    ended();
}

// The common end for stop() and for the reader, whose calls can both happen for one connection.
// Queues are emptied and waiters resumed, so that no coroutine stays suspended on a connection
// that is gone.
void ClassicMailbox::ended() {
    connectionEnded_ = true;
    heldPass_.cancel();
    // Must be set before the deferred waiters are resumed: a woken deferLetter() looks at it first
    // and would otherwise put its letter into the queue just emptied.
    heldPassDone_ = true;
    deferredLetters_.clear();
    deferredBytes_ = 0;
    heldListed_ = false;
    heldSenders_.clear();
    keptFor_.clear();
    std::exchange(heldRoomWaiter_, {}).resume(false);
    // Moved to a local list, so the loop walks a list that a resumed coroutine cannot add to.
    auto waiting = std::move(deferredWaiters_);
    deferredWaiters_.clear();
    for (auto& waiter : waiting) waiter.resume(true);
    // What was set aside is dropped unacknowledged: the server sends it again.
    lookupLane_.cancel();
    aside_.clear();
    asideBytes_ = 0;
    lookingUp_.clear();
    // What the lane found holds for this connection: the next one checks again.
    checked_.clear();
    lookupFailures_.clear();
    unpinnable_.clear();
    lookupQueue_.clear();
    std::exchange(laneWaiter_, {}).resume(false);
    std::exchange(asideWaiter_, {}).resume(false);
    if (sharedCanvas_) {
        // The room notices the closed stream and the lost slot itself.
        sharedCanvas_->stream()->close();
        sharedCanvas_->scope()->release(sharedCanvas_->id());
        sharedCanvas_.reset();
    }
    stopVoice();
    active_ = false;
    replay_.cancel();
    retake_.cancel();
    ++retakeGeneration_;
    retaking_ = false;
    retakeAgain_ = false;
    // The server sends them again on the next connection.
    leftOnServer_.clear();
    retryTask_.cancel();
    sender_.cancel();
    channelTicker_.cancel();
    channelDrain_.cancel();
    groupWork_.cancel();
    groupRenewTimer_.cancel();
    // The owed acks are dropped: the server sends their letters again.
    acker_.cancel();
    acking_ = false;
    acksOwed_.clear();
    std::exchange(ackRoomWaiter_, {}).resume(false);
    // Finish the wake stream: the sender ends.
    if (wakeOpen_) {
        // Closed before the waiter is resumed, so the sender cannot settle down to wait again.
        wakeOpen_ = false;
        if (wakeWaiter_) {
            auto waiter = std::move(wakeWaiter_);
            wakeWaiter_ = {};
            waiter.resume(false);
        }
    }
}

asio::awaitable<bool> ClassicMailbox::connectionStatus() {
    auto self = shared_from_this();
    auto op = onStrandDo([self]() -> asio::awaitable<bool> { co_return self->active_; });
    co_return co_await std::move(op);
}

asio::awaitable<void> ClassicMailbox::stillCurrent() {
    // Cancellation is checked before going to the strand, and current() checks it again there.
    if (co_await taskCancelled()) throwCancelled();
    auto self = shared_from_this();
    auto op = onStrandDo([self]() -> asio::awaitable<void> { co_await self->current(); });
    co_await std::move(op);
}

// ---- the lock

// A caller cancelled while it waits leaves the queue without the lock.
asio::awaitable<FifoHold> ClassicMailbox::enter() {
    auto op = lock_.take();
    co_return co_await std::move(op);
}

// Reports cancellation without throwing, so the loops can tidy up and return.
asio::awaitable<bool> ClassicMailbox::taskCancelled() {
    const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    co_return state.cancelled() != asio::cancellation_type::none;
}

// Throws unless this mailbox may still act for its session. A cancelled caller gets
// operation_aborted; a stopped mailbox, or an account whose current session has another id, gives
// "disconnected". The account is asked last because that is the only step that waits on something
// else.
asio::awaitable<void> ClassicMailbox::current() {
    if (co_await taskCancelled()) throwCancelled();
    if (stopped_) throw ClassicMailboxError(ClassicMailboxError::Code::disconnected);
    auto op = account_->currentSession();
    const UUID id = co_await std::move(op);
    if (!(id == session_.id)) throw ClassicMailboxError(ClassicMailboxError::Code::disconnected);
}

asio::awaitable<TrustRules::Contact> ClassicMailbox::vaultContact(const std::string& login) {
    auto read = [login](ByteView vault, const std::shared_ptr<VaultBorrow>&) {
        return ClassicContacts::contact(login, vault);
    };
    auto op = overVault<TrustRules::Contact>(std::move(read));
    co_return co_await std::move(op);
}

// ---- the sender, its wakes and the retry timer

void ClassicMailbox::wake() {
    if (!wakeOpen_) return;
    // A flag and not a count: three wakes during one flush lead to a single further flush.
    wakePending_ = true;
    if (wakeWaiter_) {
        // The member is cleared before the waiter is resumed, so a waiter that the resumed code
        // installs is not wiped out afterwards.
        auto waiter = std::move(wakeWaiter_);
        wakeWaiter_ = {};
        waiter.resume(true);
    }
}

asio::awaitable<bool> ClassicMailbox::nextWake() {
    while (true) {
        // A pending wake is taken before the closed check, so one that came just before the end is
        // still reported once.
        if (wakePending_) {
            wakePending_ = false;
            co_return true;
        }
        if (!wakeOpen_) co_return false;
        auto install = [this](Continuation<bool> continuation) { wakeWaiter_ = std::move(continuation); };
        auto onCancel = [](Continuation<bool>& continuation) { continuation.resume(false); };
        auto op = suspend<bool>(std::move(install), std::move(onCancel));
        const bool woken = co_await std::move(op);
        // A false result ends the wait only when no wake came in meanwhile; otherwise the loop
        // goes round and takes it.
        if (!woken && !wakePending_) co_return false;
    }
}

asio::awaitable<void> ClassicMailbox::sendLoop(std::weak_ptr<ClassicMailbox> weak) {
    while (true) {
        bool woken = false;
        {
            auto self = weak.lock();
            if (!self) co_return;
            woken = co_await self->nextWake();
            if (!woken || co_await self->taskCancelled()) co_return;
        }
        auto self = weak.lock();
        if (!self) co_return;
        // The lookup lane holds its requests back meanwhile: they go before
        // a letter on the channel, and the user's own letter goes first.
        self->flushing_ = true;
        try {
            co_await self->flush();
        } catch (...) {
            // Dropped: what the user must see is in the notices, and the
            // retry timer brings the sender back.
        }
        // Reached after success and failure alike, since the handler swallows the exception. Left
        // set, it would go on holding back the lookup lane.
        self->flushing_ = false;
        self->wakeLane();
        if (co_await self->taskCancelled()) co_return;
    }
}

// Keeps one timer for the earliest deadline. With 5000 pending, a call for 7000 is ignored and a
// call for 3000 replaces the timer. At a clock of 1000 that one sleeps 2000 ms. A time already
// past sleeps 1 ms, and a far one is cut to maxRetryDelayMS, so the sender then wakes before the
// deadline.
void ClassicMailbox::retry(std::int64_t at) {
    if (retryDeadline_ && at >= *retryDeadline_) return;
    retryTask_.cancel();
    retryDeadline_ = at;
    const std::int64_t now = nowMS();
    std::int64_t delay = at > now ? (at - now > maxRetryDelayMS ? maxRetryDelayMS : at - now) : 1;
    if (delay < 1) delay = 1;
    const std::weak_ptr<ClassicMailbox> weak = weak_from_this();
    // The task holds the clock itself, so it can sleep without holding the mailbox.
    auto clock = clock_;
    retryTask_ = BackgroundTask::spawn(strand_, [weak, clock, delay]() -> asio::awaitable<void> {
        try {
            auto sleep = clock->sleep(delay);
            co_await std::move(sleep);
        } catch (...) {
            co_return;  // cancelled: no effect
        }
        if (auto self = weak.lock()) {
            // A timer replaced just as its sleep ended must not go on, as it would clear the
            // deadline of its successor.
            if (co_await self->taskCancelled()) co_return;
            self->retryReady();
        }
    });
}

void ClassicMailbox::retryReady() {
    // Cleared before the wake, because retry() ignores any time not earlier than the stored
    // deadline and a spent one would block the later timers.
    retryDeadline_.reset();
    wake();
}

// ---- the reader and the deferral during the held pass

asio::awaitable<void> ClassicMailbox::readLoop(std::weak_ptr<ClassicMailbox> weak) {
    std::shared_ptr<EventBuffer> events;
    if (auto self = weak.lock()) events = self->session_.channel->events();
    if (!events) co_return;
    while (true) {
        // Waits with only the buffer in hand. The mailbox is locked again once an event is there,
        // so an idle reader does not keep it alive.
        auto next = events->next();
        std::optional<ServerEvent> event = co_await std::move(next);
        auto self = weak.lock();
        if (!self) co_return;
        // No event means that the stream has closed. This and a cancelled reader both end the
        // whole connection, not just this loop.
        if (!event || co_await self->taskCancelled()) {
            self->ended();
            co_return;
        }
        // Taking the event may have brought the buffer below its bounds.
        self->wakeLane();
        // The order matters: the held pass has the first claim on a letter, then the lookup lane,
        // and only what neither takes is received here. Either one moves the event away when it
        // answers true.
        if (event->name == "letter" && co_await self->deferLetter(*event)) continue;
        if (event->name == "letter" && co_await self->setAside(*event)) {
            self->startAcks();
            continue;
        }
        self->startAcks();
        // Outside the lock: a user's request goes on while the owed acks
        // are answered.
        if (event->name == "letter" && !co_await self->ackRoom()) {
            // Without room for another ack the letter is not received, and the connection ends
            // here.
            self->ended();
            co_return;
        }
        try {
            co_await self->receiveHere(std::move(*event));
        } catch (...) {
            // Dropped; the letter's fate is in the store and on the server.
        }
        if (co_await self->taskCancelled()) {
            self->ended();
            co_return;
        }
    }
}

// True means that the letter was moved into the queue; false leaves the event untouched for the
// reader to handle now. The conditions are checked afresh after each wait, since the pass may have
// ended or its list of senders may have become known.
asio::awaitable<bool> ClassicMailbox::deferLetter(ServerEvent& event) {
    const std::string turn = heldTurn(event);
    for (;;) {
        if (heldPassDone_) co_return false;
        // The other senders' letters go on while the pass waits on the server.
        if (heldListed_ && (turn.empty() || !heldSenders_.contains(turn)) && !keptFor_.contains(turn)) {
            // Until the held senders are listed, letters of all turns are deferred. Afterwards a
            // letter goes on only if its turn is not held and has nothing left in the queue, since
            // it would overtake its sender's earlier letter.
            co_return false;
        }
        // Measured before the event is moved into the queue, so that the same size is added here
        // and subtracted later.
        const std::size_t held = event.heldBytes();
        // The byte limit does not apply to an empty queue; a single letter above the limit would
        // otherwise wait for room that can never come.
        const bool full = deferredLetters_.size() >= maxDeferred ||
                          (!deferredLetters_.empty() && deferredBytes_ + held > maxDeferredBytes);
        if (!full) {
            deferredBytes_ += held;
            ++keptFor_[turn];
            deferredLetters_.push_back(std::move(event));
            co_return true;
        }
        auto install = [this](Continuation<bool> continuation) {
            deferredWaiters_.push_back(std::move(continuation));
            // The pass may be waiting for room to ask for a key.
            std::exchange(heldRoomWaiter_, {}).resume(true);
        };
        // Released when room is made, by endHeldPass() or by ended(), never withdrawn.
        auto keepWaiting = [](Continuation<bool>&) {};
        auto op = suspend<bool>(std::move(install), std::move(keepWaiting));
        // Suspends the reader itself, so no further events are taken from the buffer until there
        // is room.
        co_await std::move(op);
    }
}

asio::awaitable<void> ClassicMailbox::handOnUnheld() {
    for (;;) {
        if (heldPassDone_) co_return;
        // Searches from the front each time, because letters may have been added or removed while
        // the last one was handled. The first match keeps each sender's letters in order.
        auto it = std::find_if(deferredLetters_.begin(), deferredLetters_.end(), [this](const ServerEvent& letter) {
            const std::string turn = heldTurn(letter);
            return turn.empty() || !heldSenders_.contains(turn);
        });
        if (it == deferredLetters_.end()) co_return;
        ServerEvent letter = std::move(*it);
        deferredLetters_.erase(it);
        deferredBytes_ -= letter.heldBytes();
        // Worked out before the letter is moved on, as the count below still needs it. For a
        // sender with two letters here the count goes from 2 to 1 to 0, and until it reaches 0 a
        // new letter of that sender joins the queue.
        const std::string turn = heldTurn(letter);
        auto waiting = std::move(deferredWaiters_);
        deferredWaiters_.clear();
        for (auto& waiter : waiting) waiter.resume(true);
        try {
            if (!co_await setAside(letter)) co_await receiveHere(std::move(letter));
        } catch (...) {
        }
        startAcks();
        // Its sender's later letters go the ordinary way once the last kept back is in.
        if (auto kept = keptFor_.find(turn); kept != keptFor_.end() && --kept->second == 0) keptFor_.erase(kept);
    }
}

asio::awaitable<void> ClassicMailbox::endHeldPass() {
    // The reader can still add letters at the back while one is being received, and the loop takes
    // those too. Waiters are resumed only at the end, so a parked letter comes after the whole
    // queue.
    while (!deferredLetters_.empty() && !heldPassDone_) {
        ServerEvent letter = std::move(deferredLetters_.front());
        deferredLetters_.pop_front();
        deferredBytes_ -= letter.heldBytes();
        // A letter that fails is dropped from the queue and the rest still get their turn.
        try {
            if (!co_await setAside(letter)) co_await receiveHere(std::move(letter));
        } catch (...) {
        }
    }
    // Nothing is awaited between finding the queue empty and setting this, so on the strand no
    // letter can slip in between and be cleared below.
    heldPassDone_ = true;
    deferredLetters_.clear();
    deferredBytes_ = 0;
    keptFor_.clear();
    auto waiting = std::move(deferredWaiters_);
    deferredWaiters_.clear();
    for (auto& waiter : waiting) waiter.resume(true);
}

// ---- the channel ticker

asio::awaitable<void> ClassicMailbox::tickLoop(std::weak_ptr<ClassicMailbox> weak) {
    while (true) {
        std::shared_ptr<ClassicMailboxClock> clock;
        {
            auto self = weak.lock();
            if (!self || self->stopped_ || self->connectionEnded_ || co_await self->taskCancelled()) co_return;
            // Queued before the sleep, so the first job starts at once and not one interval later.
            self->enqueueChannel(ChannelJob{});
            // The clock outlives this block and the strong reference does not, so the mailbox can
            // go away during the sleep.
            clock = self->clock_;
        }
        try {
            auto sleep = clock->sleep(channelSyncMS);
            co_await std::move(sleep);
        } catch (...) {
            co_return;
        }
    }
}

// ---- notices

asio::awaitable<std::optional<std::string>> ClassicMailbox::retainedNotice() {
    auto self = shared_from_this();
    auto op = onStrandDo(
        [self]() -> asio::awaitable<std::optional<std::string>> { co_return self->retainedNoticeText_; });
    co_return co_await std::move(op);
}

asio::awaitable<void> ClassicMailbox::dismissRetainedNotice() {
    auto self = shared_from_this();
    auto op = onStrandDo([self]() -> asio::awaitable<void> {
        self->retainedNoticeText_.reset();
        co_return;
    });
    co_await std::move(op);
}

asio::awaitable<void> ClassicMailbox::changeVault(ClassicMailboxAccount::VaultChange change) {
    // A count, because several changes can be under way at the same time. The exception is caught
    // only so that the count falls again on failure too; the caller still receives it.
    ++vaultChanges_;
    std::exception_ptr failure;
    try {
        auto op = account_->updateVault(session_.id, std::move(change));
        co_await std::move(op);
    } catch (...) {
        failure = std::current_exception();
    }
    --vaultChanges_;
    if (failure) std::rethrow_exception(failure);
}

}  // namespace qel
