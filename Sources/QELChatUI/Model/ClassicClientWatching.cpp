// While a session is open: the 2 s poll of the mailbox and the voice
// watcher that follows the mailbox's call snapshots. Closing on background,
// on the lock button and on sign-out.

#include "QELChatUI/Model/ClassicClientModel.h"

#include "QELClassicAccount/Detail/Cancellation.h"

#include <QPointer>

namespace qel {

namespace {

constexpr const char* chatListFailed = "Не удалось открыть список чатов.";

// The account error `revokeUnconfirmed` exactly as thrown, not as mapped.
bool revokeUnconfirmed(const std::exception_ptr& error) {
    // Rethrowing is how the type behind an exception_ptr can be inspected. The pointer must not be
    // null; close() calls this only in the branch where a failure was stored.
    try {
        std::rethrow_exception(error);
    } catch (const ClassicAccountError& e) {
        return e.code() == ClassicAccountError::Code::revokeUnconfirmed;
    } catch (...) {
        return false;
    }
}

}  // namespace

// Starts both watchers for a newly opened mailbox. clearVoice() comes first because it cancels the
// earlier voice watcher, whose handle is overwritten below. Each coroutine begins from the event
// loop, so it tests the QPointer before calling into a model that may be gone by then.
void ClassicClientModel::watch(std::shared_ptr<ClassicMailbox> mailbox, std::uint64_t revision) {
    clearVoice();
    const QPointer<ClassicClientModel> self(this);
    voiceWatcher_ = tasks_.spawn([self, mailbox, revision]() -> asio::awaitable<void> {
        if (!self) co_return;
        auto task = self->voiceWatcher(mailbox, revision);
        co_await std::move(task);
    });
    watcher_ = tasks_.spawn([self, mailbox, revision]() -> asio::awaitable<void> {
        if (!self) co_return;
        auto task = self->pollWatcher(mailbox, revision);
        co_await std::move(task);
    });
}

asio::awaitable<void> ClassicClientModel::voiceWatcher(std::shared_ptr<ClassicMailbox> mailbox,
                                                       std::uint64_t revision) {
    const QPointer<ClassicClientModel> self(this);
    const std::shared_ptr<ClassicClientClock> clock = clock_;
    const std::shared_ptr<ClassicVoiceStream> stream = voiceStreams_(mailbox);
    // The self test has to stay first: current() and mailbox_ are reached through `this`, which is
    // dangling once the QPointer is null. Evaluate this again after an await before touching
    // members.
    auto gone = [&](bool cancelled) { return !self || cancelled || !current(revision) || mailbox_ != mailbox; };
    for (;;) {
        auto reading = stream->next();
        const std::optional<std::optional<ClassicVoiceSnapshot>> element = co_await std::move(reading);
        // Two layers of optional: an empty outer one means the stream has ended, and the watcher
        // with it. An empty inner one is an ordinary element that says there is no call, treated
        // below like the ended phase.
        if (!element) co_return;
        auto asking = detail::taskCancelled();
        if (gone(co_await std::move(asking))) co_return;

        const std::optional<ClassicVoiceSnapshot>& snapshot = *element;
        if (!snapshot || snapshot->phase == ClassicVoicePhase::ended) {
            audio_->inCall = false;
        } else {
            Q_EMIT backgroundTrialStopped(BackgroundTrialStop::call);
            // Set before the wait below, so code that reads inCall while the other audio use winds
            // down already sees the call.
            audio_->inCall = true;
            // Each snapshot of a live call passes here, not just the first. Taking the hook out
            // before calling it makes it run once; the next snapshot finds null, unless a new use
            // has registered, and goes straight to setVoice().
            ClassicAudioUse::Stop stop = std::exchange(audio_->stop, nullptr);
            audio_->current.reset();
            if (stop) {
                if (std::shared_ptr<ClassicTask> stopping = stop(ClassicAudioUse::Cause::call)) {
                    auto settling = ClassicAudioUse::settle(stopping, callSettleNS, clock);
                    co_await std::move(settling);
                    auto again = detail::taskCancelled();
                    // The wait may have outlasted the session, so a snapshot of a closed or
                    // replaced mailbox is dropped here instead of being shown.
                    if (gone(co_await std::move(again))) co_return;
                }
            }
        }
        setVoice(snapshot);
    }
}

// One round gathers its values in locals across several awaits and publishes them together after a
// last check. A lock or sign-out in the middle of a round therefore cannot bring the old chats
// back to the screen.
asio::awaitable<void> ClassicClientModel::pollWatcher(std::shared_ptr<ClassicMailbox> mailbox,
                                                      std::uint64_t revision) {
    const QPointer<ClassicClientModel> self(this);
    // Held by the coroutine so that the sleep needs no member of the model, which may be destroyed
    // between rounds.
    const std::shared_ptr<ClassicClientClock> clock = clock_;
    for (;;) {
        auto stopped = detail::taskCancelled();
        if (co_await std::move(stopped)) co_return;

        auto status = mailbox->connectionStatus();
        const bool connected = co_await std::move(status);
        std::optional<std::vector<StoredChatPreview>> list;
        try {
            auto reading = mailbox->chats();
            list = co_await std::move(reading);
        } catch (...) {
            // A failed read is carried out of the handler as an empty optional, because co_await
            // is not allowed inside a catch block and the failure branch needs one. A list with no
            // chats is still a value and takes the other branch.
            list.reset();
        }

        if (!list) {
            // The catch above also swallows a cancellation error, so cancellation is asked for
            // separately before anything is published.
            auto check = detail::taskCancelled();
            const bool cancelled = co_await std::move(check);
            if (!self || !current(revision) || cancelled) co_return;
            // After a failed read the chats, developer state and retained notice stay as they
            // were, and chatsRead is not emitted.
            setOnline(connected);
            setNotice(std::string(chatListFailed));
        } else {
            std::optional<std::string> problem;
            std::optional<std::string> retained;
            std::optional<ClassicDeveloperState> developer;
            // The three extra reads have a handler each, so one that fails blanks its own value
            // alone: if queueProblem() throws, the chats and developer state are still published.
            try {
                auto asking = mailbox->queueProblem(std::nullopt);
                problem = co_await std::move(asking);
            } catch (...) {
                problem.reset();
            }
            try {
                auto asking = mailbox->retainedNotice();
                retained = co_await std::move(asking);
            } catch (...) {
                retained.reset();
            }
            try {
                auto asking = mailbox->developerState();
                developer = co_await std::move(asking);
            } catch (...) {
                developer.reset();
            }
            auto check = detail::taskCancelled();
            const bool cancelled = co_await std::move(check);
            if (!self || !current(revision) || cancelled) co_return;
            setOnline(connected);
            setChats(std::move(*list));
            setDeveloper(developer);
            // Without a problem this passes nullopt, which replaces the list failure text an
            // earlier round may have set.
            setNotice(problem);
            setRetainedNotice(retained);
            Q_EMIT chatsRead();
        }

        // Slots run by the setters or signals above may have closed or destroyed the model, hence
        // another check before repair() is called on it. An offline round ends the loop rather
        // than sleeping.
        if (!connected) {
            auto check = detail::taskCancelled();
            const bool cancelled = co_await std::move(check);
            if (!self || cancelled) co_return;
            // The repair replaces this watcher when it succeeds.
            repair(mailbox, revision);
            co_return;
        }
        try {
            auto napping = clock->sleep(pollNS);
            co_await std::move(napping);
        } catch (...) {
            co_return;
        }
    }
}

// Accepts having no watcher. inCall is reset by hand because a cancelled watcher returns before it
// would handle another snapshot.
void ClassicClientModel::clearVoice() {
    if (voiceWatcher_) voiceWatcher_->cancel();
    voiceWatcher_.reset();
    setVoice(std::nullopt);
    audio_->inCall = false;
}

// MARK: - Closing

void ClassicClientModel::enteredBackground(std::shared_ptr<ChatBackgroundTime> time) {
    if (!foreground_) return;
    // Has to precede close(), which derives `minimized` from this flag.
    foreground_ = false;
    close(std::move(time), false);
}

void ClassicClientModel::lock() {
    Q_EMIT backgroundTrialStopped(BackgroundTrialStop::account);
    manualLock_ = true;
    close(nullptr, false);
}

void ClassicClientModel::signOut() {
    if (!foreground_) return;
    // close() itself sets the screen to Opening for a sign-out, so a second request during a
    // running sign-out also stops here.
    if (screenCase_ == ScreenCase::Opening || screenCase_ == ScreenCase::ProtectedData ||
        screenCase_ == ScreenCase::StorageRecovery) {
        return;
    }
    Q_EMIT backgroundTrialStopped(BackgroundTrialStop::account);
    manualLock_ = false;
    close(nullptr, true);
}

// Works in two halves. The first runs inside the call: it detaches the session and empties the
// screen at once. The second is a spawned task that does the slow part, stopping the mailbox and
// then locking or logging out the account.
void ClassicClientModel::close(std::shared_ptr<ChatBackgroundTime> time, bool logout) {
    resetMesh();
    clipboard_->forget();
    // Raised before anything is torn down, so that coroutines holding the earlier number fail
    // their current() check and discard late results.
    const std::uint64_t revision = ++revision_;
    const std::shared_ptr<ClassicMailbox> old = mailbox_;
    closeDraftAdmission(old);

    speak()->finish();
    speak()->clearMessage();
    speak()->withdrawConsent();

    const bool minimized = !foreground_;
    std::vector<std::shared_ptr<ClassicTask>> desks;
    // A desk returns a task for work it has yet to finish, or null. The closing task waits for
    // these before it touches the mailbox or the account.
    desks.push_back(note()->accountClosed(minimized));
    desks.push_back(speech()->accountClosed(false));
    desks.push_back(audio_->accountClosed());
    notePlayer()->forgetPlaces();
    photo_->accountClosed(minimized);

    // Both handles are copied now because opening_ is reset and closing_ overwritten further down,
    // while the closing task still has to wait for them.
    const std::shared_ptr<ClassicTask> opening = opening_;
    const std::shared_ptr<ClassicTask> previous = closing_;
    if (opening) opening->cancel();
    if (watcher_) watcher_->cancel();
    clearVoice();
    watcher_.reset();
    mailbox_.reset();
    opening_.reset();

    setBusy(false);
    setChats({});
    setDeveloper(std::nullopt);
    setLogin({});
    setFingerprint({});
    setNotice(std::nullopt);
    setOnline(false);
    setScreen(logout ? ScreenCase::Opening : ScreenCase::Locked);

    // Created even when `time` is null, as for lock and sign-out, so the task can end it without a
    // test.
    auto lease = std::make_shared<ClassicClosingLease>();
    closingLease_ = lease;
    if (time) {
        // The expiration may come before begin() returns; the end action is
        // then run as soon as it is known.
        auto expired = std::make_shared<bool>(false);
        std::optional<ChatBackgroundTime::Action> end = time->begin([lease, expired] {
            *expired = true;
            lease->finish();
        });
        if (end) {
            lease->end = std::move(end);
            if (*expired) lease->finish();
        }
    }

    const QPointer<ClassicClientModel> self(this);
    const std::shared_ptr<ClassicAccount> account = account_;
    // Account, mailbox and tasks are captured by value; the model is used just for the screen and
    // is checked first, since it may be gone.
    closing_ = tasks_.spawn([self, revision, logout, account, old, opening, previous, desks,
                                   lease]() -> asio::awaitable<void> {
        try {
            for (const std::shared_ptr<ClassicTask>& desk : desks) {
                if (!desk) continue;
                auto waiting = desk->wait();
                co_await std::move(waiting);
            }
            // Closings form a chain: a lock that follows a background close starts its account
            // work after the earlier one has finished.
            if (previous) {
                auto waiting = previous->wait();
                co_await std::move(waiting);
            }
            if (!logout) {
                auto locking = account->lock();
                co_await std::move(locking);
                if (old) {
                    auto stopping = old->stop();
                    co_await std::move(stopping);
                }
                if (opening) {
                    auto waiting = opening->wait();
                    co_await std::move(waiting);
                }
                // The second lock covers whatever the cancelled opening still did to the account
                // after the first one, which is why it waits for the opening to end.
                auto again = account->lock();
                co_await std::move(again);
            } else {
                if (old) {
                    auto stopping = old->stop();
                    co_await std::move(stopping);
                }
                if (opening) {
                    auto waiting = opening->wait();
                    co_await std::move(waiting);
                }
                std::exception_ptr failure;
                try {
                    auto leaving = account->logout();
                    co_await std::move(leaving);
                } catch (...) {
                    failure = std::current_exception();
                }
                // If another close() raised the revision during the logout, the screen belongs to
                // that one and is left alone.
                if (self && self->current(revision)) {
                    if (!failure) {
                        self->setScreen(ScreenCase::SignIn);
                    } else {
                        self->setNotice(ClassicAccountError::userMessage(failure));
                        // The notice is set in both cases; an unconfirmed revoke still leads to
                        // SignIn, while other errors lead to Reconnect.
                        self->setScreen(revokeUnconfirmed(failure) ? ScreenCase::SignIn : ScreenCase::Reconnect);
                    }
                }
            }
        } catch (...) {
            // Nothing here is cancelled; whatever failed, the lease ends.
        }
        lease->finish();
    });
}

}  // namespace qel
