/*
 * Stands in for the mailbox and the client behind the delete switch, with no network, store or
 * real waiting. A mailbox call runs through one shared step that logs it, waits if it is held and
 * throws if an error is set; only then does the method change or return the fake's data. The
 * client keeps its own logs and its own holds for switching off and sleeping. Tests set the public
 * fields first, start an action, and let held calls go when they have seen enough.
 */
#pragma once

// A mailbox and a client model for the delete controls: every call is
// logged by name, each can be made to fail with a chosen error, and calls a
// test must hold open wait until it lets them go.

#include "QELActor/Actor.h"
#include "QELChatUI/Actions/ClassicDeleteClient.h"
#include "QELClassicMessaging/Actions/Delete/ClassicDeleteCopy.h"

#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qel::test {

// Calls that can be held open until released.
class Holds {
public:
    // Looked at when a call arrives. Adding a name does not stop a call that has already passed,
    // and erasing one here does not wake those that wait; release does both.
    std::set<std::string> held;
    // The name is taken by value because the coroutine may outlive the caller's string while it is
    // suspended.
    asio::awaitable<void> pass(std::string name) {
        if (held.count(name) == 0) co_return;
        auto install = [this, name](Continuation<bool> c) { waiting_[name].push_back(std::move(c)); };
        co_await suspend<bool>(std::move(install));
    }
    // Opens the gate before waking anyone, so a repeated call passes straight through. The waiting
    // list is swapped out first, which keeps the loop on a list that a resumed call cannot add to.
    // Returns how many calls were really resumed, 0 if none waited.
    int release(const std::string& name) {
        held.erase(name);
        std::vector<Continuation<bool>> now;
        now.swap(waiting_[name]);
        int released = 0;
        for (auto& c : now) released += c.resume(true) ? 1 : 0;
        return released;
    }

    // Lets only the oldest waiting call of that name go on.
    bool releaseFirst(const std::string& name) {
        auto& waiting = waiting_[name];
        if (waiting.empty()) return false;
        // Taken out of the list before it is resumed. The name stays held, so later calls of that
        // name still queue behind the rest.
        Continuation<bool> first = std::move(waiting.front());
        waiting.erase(waiting.begin());
        return first.resume(true);
    }

private:
    std::map<std::string, std::vector<Continuation<bool>>> waiting_;
};

// The answers are read after the step has passed. A value that a test changes while the call is
// held is therefore the one returned.
class FakeDeleteBox final : public ClassicDeleteBox {
public:
    ClassicContactState contact;
    ClassicDeleteConsent consent;
    std::optional<std::string> consentRefusal;
    // The error the named call throws, while set.
    std::map<std::string, std::exception_ptr> fail;
    // Attempts, logged on entry: held and failing calls are in here too, while deletions below
    // gets just those that went through.
    std::vector<std::string> calls;
    struct Deletion {
        Bytes id;
        std::string peer;
        bool everyone = false;
    };
    std::vector<Deletion> deletions;
    Holds holds;

    asio::awaitable<ClassicContactState> contactState(std::string) override {
        auto op = step("contactState");
        co_await std::move(op);
        co_return contact;
    }
    asio::awaitable<void> addContact(std::string) override {
        auto op = step("addContact");
        co_await std::move(op);
        // Reached only when the step did not throw, so a refused call leaves the contact state as
        // it was.
        contact.contact = true;
        contact.stranger = false;
    }
    asio::awaitable<ClassicDeleteConsent> deleteConsent(std::string) override {
        auto op = step("deleteConsent");
        co_await std::move(op);
        co_return consent;
    }
    asio::awaitable<std::optional<std::string>> deleteConsentRefusal(std::string) override {
        auto op = step("deleteConsentRefusal");
        co_await std::move(op);
        co_return consentRefusal;
    }
    asio::awaitable<bool> setDeleteConsentOn(std::string) override {
        auto op = step("setDeleteConsentOn");
        co_await std::move(op);
        consent.mine = true;
        co_return true;
    }
    asio::awaitable<void> deleteMessage(Bytes id, std::string peer, bool everyone) override {
        auto op = step("deleteMessage");
        co_await std::move(op);
        deletions.push_back({std::move(id), std::move(peer), everyone});
    }

    int count(const std::string& name) const {
        int n = 0;
        for (const auto& c : calls) n += c == name ? 1 : 0;
        return n;
    }

private:
    // The order is log, hold, fail. The error is looked up after the hold, so a test can still set
    // or clear it while the call waits.
    asio::awaitable<void> step(std::string name) {
        calls.push_back(name);
        auto op = holds.pass(name);
        co_await std::move(op);
        auto it = fail.find(name);
        // A null entry counts as no error, since rethrowing a null exception pointer is undefined.
        if (it != fail.end() && it->second) std::rethrow_exception(it->second);
    }
};

class FakeDeleteClient final : public ClassicDeleteClient {
public:
    std::shared_ptr<FakeDeleteBox> box = std::make_shared<FakeDeleteBox>();
    bool hasMailbox = true;
    std::string own = "alice";
    bool isOnline = true;
    bool isBusy = false;
    // switchDeleteConsentOff: its answer, or the error it throws.
    bool told = true;
    std::exception_ptr offFailure;
    std::vector<std::string> offs;
    std::vector<std::pair<std::string, std::string>> forgotten;
    std::vector<std::pair<std::set<Bytes>, std::string>> clipboardDeletions;
    std::vector<std::uint64_t> sleeps;
    // Separate from the mailbox's holds: "off" and "sleep" have to be held here, the mailbox's
    // call names on box->holds.
    Holds holds;

    std::shared_ptr<ClassicDeleteBox> mailbox() override { return hasMailbox ? box : nullptr; }
    std::string login() override { return own; }
    bool online() override { return isOnline; }
    bool busy() override { return isBusy; }
    asio::awaitable<bool> switchDeleteConsentOff(std::string peer) override {
        // Logged before the hold, so the list tells which switch-offs have started, not which have
        // ended.
        offs.push_back(peer);
        auto op = holds.pass("off");
        co_await std::move(op);
        if (offFailure) std::rethrow_exception(offFailure);
        co_return told;
    }
    void forgetDeleteOff(const std::string& peer, const std::string& owner) override {
        forgotten.emplace_back(peer, owner);
    }
    void recordsDeleted(const std::set<Bytes>& ids, std::string_view peer) override {
        clipboardDeletions.emplace_back(ids, std::string(peer));
    }
    asio::awaitable<void> sleep(std::uint64_t nanoseconds) override {
        // Records the asked time and returns at once unless "sleep" is held, so a pause costs the
        // test no real time.
        sleeps.push_back(nanoseconds);
        auto op = holds.pass("sleep");
        co_await std::move(op);
    }
};

}  // namespace qel::test
