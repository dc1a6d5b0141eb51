// Getting from no session to a running mailbox: activation, protected data
// becoming readable, a typed sign-in, leaving the manual lock, and the
// repair of a lost link. One opening task at a time signs in or restores on
// the account, builds and starts the mailbox, brings owed deletion
// switch-offs up to date and publishes the signed-in state.

#include "QELChatUI/Model/ClassicClientModel.h"

#include "QELChatUI/Model/ClassicTypedSecret.h"
#include "QELClassicAccount/Detail/Cancellation.h"

#include <QPointer>

#include <algorithm>

namespace qel {

using AccountCode = ClassicAccountError::Code;

// Coming to the foreground starts an opening unless the user locked by hand. A repeated activation
// while already in the foreground leaves a running session alone; it retries just from the
// protected-data screen, and then only if the data can be read now.
void ClassicClientModel::becameActive() {
    if (!foreground_) {
        foreground_ = true;
        if (!manualLock_) reconnect();
        return;
    }
    if (manualLock_) return;
    if (screenCase_ == ScreenCase::ProtectedData && protectedDataAvailable_()) reconnect();
}

void ClassicClientModel::protectedDataBecameAvailable() {
    if (foreground_ && !manualLock_ && screenCase_ == ScreenCase::ProtectedData && protectedDataAvailable_()) {
        reconnect();
    }
}

// With a mailbox on the chats screen the link is repaired in place under the current revision, so
// the list and login stay visible. In every other state a full opening runs, which raises the
// revision and clears the published session.
void ClassicClientModel::reconnect() {
    if (mailbox_ && screenCase_ == ScreenCase::Chats) {
        if (!busy_) repair(mailbox_, revision_);
        return;
    }
    beginSignIn(std::nullopt, true);
}

void ClassicClientModel::signIn(const QString& login, const QString& password) {
    if (screenCase_ != ScreenCase::SignIn) return;
    beginSignIn(Credentials{login.toStdString(), typedSecret(password)}, true);
}

void ClassicClientModel::unlock() {
    // A call in the background changes nothing, so the manual lock stays set and the next
    // activation does not reconnect by itself.
    if (!foreground_) return;
    manualLock_ = false;
    reconnect();
}

// Does the synchronous half of an opening: it invalidates older work, clears what belonged to the
// previous session and leaves the awaiting to openingTask(). While busy_ is set a further call
// returns at once, so two openings cannot overlap.
void ClassicClientModel::beginSignIn(std::optional<Credentials> credentials, bool retryIfUnlocked) {
    if (!foreground_ || manualLock_ || busy_) return;
    if (!protectedDataAvailable_()) {
        setScreen(ScreenCase::ProtectedData);
        return;
    }
    // A suspended task that captured the old number ends at its next check: if the revision goes
    // from 4 to 5, a task holding 4 finds current(4) false and publishes nothing more. The
    // protected-data return above comes before this, so it invalidates no task.
    const std::uint64_t revision = ++revision_;
    std::shared_ptr<ClassicTask> closing = closing_;
    // This reference keeps the previous mailbox alive after mailbox_ is reset below, so that the
    // task can still stop it.
    std::shared_ptr<ClassicMailbox> old = mailbox_;
    if (old) closeDraftAdmission(old);
    resetMesh();
    if (watcher_) watcher_->cancel();
    clearVoice();
    (void)speech()->accountClosed(false);
    speak()->finish();
    speak()->clearMessage();
    // repair() makes no such call: it goes on only with the same login and fingerprint, while an
    // opening may end in another account.
    speak()->withdrawConsent();

    mailbox_.reset();
    setOnline(false);
    setNotice(std::nullopt);
    setBusy(true);
    setScreen(ScreenCase::Opening);
    setChats({});
    setDeveloper(std::nullopt);
    setLogin({});
    setFingerprint({});

    const QPointer<ClassicClientModel> self(this);
    // The task body is run once: it hands the credentials on, not a copy.
    auto held = std::make_shared<std::optional<Credentials>>(std::move(credentials));
    opening_ = tasks_.spawn([self, revision, held, retryIfUnlocked, closing, old]() -> asio::awaitable<void> {
        if (!self) co_return;
        auto task = self->openingTask(revision, std::move(*held), retryIfUnlocked, closing, old);
        co_await std::move(task);
    });
}

// Runs in a fixed order: the closing ends, the old session is locked and stopped, the account
// signs in or restores, the mailbox is adopted and started, and then the state is published. Each
// await may let another main-thread step change the model, hence the check after each stage.
asio::awaitable<void> ClassicClientModel::openingTask(std::uint64_t revision, std::optional<Credentials> credentials,
                                                      bool retryIfUnlocked, std::shared_ptr<ClassicTask> closing,
                                                      std::shared_ptr<ClassicMailbox> old) {
    const QPointer<ClassicClientModel> self(this);
    // Local copies let the task go on using the account and the restore function across awaits
    // without reading members of a model that may be gone.
    const std::shared_ptr<ClassicAccount> account = account_;
    const Restore restore = restore_;
    // The order matters: when self is null the second half is not evaluated, so revision_ is not
    // read from a destroyed model.
    auto stale = [&] { return !self || !current(revision); };
    std::exception_ptr failure;
    try {
        if (closing) {
            auto waiting = closing->wait();
            co_await std::move(waiting);
        }
        if (stale()) co_return;

        if (old) {
            auto locking = account->lock();
            co_await std::move(locking);
            auto stopping = old->stop();
            co_await std::move(stopping);
        }
        if (stale()) co_return;

        // Stays true for a typed sign-in, which reports failure by throwing. A restore that finds
        // nothing saved gives false instead, and that leads to the sign-in form without a notice.
        bool restored = true;
        if (credentials) {
            // The account wipes the password once it has used it.
            auto signing = account->signIn(credentials->login, std::move(credentials->password));
            co_await std::move(signing);
        } else {
            auto restoring = restore();
            restored = co_await std::move(restoring);
        }
        if (stale()) co_return;
        if (!restored) {
            // Busy is cleared before the form appears because beginSignIn() returns while it is
            // set.
            setBusy(false);
            opening_.reset();
            setScreen(ScreenCase::SignIn);
            co_return;
        }

        auto reading = account->session();
        const ClassicSession session = co_await std::move(reading);
        if (stale()) co_return;

        auto adopting = adoptMailbox(revision, session);
        const std::shared_ptr<ClassicMailbox> mailbox = co_await std::move(adopting);
        if (!mailbox || stale()) co_return;

        // The mailbox starts after adoptMailbox() has brought the owed switch-offs into its store,
        // so it does not run on a store that lacks them.
        auto starting = mailbox->start();
        co_await std::move(starting);
        if (stale()) co_return;

        auto owning = account->meshOwner(session.id);
        const ClassicMeshOwner owner = co_await std::move(owning);
        if (stale()) co_return;

        // There is no await from here to watch(), so the one check above covers the whole
        // publication. Login and fingerprint are set before the screen, so a handler of
        // screenChanged already reads the new values.
        mesh_->attach(owner);
        setLogin(session.login);
        setFingerprint(session.fingerprint);
        setOnline(true);
        setScreen(ScreenCase::Chats, session.id);
        setBusy(false);
        opening_.reset();
        watch(mailbox, revision);

        // The second pass, with the mailbox running, uses setOff() where the first used keepOff().
        // A ledger failure comes back as false rather than as an exception, so it does not send
        // the session already shown into the failure path.
        auto sending = applyOwedDeleteOff(mailbox, session.login, true);
        (void)co_await std::move(sending);
        co_return;
    } catch (...) {
        // The error is carried out of the handler because C++ does not allow co_await inside a
        // catch block.
        failure = std::current_exception();
    }
    if (stale()) co_return;
    // Moving the password out leaves the optional engaged, so has_value() still tells a typed
    // sign-in from a restore.
    auto failing = openingFailed(revision, credentials.has_value(), retryIfUnlocked, failure);
    co_await std::move(failing);
}

asio::awaitable<std::shared_ptr<ClassicMailbox>> ClassicClientModel::adoptMailbox(std::uint64_t revision,
                                                                                  ClassicSession session) {
    const QPointer<ClassicClientModel> self(this);
    const std::shared_ptr<ClassicAccount> account = account_;
    std::shared_ptr<ClassicMailbox> mailbox = makeMailbox_(session);
    // Entries hold their mailbox weakly, so a record does not keep it alive; records of mailboxes
    // already freed are dropped here, before the new one is added.
    std::erase_if(sessions_, [](const auto& entry) { return entry.first.expired(); });
    sessions_.emplace_back(mailbox, session);
    mailbox_ = mailbox;

    auto keeping = applyOwedDeleteOff(mailbox, session.login, false);
    const bool kept = co_await std::move(keeping);
    // Null tells the caller that the opening was overtaken, which is not an error and shows no
    // notice.
    if (!self || !current(revision)) co_return nullptr;
    if (kept) co_return mailbox;
    mailbox_.reset();
    mailbox.reset();
    auto locking = account->lock();
    co_await std::move(locking);
    if (!self || !current(revision)) co_return nullptr;
    // The code chosen here decides the screen after a restore: storage leads to storage recovery
    // while protected data is readable, and protectedDataUnavailable to the protected-data screen.
    throw ClassicAccountError(protectedDataAvailable_() ? AccountCode::storage : AccountCode::protectedDataUnavailable);
}

asio::awaitable<void> ClassicClientModel::openingFailed(std::uint64_t revision, bool typed, bool retryIfUnlocked,
                                                        std::exception_ptr error) {
    const QPointer<ClassicClientModel> self(this);
    // Cleared first, since showRestoreFailure() may call beginSignIn(), which does nothing while
    // busy.
    setBusy(false);
    opening_.reset();
    const ClassicAccountError mapped = ClassicAccountError::mapped(error);
    // A failed typed sign-in returns to the form with the message whatever the error was, without
    // the mesh fallback or an automatic retry.
    if (typed) {
        setNotice(mapped.message());
        setScreen(ScreenCase::SignIn);
        co_return;
    }
    if (mapped.code() == AccountCode::network) {
        // Without the server the Bluetooth mesh still works for the login
        // saved on the device.
        std::optional<ClassicMeshOwner> saved;
        try {
            const std::shared_ptr<ClassicAccount> account = account_;
            auto reading = account->savedMeshOwner();
            saved = co_await std::move(reading);
        } catch (...) {
            saved.reset();
        }
        // Busy is already off, so a new opening, a lock or a move to the background may have come
        // during the read; the mesh must not be attached for a state that has passed.
        if (!self || !current(revision) || !foreground_ || manualLock_) co_return;
        if (saved) mesh_->attach(*saved);
    }
    showRestoreFailure(mapped, retryIfUnlocked);
}

void ClassicClientModel::showRestoreFailure(const ClassicAccountError& error, bool retryIfUnlocked) {
    setNotice(error.message());
    switch (error.code()) {
    case AccountCode::storage:
        setScreen(protectedDataAvailable_() ? ScreenCase::StorageRecovery : ScreenCase::ProtectedData);
        return;
    case AccountCode::protectedDataUnavailable:
        setScreen(ScreenCase::ProtectedData);
        // The device may have been unlocked between the failure and this line, so one new opening
        // is tried at once. It passes false, so if protected data is refused again the screen
        // stays and no loop forms.
        if (retryIfUnlocked && protectedDataAvailable_()) beginSignIn(std::nullopt, false);
        return;
    default:
        setScreen(ClassicAccountError::requiresSignIn(std::make_exception_ptr(error)) ? ScreenCase::SignIn
                                                                                       : ScreenCase::Reconnect);
        return;
    }
}

asio::awaitable<bool> ClassicClientModel::applyOwedDeleteOff(std::shared_ptr<ClassicMailbox> mailbox,
                                                             std::string owner, bool started) {
    // The action captures shared pointers and not the model, so it stays valid if the model goes
    // while the ledger is working. `started` chooses between writing to the store of a mailbox not
    // yet running and sending through a running one.
    ClassicDeleteOffLedger::Action action = [consents = deleteConsents_, mailbox,
                                             started](std::string peer) -> asio::awaitable<void> {
        if (started) {
            auto sending = consents->setOff(mailbox, std::move(peer));
            (void)co_await std::move(sending);
        } else {
            auto keeping = consents->keepOff(mailbox, std::move(peer));
            co_await std::move(keeping);
        }
    };
    const std::shared_ptr<ClassicDeleteOffLedger> ledger = deleteOffs_;
    try {
        auto applying = ledger->apply(std::move(owner), std::move(action));
        co_return co_await std::move(applying);
    } catch (...) {
        // A ledger that cannot say what it keeps keeps nothing.
        co_return false;
    }
}

// MARK: - Repair

void ClassicClientModel::repair(std::shared_ptr<ClassicMailbox> mailbox, std::uint64_t revision) {
    // The revision is compared but not raised: the screen, login, fingerprint and chat list stay
    // published during the repair, and repairTask() later checks the restored session against
    // them.
    if (busy_ || !foreground_ || manualLock_ || revision != revision_) return;
    closeDraftAdmission(mailbox);
    clearVoice();
    (void)speech()->accountClosed(true);
    speak()->finish();
    speak()->clearMessage();

    setBusy(true);
    setOnline(false);
    setNotice(std::nullopt);
    // Since the revision stays the same, a revision check would not end the old watcher, so it has
    // to be cancelled.
    if (watcher_) watcher_->cancel();

    const QPointer<ClassicClientModel> self(this);
    std::string login = login_;
    opening_ = tasks_.spawn([self, revision, mailbox, login]() -> asio::awaitable<void> {
        if (!self) co_return;
        auto task = self->repairTask(revision, mailbox, login);
        co_await std::move(task);
    });
}

// Locks the account and stops the old mailbox once, then restores in a loop. A network error waits
// and tries again, any other error gives the session up, and success publishes under the unchanged
// revision.
asio::awaitable<void> ClassicClientModel::repairTask(std::uint64_t revision, std::shared_ptr<ClassicMailbox> old,
                                                     std::string login) {
    const QPointer<ClassicClientModel> self(this);
    const std::shared_ptr<ClassicAccount> account = account_;
    const Restore restore = restore_;
    const std::shared_ptr<ClassicClientClock> clock = clock_;
    auto stale = [&] { return !self || !current(revision); };

    {
        auto locking = account->lock();
        co_await std::move(locking);
        if (old) {
            auto stopping = old->stop();
            co_await std::move(stopping);
        }
    }

    std::uint64_t delay = firstRetrySeconds;
    for (;;) {
        auto asking = detail::taskCancelled();
        const bool cancelled = co_await std::move(asking);
        // Cancellation is asked for separately because a cancelled repair can still hold the
        // current revision.
        if (stale() || cancelled) co_return;

        std::exception_ptr failure;
        std::shared_ptr<ClassicMailbox> mailbox;
        try {
            if (!protectedDataAvailable_()) throw ClassicAccountError(AccountCode::protectedDataUnavailable);
            auto restoring = restore();
            const bool restored = co_await std::move(restoring);
            if (stale()) co_return;
            // A saved credential that is gone, or one for another login, counts as displaced and
            // ends the repair, so another account's data does not appear under the login on
            // screen.
            if (!restored) throw ClassicAccountError(AccountCode::displaced);

            auto reading = account->session();
            const ClassicSession session = co_await std::move(reading);
            if (stale()) co_return;
            if (session.login != login) throw ClassicAccountError(AccountCode::displaced);
            // Compared with the fingerprint still published from before the link was lost; a
            // different one ends the repair rather than replacing it silently.
            if (session.fingerprint != fingerprint_) throw ClassicAccountError(AccountCode::vaultChanged);

            auto adopting = adoptMailbox(revision, session);
            mailbox = co_await std::move(adopting);
            if (!mailbox || stale()) co_return;

            auto starting = mailbox->start();
            co_await std::move(starting);
            if (stale()) co_return;

            setOnline(true);
            setBusy(false);
            setNotice(std::nullopt);
            opening_.reset();
            watch(mailbox, revision);

            auto sending = applyOwedDeleteOff(mailbox, login, true);
            (void)co_await std::move(sending);
            co_return;
        } catch (...) {
            failure = std::current_exception();
        }
        if (stale()) co_return;

        const ClassicAccountError mapped = ClassicAccountError::mapped(failure);
        setNotice(mapped.message());
        // Busy stays set through the wait, so reconnect() does not start a second repair
        // meanwhile.
        if (mapped.code() == AccountCode::network) {
            try {
                auto napping = clock->sleep(delay * 1'000'000'000ULL);
                co_await std::move(napping);
            } catch (...) {
                co_return;
            }
            // The waits run 2, 4, 8, 16, 32 and then 60 seconds, since twice 32 is 64 and the cap
            // is 60; later rounds stay at 60.
            delay = std::min(delay * 2, lastRetrySeconds);
            continue;
        }

        // The restore may have installed a session this model will not show
        // (another login, a changed fingerprint) or a mailbox it drops: lock
        // the account, so that the next opening finds it free.
        if (mailbox) {
            // Set only when adoption succeeded and a later step threw; if adoptMailbox() itself
            // threw, it has already let its mailbox go.
            auto stopping = mailbox->stop();
            co_await std::move(stopping);
        }
        {
            auto locking = account->lock();
            co_await std::move(locking);
        }
        if (stale()) co_return;

        resetMesh();
        photo_->accountClosed(false);
        mailbox_.reset();
        setChats({});
        setDeveloper(std::nullopt);
        setLogin({});
        setFingerprint({});
        // Busy must be off and mailbox_ empty before showRestoreFailure(), which may begin a full
        // opening: that opening would return while busy, and with no old mailbox it has nothing to
        // lock or stop again.
        setBusy(false);
        opening_.reset();
        showRestoreFailure(mapped, true);
        co_return;
    }
}

}  // namespace qel
