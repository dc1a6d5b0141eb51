#pragma once

// A mailbox over a real store and a scripted channel whose record writes go
// through a substitute, so a test can make every compare-and-set write find
// the record changed.

#include "../MailboxFixture.h"

#include <memory>

namespace qel::test {

// Record writes that pass to the store, or never write when told so.
class ScriptedWrites final : public ClassicRecordWrites {
public:
    bool neverWrite = false;
    int reactionWrites = 0;
    int revisions = 0;

    asio::awaitable<bool> setReactions(ChatStore& store, ChatID chat, Bytes id, RecordDirection direction,
                                       MessageContent expected, std::vector<RecordReaction> reactions) override {
        ++reactionWrites;
        if (neverWrite) co_return false;
        auto op = store.setReactions(chat, std::move(id), direction, std::move(expected), std::move(reactions));
        co_return co_await std::move(op);
    }
    asio::awaitable<bool> reviseText(ChatStore& store, ChatID chat, Bytes id, RecordDirection direction,
                                     MessageContent expected, std::string text, std::int64_t edited,
                                     std::int64_t editedMS, std::optional<std::string> pin,
                                     std::shared_ptr<ChatStoreWriteGuard> guard) override {
        ++revisions;
        if (neverWrite) co_return false;
        auto op = store.reviseText(chat, std::move(id), direction, std::move(expected), std::move(text), edited,
                                   editedMS, std::move(pin), std::move(guard));
        co_return co_await std::move(op);
    }
};

class ActionMailboxTest : public MailboxTest {
protected:
    void SetUp() override {
        MailboxTest::SetUp();
        writes = std::make_shared<ScriptedWrites>();
        rebuild();
    }
    // A new mailbox over the same account, store and channel.
    void rebuild() {
        ClassicSession session(account->id, alice.login, alice.bundle.fingerprint, channel, store, 65536, 1 << 20,
                               ClassicCloudAccess::disabled, false);
        ClassicMailboxSettings settings;
        settings.clock = clock;
        settings.developer = TrustRules::Developer{"qel_developer", {}};
        settings.records = writes;
        mailbox = ClassicMailbox::create(io.get_executor(), account, session, settings);
    }

    std::shared_ptr<ScriptedWrites> writes;
};

}  // namespace qel::test
