// The scene and screen gate, the unlock, the ordered close-down and the
// device switch-off the server announces.

#include "QELMessaging/core/MessagingCore.h"

#include "QELAccountKeys/DeviceKeyStore.h"

#include <asio/post.hpp>
#include <asio/this_coro.hpp>

#include <algorithm>
#include <cmath>
#include <utility>

namespace qel {

// ---- Screen access and scene ------------------------------------------------

asio::awaitable<void> MessagingCore::applyScreenAccessHere(ScreenAccess access, std::uint64_t revision) {
    // Revisions must rise: after 7, both 7 and 6 are ignored. This keeps a late, older change from
    // undoing a newer one.
    if (revision <= screenRevision_) co_return;
    screenRevision_ = revision;
    // Frees an earlier open call that still waits for the unlock, since the newer access replaces
    // it.
    finishScreenUnlockWait();
    switch (access) {
    case ScreenAccess::open: {
        auto active = sceneActiveHere();
        co_await std::move(active);
        // If unlocking_ is still set, another call runs the unlock loop and sceneActiveHere() came
        // back without its result. The wait lasts until that loop ends or a newer access arrives.
        if (screenRevision_ == revision && unlocking_) {
            auto install = [this](Continuation<bool> c) { screenUnlockWaiter_ = std::move(c); };
            auto waiting = suspend<bool>(std::move(install));
            co_await std::move(waiting);
        }
        break;
    }
    case ScreenAccess::locked: {
        if (isShutDown_) co_return;
        // Cleared before the close-down, so that an unlock in progress doesn't open the store
        // again. Unlike the background case, foreground_ is left as it is.
        wantsUnlock_ = false;
        auto closing = closeDown(std::nullopt);
        co_await std::move(closing);
        break;
    }
    case ScreenAccess::background: {
        if (isShutDown_) co_return;
        foreground_ = false;
        wantsUnlock_ = false;
        auto closing = closeDown(std::nullopt);
        co_await std::move(closing);
        break;
    }
    }
}

void MessagingCore::finishScreenUnlockWait() {
    // The field is emptied before the waiter resumes, so the resumed code can install a new one
    // without it being overwritten.
    Continuation<bool> waiter = std::move(screenUnlockWaiter_);
    screenUnlockWaiter_ = Continuation<bool>();
    if (waiter) waiter.resume(true);
}

asio::awaitable<void> MessagingCore::sceneActiveHere() {
    if (isShutDown_) co_return;
    foreground_ = true;
    wantsUnlock_ = true;
    startPathMonitor();
    // The monitor may have been started long ago and report changes only, so the state it holds
    // now is applied at once.
    if (parts_ && parts_->path()) {
        if (auto current = parts_->path()->current()) pathChangedHere(*current);
    }
    rounds_->resetBackoff();
    // Coming to the front clears only this kind of halt; other halts stay in place here.
    if (halt_ && halt_->kind() == HaltReason::Kind::listsDamaged) halt_.reset();
    publish();
    auto loop = unlockLoop();
    co_await std::move(loop);
}

asio::awaitable<void> MessagingCore::unlockHere() {
    if (isShutDown_) co_return;
    wantsUnlock_ = true;
    auto loop = unlockLoop();
    co_await std::move(loop);
}

asio::awaitable<void> MessagingCore::unlockLoop() {
    // Asked again after each attempt, because a close-down, a shutdown or a lost account may come
    // in during the waits.
    auto allowed = [this] { return !isShutDown_ && wantsUnlock_ && parts_ && !accountGone_ && !store_; };
    // Only one loop runs at a time. A second caller passes by and returns while the first is still
    // unlocking.
    if (allowed() && !unlocking_) {
        unlocking_ = true;
        for (;;) {
            auto attempt = unlockOnce();
            const UnlockOutcome outcome = co_await std::move(attempt);
            // An attempt that was overtaken returns again and is repeated only if an unlock is
            // still wanted. If the access was locked meanwhile, allowed() is false and the loop
            // ends.
            if (outcome != UnlockOutcome::again || !allowed()) break;
        }
        unlocking_ = false;
        rounds_->mayStart();
        publish();
        finishScreenUnlockWait();
    }
    rounds_->mayStart();
    publish();
}

void MessagingCore::backgroundExpiredHere() {
    lifeSerial_ += 1;
    // Cuts short the close-downs already under way. If one took serial 4 and this call raises it
    // to 5, finishClosing() finds that 5 is not below 4 and skips the receipts and the flight
    // wait.
    expiredUpTo_ = lifeSerial_;
    wantsUnlock_ = false;
    teardownSession();
    rounds_->abandonRound();
    rounds_->stopWait();
    closeDaily();
    if (store_) {
        auto store = std::move(store_);
        store_.reset();
        // This method can't wait, so the store is closed in a task of its own. The task also joins
        // the earlier one, so whoever joins closing_ waits for both.
        CoreTask previous = closing_;
        auto body = [store, previous]() -> asio::awaitable<void> {
            try {
                auto closing = store->close();
                co_await std::move(closing);
            } catch (...) {
            }
            auto joining = previous.join();
            co_await std::move(joining);
        };
        closing_ = CoreTask::spawn(strand_, body);
    }
    wipeReadingKeys();
    // An earlier close-down may still be using this session for its last sends; with the time used
    // up, its channel and link are closed at once.
    if (closingSession_) {
        if (closingSession_->channel) closingSession_->channel->close();
        if (closingSession_->link) closingSession_->link->close();
        closingSession_.reset();
    }
    // Wakes a close-down that is held in waitAtMost().
    endFlightWait();
    closingSteps_.push_back(ClosingStep::expired);
    publish();
}

void MessagingCore::retryHere() {
    if (isShutDown_) return;
    halt_.reset();
    rounds_->resetBackoff();
    // A session that is logged in is kept; only the halt and the backoff are cleared. Otherwise
    // the current round is dropped and a new one may start.
    if (session_ && session_->loggedIn) {
        publish();
        return;
    }
    rounds_->abandonRound();
    rounds_->mayStart();
    publish();
}

void MessagingCore::pathChangedHere(const NetworkPathState& state) {
    if (isShutDown_) return;
    const std::optional<NetworkPathState> previous = path_;
    path_ = state;
    if (!state.available) {
        rounds_->stopWait();
        rounds_->abandonRound();
        publish();
        return;
    }
    // The path was unknown or down until now, so earlier failures say nothing about it and the
    // backoff starts over.
    if (!previous || !previous->available) {
        rounds_->resetBackoff();
        rounds_->abandonRound();
    } else {
        // The same signature means the same network, so the session, the round and the backoff
        // stay untouched.
        if (previous->signature == state.signature) {
            publish();
            return;
        }
        rounds_->resetBackoff();
        rounds_->abandonRound();
        // A session opened over the former network is not carried over to the new one.
        if (session_) teardownSession();
    }
    rounds_->mayStart();
    publish();
}

asio::awaitable<void> MessagingCore::shutdownHere() {
    if (isShutDown_) co_return;
    // Set before any wait, so that other entry points return early while the shutdown is running.
    isShutDown_ = true;
    foreground_ = false;
    wantsUnlock_ = false;
    lifeSerial_ += 1;
    // Running close-downs skip their flight wait from here on, as they do when the background time
    // expires.
    expiredUpTo_ = lifeSerial_;
    if (parts_ && parts_->path()) parts_->path()->stop();
    teardownSession();
    rounds_->abandonRound();
    rounds_->stopWait();
    closeDaily();
    // Taken out before the first wait, so no other coroutine can start using the store through
    // store_.
    auto store = std::move(store_);
    store_.reset();
    wipeReadingKeys();
    if (closingSession_) {
        if (closingSession_->channel) closingSession_->channel->close();
        if (closingSession_->link) closingSession_->link->close();
        closingSession_.reset();
    }
    endFlightWait();
    publish();
    // Earlier close-downs are finished first, then this store is closed. A failing close doesn't
    // stop the rest.
    if (closing_) {
        CoreTask previous = closing_;
        auto joining = previous.join();
        co_await std::move(joining);
    }
    if (store) {
        try {
            auto closing = store->close();
            co_await std::move(closing);
        } catch (...) {
        }
    }
    // Ended last, so that events yielded while the store was closing can still reach a reader.
    events_.finish();
    chatView_->finishChatPresentation();
}

// ---- Unlock ---------------------------------------------------------------

asio::awaitable<MessagingCore::UnlockOutcome> MessagingCore::unlockOnce() {
    // Remembered to notice a close-down, expiry or shutdown that comes in during the waits below,
    // since each of them raises lifeSerial_.
    const std::uint64_t serial = lifeSerial_;
    // The previous store must be done closing before the next one is opened.
    if (closing_) {
        CoreTask previous = closing_;
        auto joining = previous.join();
        co_await std::move(joining);
        if (lifeSerial_ != serial) co_return UnlockOutcome::again;
    }
    if (isShutDown_ || !wantsUnlock_ || !parts_ || accountGone_ || store_) co_return UnlockOutcome::stayLocked;
    auto parts = parts_;
    try {
        if (parts->exit()) {
            // A pending exit is carried on before any key is loaded. If it reports true, the
            // account counts as gone and no further unlock is tried.
            if (parts->exit()->resumePendingExit()) {
                accountGone_ = true;
                co_return UnlockOutcome::stayLocked;
            }
        }
    } catch (...) {
        co_return UnlockOutcome::stayLocked;
    }
    std::shared_ptr<AccountKey> key;
    try {
        key = std::make_shared<AccountKey>(parts->accountKeys()->load(parts->account()));
    } catch (const DeviceKeyStoreError& error) {
        // Only a missing key marks the account as gone. With other errors the attempt stays
        // locked, but a later unlock can try again.
        if (error.code() == DeviceKeyStoreError::Code::missing) accountGone_ = true;
        co_return UnlockOutcome::stayLocked;
    } catch (...) {
        co_return UnlockOutcome::stayLocked;
    }
    Bytes copy;
    try {
        copy = key->copyBytes();
    } catch (...) {
        key->wipe();
        co_return UnlockOutcome::stayLocked;
    }
    // While the store is opening the key is not in accountKey_ yet; this field lets
    // wipeReadingKeys() reach it.
    pendingKey_ = key;
    std::shared_ptr<ChatStore> opened;
    bool failed = false;
    try {
        if (!stores_) throw ChatsError(ChatsError::Code::unavailable);
        auto opening = stores_->open(parts->files(), ChatStoreKeys{parts->account(), copy});
        opened = co_await std::move(opening);
    } catch (...) {
        // The failure is only noted, so that the local copy is wiped and pendingKey_ taken back on
        // both paths.
        failed = true;
    }
    AccountKey::wipeCopy(copy);
    if (pendingKey_ == key) pendingKey_.reset();
    if (failed || !opened) {
        key->wipe();
        co_return UnlockOutcome::stayLocked;
    }
    // Everything may have changed while the store was opening, so all conditions are checked
    // again. isWiped() also catches a key that wipeReadingKeys() has cleared meanwhile. The store
    // just opened is known only here, so it must be closed here.
    if (lifeSerial_ != serial || isShutDown_ || !wantsUnlock_ || !parts_ || accountGone_ || store_ || key->isWiped()) {
        key->wipe();
        try {
            auto closing = opened->close();
            co_await std::move(closing);
        } catch (...) {
        }
        co_return UnlockOutcome::again;
    }
    // No wait lies between the check above and these two lines, so the store and its key appear
    // together.
    store_ = opened;
    accountKey_ = key;
    // A failed refresh doesn't undo the unlock.
    if (chatView_->active) {
        try {
            auto refreshing = refreshChatsHere();
            co_await std::move(refreshing);
        } catch (...) {
        }
    }
    co_return UnlockOutcome::unlocked;
}

void MessagingCore::wipeReadingKeys() {
    // The key objects are shared, so wiping them before dropping the pointers also reaches other
    // holders, such as an unlockOnce() that is still opening the store.
    if (accountKey_) accountKey_->wipe();
    accountKey_.reset();
    if (pendingKey_) pendingKey_->wipe();
    pendingKey_.reset();
    if (parts_ && parts_->vault() && parts_->vault()->isOpen()) parts_->vault()->wipe();
}

void MessagingCore::startPathMonitor() {
    if (pathStarted_ || !parts_ || !parts_->path()) return;
    pathStarted_ = true;
    std::weak_ptr<MessagingCore> weak = shared_from_this();
    auto strand = strand_;
    // The callback holds only a weak pointer, so the monitor doesn't keep the core alive. It posts
    // to the strand because the state it changes belongs there.
    parts_->path()->start([weak, strand](NetworkPathState state) {
        asio::post(strand, [weak, state] {
            if (auto core = weak.lock()) core->pathChangedHere(state);
        });
    });
}

// ---- Close-down -------------------------------------------------------------

asio::awaitable<void> MessagingCore::closeDown(std::optional<CoreTask> logout) {
    // Everything down to publish() runs without a wait. When other coroutines get their turn, the
    // session, store and keys are already out of reach.
    lifeSerial_ += 1;
    const std::uint64_t serial = lifeSerial_;
    closingSteps_.clear();
    std::optional<Session> old;
    if (session_) {
        old = std::move(*session_);
        setSession(std::nullopt);
        cancelSessionTasks(*old);
        releaseLoginWaiters();
    }
    rounds_->abandonRound();
    rounds_->stopWait();
    closeDaily();
    // Kept where expiry and shutdown can find it, so they can close the channel without waiting
    // for the flight to end.
    if (old) closingSession_ = old;
    closingSteps_.push_back(ClosingStep::stopped);
    auto store = std::move(store_);
    store_.reset();
    wipeReadingKeys();
    closingSteps_.push_back(ClosingStep::keysWiped);
    publish();
    CoreTask previous = closing_;
    auto self = shared_from_this();
    auto body = [self, serial, old, store, previous, logout]() -> asio::awaitable<void> {
        auto finishing = self->finishClosing(serial, old, store, previous, logout);
        co_await std::move(finishing);
    };
    // Runs as a task of its own, so that unlockOnce(), shutdownHere() and later close-downs can
    // join it through closing_.
    CoreTask task = CoreTask::spawn(strand_, body);
    closing_ = task;
    auto joining = task.join();
    co_await std::move(joining);
    // Cleared only if no later close-down has put its own task here during the wait.
    if (closing_.sameAs(task)) closing_ = CoreTask();
}

asio::awaitable<void> MessagingCore::finishClosing(std::uint64_t serial, std::optional<Session> old,
                                                   std::shared_ptr<ChatStore> store, CoreTask after,
                                                   std::optional<CoreTask> logout) {
    // Close-downs finish one after another, in the order in which they began.
    if (after) {
        auto joining = after.join();
        co_await std::move(joining);
    }
    if (store) {
        try {
            auto closing = store->close();
            co_await std::move(closing);
        } catch (...) {
        }
        closingSteps_.push_back(ClosingStep::storeClosed);
    }
    // The last sends get their time only if no expiry came at or after this close-down's serial.
    if (expiredUpTo_ < serial) {
        std::vector<CoreTask> tasks;
        if (old && old->work) tasks.push_back(old->work);
        if (old && old->pump) tasks.push_back(old->pump);
        if (logout) tasks.push_back(*logout);
        // Receipts can only be flushed over a channel that had logged in.
        if (old && old->loggedIn && old->channel && work_) {
            auto work = work_;
            auto channel = old->channel;
            auto body = [work, channel]() -> asio::awaitable<void> {
                auto flushing = work->flushReceipts(channel);
                co_await std::move(flushing);
            };
            // The flush runs beside the core, on the old session's channel.
            tasks.insert(tasks.begin(), CoreTask::spawnBeside(strand_, body));
            closingSteps_.push_back(ClosingStep::receipts);
        }
        closingSteps_.push_back(ClosingStep::flight);
        // Waits for the old session's tasks, the logout and the flush together, but no longer than
        // the limit. The channel is closed afterwards whether or not they are done.
        auto waiting = waitAtMost(flightWait, std::move(tasks));
        co_await std::move(waiting);
    }
    if (old) {
        if (old->channel) old->channel->close();
        if (old->link) old->link->close();
        // A later close-down may have stored its own session here, so the generations are compared
        // before clearing.
        if (closingSession_ && closingSession_->generation == old->generation) closingSession_.reset();
    }
    closingSteps_.push_back(ClosingStep::channelClosed);
    if (store) {
        try {
            auto closing = store->close();
            co_await std::move(closing);
        } catch (...) {
        }
    }
    closingSteps_.push_back(ClosingStep::storeConfirmed);
    closingSteps_.push_back(ClosingStep::done);
}

asio::awaitable<void> MessagingCore::waitAtMost(double seconds, std::vector<CoreTask> tasks) {
    if (tasks.empty()) co_return;
    // There is room for only one waiter, so an older wait is ended before the new one is set up.
    endFlightWait();
    flightSerial_ += 1;
    const std::uint64_t serial = flightSerial_;
    double limit = 0;
    // NaN, zero and negative values give a limit of 0, which lets the timer skip its sleep and end
    // the wait right away. Larger values are capped at flightWait.
    if (!std::isnan(seconds) && seconds > 0) limit = std::min(seconds, flightWait);
    auto self = shared_from_this();
    auto timer = timer_;
    auto install = [this, self, timer, serial, limit, tasks](Continuation<bool> c) {
        // Stored before the timer and the watcher start, so that neither can finish and find no
        // waiter. The serial keeps a late one from ending a newer wait.
        flightWaiter_ = std::make_pair(serial, c);
        // The flight timer and the watcher run beside the core and hop onto
        // it to join the tasks (whose state lives there) and to end the wait.
        auto timing = [self, timer, serial, limit]() -> asio::awaitable<void> {
            try {
                if (limit > 0) {
                    auto sleeping = timer->sleep(limit);
                    co_await std::move(sleeping);
                }
            } catch (...) {
            }
            // After a cancelled sleep the next wait would fail at once; resetting the state lets
            // the hop onto the core still run.
            co_await asio::this_coro::reset_cancellation_state();
            auto ending = [self, serial]() -> asio::awaitable<void> {
                if (self->flightWaiter_ && self->flightWaiter_->first == serial) self->endFlightWait();
                co_return;
            };
            auto hop = onStrand(self->strand_, std::move(ending));
            co_await std::move(hop);
        };
        flightTimer_ = CoreTask::spawnBeside(strand_, timing);
        // The watcher may outlast the wait when a task is slow, so it holds the core only weakly.
        std::weak_ptr<MessagingCore> weak = self;
        auto core = strand_;
        auto watching = [weak, core, tasks, serial]() -> asio::awaitable<void> {
            // Joined one by one, which takes as long as the slowest: tasks of 1, 3 and 2 seconds
            // that run together are all joined after 3.
            for (const CoreTask& task : tasks) {
                auto joining = [task]() -> asio::awaitable<void> {
                    auto waiting = task.join();
                    co_await std::move(waiting);
                };
                auto hop = onStrand(core, std::move(joining));
                co_await std::move(hop);
            }
            auto ending = [weak, serial]() -> asio::awaitable<void> {
                if (auto alive = weak.lock()) {
                    if (alive->flightWaiter_ && alive->flightWaiter_->first == serial) alive->endFlightWait();
                }
                co_return;
            };
            auto hop = onStrand(core, std::move(ending));
            co_await std::move(hop);
        };
        CoreTask::spawnBeside(strand_, watching);
    };
    // The empty cancel handler doesn't resume the waiter, so the wait ends through the timer, the
    // watcher or endFlightWait().
    auto waiting = suspend<bool>(std::move(install), [](Continuation<bool>&) {});
    co_await std::move(waiting);
}

void MessagingCore::endFlightWait() {
    CoreTask timer = flightTimer_;
    flightTimer_ = CoreTask();
    timer.cancel();
    if (flightWaiter_) {
        Continuation<bool> waiter = flightWaiter_->second;
        // Cleared before resuming, so that a timer or watcher arriving later finds nothing to end.
        flightWaiter_.reset();
        waiter.resume(true);
    }
}

void MessagingCore::closeDaily() {
    // Raised before anything is closed, so a round that is waiting sees itself outdated when it
    // continues. dailyRunning_ stays set until that round has returned.
    dailySerial_ += 1;
    if (dailyChannel_) dailyChannel_->close();
    dailyChannel_.reset();
    if (dailyLink_) dailyLink_->close();
    dailyLink_.reset();
}

void MessagingCore::unverifiedDeviceOff(DeviceOffReason reason, bool wipe) {
    // Read before the teardown, while the session still names its server.
    if (session_) rounds_->avoid() = session_->target.id;
    teardownSession();
    rounds_->abandonRound();
    rounds_->stopWait();
    // Set once the session and the round are stopped. The wipe flag is not acted on here, only
    // passed on in the event, which goes to both the event stream and the chat view.
    halt_ = HaltReason::unverifiedDeviceOff(reason);
    CoreEvent event{CoreEvent::DeviceOff{reason, wipe, false, std::nullopt}};
    events_.yield(event);
    chatView_->sendChatEvent(event);
    publish();
}

}  // namespace qel
