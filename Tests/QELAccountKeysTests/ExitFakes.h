/*
 * In-memory fakes for what an account exit touches: the vault cache, the history, the sign-out
 * side effects and the store of pending exits. The three effect fakes hold a reference to one
 * ExitLog, so their calls land in a single list and the order across objects can be compared; the
 * log must outlive them. The pending store logs nothing and is steered by its own public fields.
 */
#pragma once

#include "QELAccountKeys/LocalAccountExit.h"
#include "TestSupport.h"

#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace qel::test {

// Records the order of side effects; any named step can be made to fail.
struct ExitLog {
    std::vector<std::string> calls;
    std::set<std::string> failing;

    void note(const std::string& name) {
        // Recorded before the throw, so a step that fails still shows up in calls as attempted.
        calls.push_back(name);
        if (failing.count(name)) throw std::runtime_error(name + " failed");
    }
};

class FakeVaultCache final : public VaultCacheFile {
public:
    explicit FakeVaultCache(ExitLog& log) : log_(log) {}
    void remove() override { log_.note("vaultCache"); }

private:
    ExitLog& log_;
};

class FakeHistory final : public LocalHistory {
public:
    explicit FakeHistory(ExitLog& log) : log_(log) {}
    void erase() override { log_.note("history"); }

private:
    ExitLog& log_;
};

class FakeEffects final : public SignOutSideEffects {
public:
    explicit FakeEffects(ExitLog& log) : log_(log) {}
    // Pushes to calls directly instead of using note: an exception leaving a noexcept function
    // ends the process. Putting this name in failing therefore has no effect.
    void removeNotifications() noexcept override { log_.calls.push_back("notifications"); }
    void cancelBackgroundCheck() noexcept override { log_.calls.push_back("backgroundCheck"); }
    void forgetShownUIDs() override { log_.note("shownUIDs"); }
    void resetNotificationSetting() override { log_.note("notificationSetting"); }

private:
    ExitLog& log_;
};

// Behaves like the file store: a record in `unreadable` fails every read of
// it and the listing, and refuses to be replaced unless the new record asks
// to erase the history; a recorded erase request is kept.
class MemoryPendingExits final : public PendingExitStore {
public:
    std::vector<PendingExit> pending() override {
        // One unreadable record of any account fails the whole listing, while pendingFor fails
        // only for the account it is asked about.
        if (failList || !unreadable.empty()) throw std::runtime_error("list failed");
        return records;
    }
    std::optional<PendingExit> pendingFor(std::string_view account) override {
        if (unreadable.count(std::string(account))) throw std::runtime_error("read failed");
        for (const auto& r : records) {
            if (r.account == account) return r;
        }
        return std::nullopt;
    }
    void write(const PendingExit& exit) override {
        if (failWrite) throw std::runtime_error("write failed");
        PendingExit record = exit;
        // Stored {alice, signOut, true} followed by a write of {alice, signOut, false} keeps true.
        // If the earlier record is unreadable, pendingFor throws here, before anything has
        // changed; a new record that already asks for the erase skips that read.
        if (!record.eraseHistory) {
            if (const auto earlier = pendingFor(exit.account)) record.eraseHistory = earlier->eraseHistory;
        }
        // Removing before adding keeps one record per account.
        std::erase_if(records, [&](const PendingExit& r) { return r.account == exit.account; });
        unreadable.erase(exit.account);
        records.push_back(record);
    }
    void clear(std::string_view account) override {
        if (failClear) throw std::runtime_error("clear failed");
        std::erase_if(records, [&](const PendingExit& r) { return r.account == account; });
    }

    std::vector<PendingExit> records;
    std::set<std::string> unreadable;
    bool failList = false;
    bool failWrite = false;
    bool failClear = false;
};

}  // namespace qel::test
