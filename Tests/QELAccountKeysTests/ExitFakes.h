#pragma once

#include "QELAccountKeys/LocalAccountExit.h"
#include "TestSupport.h"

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
    void removeNotifications() noexcept override { log_.calls.push_back("notifications"); }
    void cancelBackgroundCheck() noexcept override { log_.calls.push_back("backgroundCheck"); }
    void forgetShownUIDs() override { log_.note("shownUIDs"); }
    void resetNotificationSetting() override { log_.note("notificationSetting"); }

private:
    ExitLog& log_;
};

class MemoryPendingExits final : public PendingExitStore {
public:
    std::vector<PendingExit> pending() override {
        if (failList) throw std::runtime_error("list failed");
        return records;
    }
    void write(const PendingExit& exit) override {
        if (failWrite) throw std::runtime_error("write failed");
        std::erase_if(records, [&](const PendingExit& r) { return r.account == exit.account; });
        records.push_back(exit);
    }
    void clear(std::string_view account) override {
        if (failClear) throw std::runtime_error("clear failed");
        std::erase_if(records, [&](const PendingExit& r) { return r.account == account; });
    }

    std::vector<PendingExit> records;
    bool failList = false;
    bool failWrite = false;
    bool failClear = false;
};

}  // namespace qel::test
