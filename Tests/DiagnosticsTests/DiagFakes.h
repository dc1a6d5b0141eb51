#pragma once

#include "DiagnosticJournal.h"
#include "DiagnosticRefresh.h"
#include "MemoryKeychain.h"

#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace qel::testing {

class FakeDiagBundle : public DiagBundle {
public:
    std::optional<std::string> id = "org.qel.ios";
    std::map<std::string, nlohmann::json, std::less<>> values = {{"CFBundleShortVersionString", "0.1.1.0"},
                                                                 {"CFBundleVersion", "7"}};
    std::optional<std::string> identifier() const override { return id; }
    // A missing key gives a null JSON value rather than an exception. The map's std::less<> lets
    // it be searched by string_view without building a string.
    nlohmann::json value(std::string_view key) const override {
        const auto found = values.find(key);
        return found == values.end() ? nlohmann::json() : found->second;
    }
};

class FakeDiagSystem : public DiagSystem {
public:
    // Wall clock and uptime are separate fields: moving one leaves the other where it was.
    double at = 1'798'372'800;  // 2026-12-27T12:00:00Z
    double up = 5000;
    double now() override { return at; }
    double uptime() override { return up; }
    std::string machine() override { return "x86_64"; }
    std::string systemVersion() override { return "Debian 12"; }
};

// Sets the process's time zone for one test.
class ZoneScope {
public:
    // The old value is copied into a string before setenv, which may invalidate the pointer from
    // getenv. tzset makes the C library take up the change. TZ belongs to the whole process, so
    // nested scopes must end in reverse order.
    explicit ZoneScope(const char* zone) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ZoneScope() {
        // A variable that was unset before is removed again, not left as an empty string.
        if (old_) ::setenv("TZ", old_->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> old_;
};

class FakeTask : public DiagBackgroundTask {
public:
    void setExpirationHandler(std::function<void()> handler) override {
        const std::lock_guard hold(lock);
        expiration = std::move(handler);
    }
    void setTaskCompleted(bool success) override {
        const std::lock_guard hold(lock);
        completions.push_back(success);
    }
    // The scheduler's expiry: runs the handler set at that moment.
    void expire() {
        std::function<void()> handler;
        {
            // The handler is copied under the lock but runs after its release. It may call
            // setTaskCompleted, which takes the same non-recursive mutex and would deadlock
            // otherwise.
            const std::lock_guard hold(lock);
            handler = expiration;
        }
        if (handler) handler();
    }
    std::vector<bool> done() {
        const std::lock_guard hold(lock);
        return completions;
    }

    std::mutex lock;
    std::function<void()> expiration;
    std::vector<bool> completions;
};

class FakeScheduler : public DiagScheduler {
public:
    // The identifier and handler are recorded even when accept is false and the registration is
    // refused.
    bool registerTask(const std::string& identifier, Handler launch) override {
        registered.push_back(identifier);
        handler = std::move(launch);
        return accept;
    }
    std::optional<Refusal> submit(const std::string& identifier, double earliest) override {
        submitted.push_back({identifier, earliest});
        // Keeps the keychain's call count at the moment of submission, so a test can tell calls
        // made before it from later ones; -1 means no keychain was set.
        keychainCallsAtSubmit = keychain ? keychain->calls : -1;
        return refusal;
    }
    void cancelAll() override { ++cancels; }
    // Starts one launch of the task as the system would.
    std::shared_ptr<FakeTask> launch() {
        auto task = std::make_shared<FakeTask>();
        // The handler runs inside this call, so registerTask must have stored one first.
        handler(task);
        return task;
    }

    bool accept = true;
    std::optional<Refusal> refusal;
    Handler handler;
    std::vector<std::string> registered;
    std::vector<std::pair<std::string, double>> submitted;
    std::shared_ptr<test::MemoryKeychain> keychain;
    int keychainCallsAtSubmit = -1;
    int cancels = 0;
};

class FakeState : public DiagStateSource {
public:
    DiagSystemState state{true, 1e9, DiagSystemState::Refresh::available, false};
    std::function<void()> duringRead;
    DiagSystemState read() override {
        // The hook runs before state is copied, so a change it makes to state shows up in this
        // same read.
        if (duringRead) duringRead();
        return state;
    }
};

class NoPasscode : public OwnerAuthenticationPolicy {
public:
    std::pair<bool, std::optional<PlatformError>> canEvaluateDeviceOwnerAuthentication() const override {
        return {false, PlatformError{"LAErrorDomain", -5}};
    }
};

}  // namespace qel::testing
