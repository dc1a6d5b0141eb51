/*
 * Holds a chat, its draft and contact keys in plain fields that a test fills, and runs the mailbox
 * calls against them. Page reads and quoted lookups wait only while their hold flag is set,
 * whereas a send and a draft flush wait every time. A draft goes through two stages: staging puts
 * it in a pending slot at once, and a finished flush copies that slot to the stored draft that
 * snapshots return. Unnamed arguments are ignored, so one instance serves a single chat.
 */
#pragma once

// A mailbox and a clock for the conversation desks: the chat's records are
// paged as the store pages them, every call is counted, and the calls a
// test must hold open (send, draft flush, sleeps) wait until it lets them go.

#include "QELActor/Actor.h"
#include "QELChatStore/ChatStoreError.h"
#include "QELChatUI/Conversation/ConversationMailbox.h"
#include "FakeClientClock.h"
#include "QELChatUI/Model/ClassicClientClock.h"
#include "QELClassicMessaging/ClassicMailboxError.h"

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qel::test {


class FakeConversationMailbox final : public ConversationMailbox {
public:
    static constexpr std::size_t pageSize = 50;

    // The chat, oldest first.
    std::vector<StoredMessage> records;
    int failHistory = 0;  // the next reads that fail
    std::vector<std::optional<MessageCursor>> historyReads;
    int markReads = 0;
    bool failMarkRead = false;
    std::optional<std::string> problem;

    asio::awaitable<std::vector<StoredChatPreview>> chats() override { co_return std::vector<StoredChatPreview>{}; }
    asio::awaitable<void> setPinned(bool, std::string) override { co_return; }

    // While set, page reads wait for releaseHistory().
    bool holdHistory = false;
    // The flag is dropped before any read is resumed, so reads started from then on do not wait.
    // Swapping into a local list keeps the loop valid if a resumed reader parks a new read.
    int releaseHistory() {
        holdHistory = false;
        std::vector<Continuation<bool>> now;
        now.swap(heldReads_);
        int released = 0;
        for (auto& c : now) released += c.resume(true) ? 1 : 0;
        return released;
    }

    asio::awaitable<StoredChatPage> history(std::string, std::optional<MessageCursor> before) override {
        historyReads.push_back(before);
        if (holdHistory) {
            auto install = [this](Continuation<bool> c) { heldReads_.push_back(std::move(c)); };
            co_await suspend<bool>(std::move(install));
        }
        // Checked after the wait, so a test can hold a read, set this count and then release the
        // read into a failure.
        if (failHistory > 0) {
            --failHistory;
            throw std::runtime_error("read");
        }
        std::vector<StoredMessage> older;
        for (const auto& r : records) {
            // Strictly older than the cursor, so the record the cursor came from is not returned
            // twice.
            if (!before || r.cursor < *before) older.push_back(r);
        }
        StoredChatPage page;
        // Takes the newest pageSize records of those found. With 120 records the first read
        // returns 70 to 119 and the cursor of 70; the next finds 70 older ones and returns 20 to
        // 69; the last returns 0 to 19. With 50 or fewer, from is 0 and no cursor is set, which
        // marks the end of the history.
        const std::size_t from = older.size() > pageSize ? older.size() - pageSize : 0;
        page.records.assign(older.begin() + static_cast<std::ptrdiff_t>(from), older.end());
        if (from > 0) page.before = page.records.front().cursor;
        co_return page;
    }
    asio::awaitable<void> markRead(std::string) override {
        if (failMarkRead) throw std::runtime_error("mark");
        ++markReads;
        co_return;
    }
    asio::awaitable<std::optional<std::string>> queueProblem(std::optional<std::string>) override { co_return problem; }
    std::optional<std::string> notice;
    asio::awaitable<std::optional<std::string>> retainedNotice() override { co_return notice; }
    int dismissals = 0;
    asio::awaitable<void> dismissRetainedNotice() override {
        ++dismissals;
        notice.reset();
        co_return;
    }

    // Answered records: looked up in `records` as the mailbox does (not a
    // note, text or file content), unless the next lookups fail.
    int failQuoted = 0;
    std::vector<Bytes> quotedReads;
    // While set, lookups wait for releaseQuoted().
    bool holdQuoted = false;
    int releaseQuoted() {
        holdQuoted = false;
        std::vector<Continuation<bool>> now;
        now.swap(heldQuoted_);
        int released = 0;
        for (auto& c : now) released += c.resume(true) ? 1 : 0;
        return released;
    }
    asio::awaitable<std::optional<StoredMessage>> quoted(std::string, Bytes id) override {
        quotedReads.push_back(id);
        if (holdQuoted) {
            auto install = [this](Continuation<bool> c) { heldQuoted_.push_back(std::move(c)); };
            co_await suspend<bool>(std::move(install));
        }
        if (failQuoted > 0) {
            --failQuoted;
            throw std::runtime_error("quoted");
        }
        for (const auto& r : records) {
            // The first record with this id decides: if it is a note, has no content or is of
            // another kind, the search ends with nothing.
            if (r.id != id) continue;
            if (r.direction == RecordDirection::note || !r.content) co_return std::nullopt;
            if (r.content->kind != "text" && r.content->kind != "file") co_return std::nullopt;
            co_return r;
        }
        co_return std::nullopt;
    }

    // Sending waits for release() or refuse().
    struct Sent {
        std::string text;
        std::optional<UUID> draftRevision;
        std::optional<Bytes> replyTo;
    };
    std::vector<Sent> sent;
    asio::awaitable<Bytes> send(std::string text, std::string, std::optional<UUID> draftRevision,
                                std::optional<Bytes> replyTo) override {
        sent.push_back({text, draftRevision, replyTo});
        // There is one slot, so a test must finish a send before the next one starts; a second
        // send would replace the waiting continuation.
        auto install = [this](Continuation<Bytes> c) { sending_ = std::move(c); };
        co_return co_await suspend<Bytes>(std::move(install));
    }
    // The draft is cleared before the sender is resumed, so code that runs after the send finds it
    // gone. If revision 1 was sent and revision 2 has been flushed since, the two differ and the
    // newer draft stays.
    bool release(Bytes id) {
        // The store clears the draft of exactly the sent revision.
        if (stored && stored->revision && !sent.empty() && sent.back().draftRevision == stored->revision)
            stored.reset();
        return sending_.resume(std::move(id));
    }
    bool refuse(ClassicMailboxError::Code code) { return sending_.fail(ClassicMailboxError(code)); }

    // Drafts: staged at once, written by a flush that waits for writeDrafts().
    std::optional<ChatStoreError::Code> stageRefusal;
    std::vector<std::string> staged;
    std::optional<StoredChatDraft> stored;
    bool failSnapshot = false;
    int snapshots = 0;
    UUID stageDraft(const std::string& text, const std::string&) override {
        if (stageRefusal) throw ChatStoreError(*stageRefusal);
        std::size_t scalars = 0;
        // Counts code points by skipping UTF-8 continuation bytes (10xxxxxx): "да" is 4 bytes but
        // 2 scalars. 8000 scalars pass and 8001 are refused, before anything is staged.
        for (char c : text) scalars += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
        if (scalars > 8000) throw ChatStoreError(ChatStoreError::Code::tooLarge);
        staged.push_back(text);
        UUID revision;
        // The first byte is the staging number, 1 for the first draft, so revisions differ for 256
        // stagings before the byte repeats.
        revision.bytes[0] = static_cast<std::uint8_t>(staged.size());
        pendingDraft_ = StoredChatDraft{text, revision};
        return revision;
    }
    asio::awaitable<void> flushDraftEdits(std::string) override {
        auto install = [this](Continuation<bool> c) { flushes_.push_back(std::move(c)); };
        co_await suspend<bool>(std::move(install));
        // Read after the wait: if "a" is staged, the flush starts and "ab" is staged before
        // writeDrafts(), then "ab" is what gets stored.
        if (pendingDraft_) stored = pendingDraft_;
    }
    int writeDrafts() {
        std::vector<Continuation<bool>> now;
        now.swap(flushes_);
        int written = 0;
        for (auto& c : now) written += c.resume(true) ? 1 : 0;
        return written;
    }
    asio::awaitable<std::optional<StoredChatDraft>> draftSnapshot(std::string) override {
        ++snapshots;
        if (failSnapshot) throw std::runtime_error("draft");
        co_return stored;
    }

    // Contact keys: the fingerprint of each login's current keys.
    std::map<std::string, std::string> fingerprints;
    std::vector<std::string> lookups;
    std::vector<std::pair<std::string, std::string>> confirmed;
    asio::awaitable<std::string> lookup(std::string login) override {
        lookups.push_back(login);
        auto found = fingerprints.find(login);
        if (found == fingerprints.end()) throw ClassicMailboxError(ClassicMailboxError::Code::unknownContact);
        co_return found->second;
    }
    asio::awaitable<void> confirm(std::string login, std::string fingerprint) override {
        auto found = fingerprints.find(login);
        // A missing login and a differing fingerprint get the same refusal, so a test can imitate
        // a key change by editing the map between lookup and confirm.
        if (found == fingerprints.end() || found->second != fingerprint)
            throw ClassicMailboxError(ClassicMailboxError::Code::keyChanged);
        confirmed.emplace_back(login, fingerprint);
        co_return;
    }

private:
    std::vector<Continuation<bool>> heldReads_;
    std::vector<Continuation<bool>> heldQuoted_;
    Continuation<Bytes> sending_;
    std::vector<Continuation<bool>> flushes_;
    std::optional<StoredChatDraft> pendingDraft_;
};

}  // namespace qel::test
