/*
 * Stands in for the delete, edit and react calls of a conversation, with fields a test sets
 * beforehand and lists it reads afterwards. Delete consent and contact state come from a shared
 * box, the same one that deleteBox() hands out, so both routes see one state. Delete and edit
 * checks can be parked: a check records itself, stores its continuation and goes on when the
 * matching release call resumes it. The refusal is read after that wait, so a test may change it
 * while a check is held.
 */
#pragma once

// The message actions of a conversation: each history pass's reads answer
// what the test set, checks answer the refusal set for them, and every call
// is recorded.

#include "../Actions/FakeDeleteClient.h"
#include "QELActor/Actor.h"
#include "QELChatUI/Conversation/ConversationActions.h"

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qel::test {

class FakeConversationActions final : public ConversationActions {
public:
    explicit FakeConversationActions(std::shared_ptr<FakeDeleteBox> box) : box_(std::move(box)) {}

    std::array<std::uint8_t, 16> sessionID{};
    ClassicDeletionCount count;
    // Both failure flags throw before the box is touched, so a failed consent never reaches it.
    bool failConsent = false;
    bool failContact = false;
    // deleteRefusal answers, for "here" and "everyone".
    std::optional<std::string> hereRefusal;
    std::optional<std::string> everyoneRefusal;
    std::optional<std::string> editRefusalText;
    std::exception_ptr editFailure;
    std::exception_ptr reactFailure;
    struct Edit {
        Bytes id;
        std::string text;
    };
    std::vector<Edit> edits;
    std::vector<std::pair<Bytes, std::optional<std::uint32_t>>> reactions;
    std::vector<bool> deleteChecks;  // the `everyone` of each check
    int editChecks = 0;

    std::array<std::uint8_t, 16> session() override { return sessionID; }
    asio::awaitable<ClassicDeletionCount> deletionCount(std::string) override { co_return count; }
    asio::awaitable<ClassicDeleteConsent> deleteConsent(std::string peer) override {
        if (failConsent) throw std::runtime_error("consent");
        auto op = box_->deleteConsent(std::move(peer));
        co_return co_await std::move(op);
    }
    asio::awaitable<std::optional<std::string>> deleteConsentRefusal(std::string) override {
        co_return box_->consentRefusal;
    }
    asio::awaitable<ClassicContactState> contactState(std::string) override {
        if (failContact) throw std::runtime_error("contact");
        co_return box_->contact;
    }
    asio::awaitable<std::optional<std::string>> deleteRefusal(StoredMessage, std::string, bool everyone) override {
        deleteChecks.push_back(everyone);
        // A check for "here" answers at once even while the flag is set. The bool sent through the
        // continuation is just a wake-up, and its value is dropped.
        if (everyone && holdEveryone) {
            auto install = [this](Continuation<bool> c) { heldChecks_.push_back(std::move(c)); };
            co_await suspend<bool>(std::move(install));
        }
        co_return everyone ? everyoneRefusal : hereRefusal;
    }
    // While set, the "everyone" checks wait for releaseChecks().
    bool holdEveryone = false;
    // Clears the flag first so that later checks pass straight through, then swaps the list out so
    // that a check parked during the loop can't disturb the iteration. The result counts the
    // resumes that returned true.
    int releaseChecks() {
        holdEveryone = false;
        std::vector<Continuation<bool>> now;
        now.swap(heldChecks_);
        int released = 0;
        for (auto& c : now) released += c.resume(true) ? 1 : 0;
        return released;
    }
    // A record's own edit refusal, before editRefusalText.
    std::map<Bytes, std::string> editRefusalFor;
    // While set, edit checks wait for releaseEditChecks().
    bool holdEditChecks = false;
    int releaseEditChecks() {
        holdEditChecks = false;
        std::vector<Continuation<bool>> now;
        now.swap(heldEditChecks_);
        int released = 0;
        for (auto& c : now) released += c.resume(true) ? 1 : 0;
        return released;
    }
    asio::awaitable<std::optional<std::string>> editRefusal(StoredMessage record, std::string) override {
        ++editChecks;
        if (holdEditChecks) {
            auto install = [this](Continuation<bool> c) { heldEditChecks_.push_back(std::move(c)); };
            co_await suspend<bool>(std::move(install));
        }
        // Looked up after the wait, so an entry added while the check is held still counts.
        const auto own = editRefusalFor.find(record.id);
        if (own != editRefusalFor.end()) co_return own->second;
        co_return editRefusalText;
    }
    asio::awaitable<void> edit(Bytes id, std::string, std::string text) override {
        // Recorded before the failure is thrown, so a failed edit still shows up in the list. The
        // exception stays set and is thrown by later edits too until the test clears it.
        edits.push_back({std::move(id), std::move(text)});
        if (editFailure) std::rethrow_exception(editFailure);
        co_return;
    }
    asio::awaitable<void> react(Bytes id, std::string, std::optional<std::uint32_t> toggle) override {
        reactions.emplace_back(std::move(id), toggle);
        if (reactFailure) std::rethrow_exception(reactFailure);
        co_return;
    }
    std::shared_ptr<ClassicDeleteBox> deleteBox() override { return box_; }

private:
    std::shared_ptr<FakeDeleteBox> box_;
    std::vector<Continuation<bool>> heldChecks_;
    std::vector<Continuation<bool>> heldEditChecks_;
};

}  // namespace qel::test
