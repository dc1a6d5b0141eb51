/*
 * Removes one account's local data as a series of independent steps and reports which of them
 * succeeded. The public exits differ only in the case, the erase choice and the still-listed flag
 * they hand to run, except denied, which touches nothing. run writes a pending record, does the
 * steps and clears the record only when nothing failed, so that resumePendingExit can repeat an
 * unfinished exit. Repeating the key steps works because the key stores accept an item that is
 * already gone.
 */
#include "QELAccountKeys/LocalAccountExit.h"

#include "QELAccountKeys/AccountLogin.h"
#include "QELWire/WireError.h"

#include <algorithm>

namespace qel {

std::string_view rawValue(LocalExitStep step) noexcept {
    switch (step) {
        case LocalExitStep::memoryKeys: return "memoryKeys";
        case LocalExitStep::accountKey: return "accountKey";
        case LocalExitStep::deviceKey: return "deviceKey";
        case LocalExitStep::vaultCache: return "vaultCache";
        case LocalExitStep::history: return "history";
        case LocalExitStep::notifications: return "notifications";
        case LocalExitStep::backgroundCheck: return "backgroundCheck";
        case LocalExitStep::shownUIDs: return "shownUIDs";
        case LocalExitStep::notificationSetting: return "notificationSetting";
        case LocalExitStep::pendingMark: return "pendingMark";
    }
    return {};
}

// These strings are stored in the pending record and read back through localExitCase. Renaming one
// would make records already on disk read as damaged.
std::string_view rawValue(LocalExitCase event) noexcept {
    switch (event) {
        case LocalExitCase::signOut: return "signOut";
        case LocalExitCase::signOutOffline: return "signOutOffline";
        case LocalExitCase::revokedWipe: return "revokedWipe";
        case LocalExitCase::revokedKeep: return "revokedKeep";
        case LocalExitCase::displaced: return "displaced";
        case LocalExitCase::denied: return "denied";
    }
    return {};
}

std::optional<LocalExitCase> localExitCase(std::string_view text) noexcept {
    // A new case has to be listed here as well as in rawValue, or its stored name would not be
    // recognised.
    for (const auto event : {LocalExitCase::signOut, LocalExitCase::signOutOffline, LocalExitCase::revokedWipe,
                             LocalExitCase::revokedKeep, LocalExitCase::displaced, LocalExitCase::denied}) {
        if (rawValue(event) == text) return event;
    }
    return std::nullopt;
}

std::vector<LocalExitStep> LocalExitReport::failed() const {
    std::vector<LocalExitStep> out;
    for (const auto& f : failures) out.push_back(f.step);
    return out;
}

// The history step reaches done only when it was requested and succeeded, so false can mean either
// not requested or failed.
bool LocalExitReport::historyErased() const noexcept {
    return std::find(done.begin(), done.end(), LocalExitStep::history) != done.end();
}

bool LocalExitReport::keychainUnavailable() const noexcept {
    for (const auto& f : failures) {
        try {
            // Rethrowing reveals the type behind the stored pointer, and the null test is needed
            // because rethrowing a null pointer is undefined. The catch-all below keeps other
            // errors from leaving this noexcept method.
            if (f.error) std::rethrow_exception(f.error);
        } catch (const DeviceKeyStoreError& e) {
            if (e.code() == DeviceKeyStoreError::Code::unavailable) return true;
        } catch (...) {
        }
    }
    return false;
}

LocalAccountExit::LocalAccountExit(std::string account, std::shared_ptr<VaultSession> session,
                                   DeviceKeyStore& deviceKeys, AccountKeyStore& accountKeys,
                                   VaultCacheFile& vaultCache, LocalHistory& history, SignOutSideEffects& effects,
                                   PendingExitStore& pendingExits)
    : account_(std::move(account)),
      deviceKeys_(deviceKeys),
      accountKeys_(accountKeys),
      vaultCache_(vaultCache),
      history_(history),
      effects_(effects),
      pendingExits_(pendingExits) {
    if (account_.empty()) throw WireError::format;
    if (!AccountLogin::isNormal(account_)) throw WireError::loginInvalid;
    // attach compares the session's login with account_, so it comes after account_ has been set
    // and checked.
    attach(std::move(session));
}

void LocalAccountExit::attach(std::shared_ptr<VaultSession> session) {
    // A null session passes this test and simply detaches the current one.
    if (session && session->login() != account_) throw WireError::format;
    session_ = std::move(session);
}

LocalExitReport LocalAccountExit::signOut(bool eraseHistory) {
    return run(LocalExitCase::signOut, eraseHistory, false);
}

LocalExitReport LocalAccountExit::signOutOffline(bool eraseHistory) {
    return run(LocalExitCase::signOutOffline, eraseHistory, true);
}

LocalExitReport LocalAccountExit::revoked(bool wipe) {
    return wipe ? run(LocalExitCase::revokedWipe, true, false) : run(LocalExitCase::revokedKeep, false, false);
}

LocalExitReport LocalAccountExit::displaced() { return run(LocalExitCase::displaced, false, false); }

// No record is written and no step runs, so the local data and any earlier pending record stay as
// they are.
LocalExitReport LocalAccountExit::denied() { return LocalExitReport{LocalExitCase::denied, {}, {}, false, false}; }

std::optional<LocalExitReport> LocalAccountExit::resumePendingExit() {
    const std::optional<PendingExit> record = pendingExits_.pendingFor(account_);
    if (!record) return std::nullopt;
    // The still-listed flag is not part of the record, so it is derived again from the event,
    // matching what signOutOffline passes.
    return run(record->event, record->eraseHistory, record->event == LocalExitCase::signOutOffline);
}

LocalExitReport LocalAccountExit::run(LocalExitCase event, bool eraseHistory, bool deviceStillListed) {
    LocalExitReport report{event, {}, {}, deviceStillListed, false};

    // A recorded request to erase the history is never lost. Only this
    // account's record is read, so a damaged record of another account does
    // not stop this one. When this account's record cannot be read, the exit
    // stays pending (its erase request is unknown) and the record is still
    // written: the store keeps a recorded erase request and refuses to
    // replace a record it cannot read, and without a record a later failing
    // step would leave nothing to resume.
    bool erase = eraseHistory;
    // For example, signOut(true) fails to erase the history and leaves its record. A later
    // displaced() arrives with false, finds true in that record and erases the history after all.
    if (!erase) {
        try {
            if (const auto record = pendingExits_.pendingFor(account_)) erase = record->eraseHistory;
        } catch (...) {
            report.failures.push_back({LocalExitStep::pendingMark, std::current_exception()});
        }
    }
    try {
        pendingExits_.write(PendingExit{account_, event, erase});
    } catch (...) {
        // If the earlier record cannot be read, the file store's write fails for the same reason
        // as the read above, so pendingMark can appear twice in failures.
        report.failures.push_back({LocalExitStep::pendingMark, std::current_exception()});
    }

    auto step = [&](LocalExitStep name, auto&& work) {
        try {
            work();
            report.done.push_back(name);
        } catch (...) {
            report.failures.push_back({name, std::current_exception()});
        }
    };
    // Without a session this step still counts as done. The session is shared, so its other
    // holders see it wiped too.
    step(LocalExitStep::memoryKeys, [&] {
        if (session_) session_->wipe();
    });
    step(LocalExitStep::accountKey, [&] { accountKeys_.remove(account_); });
    step(LocalExitStep::deviceKey, [&] { deviceKeys_.remove(account_); });
    step(LocalExitStep::vaultCache, [&] { vaultCache_.remove(); });
    // A history that is kept appears in neither done nor failures.
    if (erase) step(LocalExitStep::history, [&] { history_.erase(); });
    step(LocalExitStep::notifications, [&] { effects_.removeNotifications(); });
    step(LocalExitStep::backgroundCheck, [&] { effects_.cancelBackgroundCheck(); });
    step(LocalExitStep::shownUIDs, [&] { effects_.forgetShownUIDs(); });
    step(LocalExitStep::notificationSetting, [&] { effects_.resetNotificationSetting(); });

    // Failures of reading or writing the record count here too: even when all the removals worked,
    // the record is then not cleared and the exit is reported as pending.
    if (report.failures.empty()) {
        try {
            pendingExits_.clear(account_);
        } catch (...) {
            // The removals are complete at this point, but the record may remain, so a later
            // resume would run them again.
            report.failures.push_back({LocalExitStep::pendingMark, std::current_exception()});
            report.exitPending = true;
        }
    } else {
        report.exitPending = true;
    }
    return report;
}

}  // namespace qel
