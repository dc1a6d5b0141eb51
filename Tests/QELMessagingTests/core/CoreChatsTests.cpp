/*
 * Exercises the chat side of a MessagingCore on the scripted harness: building the list, enqueuing
 * text, key decisions, events tied to a chat lifetime, and page reads that overtake one another.
 * The fixture tests write to the same ChatStore that the core uses, call the core through h.run
 * and then inspect core->chatView(). The page test builds its own harness, because a page reader
 * has to be set before the core is built.
 */
#include "core/CoreFixtures.h"

#include "QELChatStore/ChatStoreError.h"
#include "QELLetters/DeveloperKeys.h"

#include <gtest/gtest.h>

#include <limits>

namespace qel {
namespace {

using test::CoreHarness;
using Strings = std::vector<std::string>;

// Returns the code of a thrown ChatsError, or nullopt when nothing is thrown. Exceptions of other
// types pass through to the test.
template <class F>
std::optional<ChatsError::Code> chatsErrorOf(F&& f) {
    try {
        f();
    } catch (const ChatsError& error) {
        return error.code();
    }
    return std::nullopt;
}

// An unlocked core without network, its store reachable for the fixture.
class CoreChatsTest : public ::testing::Test {
protected:
    void SetUp() override {
        h.bringOnline();
        // The recording work keeps the context of each run, and that is where the fixture gets the
        // core's store. Without exactly one run, the index below would not name the intended one.
        ASSERT_EQ(h.work->runs.size(), 1u);
        store = h.work->runs[0].store;
        core = h.core;
    }
    // Reads the published view and not the store, so direct store writes show up only once the
    // core has refreshed.
    std::vector<std::string> rowLogins() {
        std::vector<std::string> out;
        for (const ChatsRow& row : core->chatView()->rows) out.push_back(row.login);
        return out;
    }

    CoreHarness h;
    std::shared_ptr<ChatStore> store;
    std::shared_ptr<MessagingCore> core;
};

TEST_F(CoreChatsTest, RowsAreOrderedByTimeThenLoginAndPreviewsFollowTheKind) {
    // Written out of order on purpose: carl's 9 comes first, bob and dave tie at 5 and fall back
    // to the login, and abe has no message and goes last.
    h.run(store->appendOutgoing("bob", "five", 5));
    h.run(store->ensureChat("abe"));
    h.run(store->appendOutgoing("carl", "nine", 9));
    h.run(store->appendOutgoing("dave", "also five", 5));
    // The writes above bypassed the core, so the view has to be refreshed before it can show them.
    h.run(core->refreshChats());
    EXPECT_EQ(rowLogins(), (Strings{"carl", "bob", "dave", "abe"}));
    const auto& rows = core->chatView()->rows;
    EXPECT_EQ(rows[0].preview, std::optional(ChatPreview::ofText("nine")));
    EXPECT_EQ(rows[0].at, std::optional<std::int64_t>(9));
    // The harness's work sends nothing, so the outgoing message is still queued.
    EXPECT_TRUE(rows[0].hasQueued);
    EXPECT_FALSE(rows[3].preview);
    EXPECT_FALSE(rows[3].at);
    EXPECT_TRUE(core->chatView()->loaded);
}

// Subscribing to the chat list while a chat life exists loads the list
// first: the subscriber's first snapshot already holds it.
TEST_F(CoreChatsTest, ASubscriberStartsFromTheLoadedList) {
    h.run(store->appendOutgoing("bob", "hi", 5));
    ASSERT_FALSE(core->chatView()->loaded);
    const std::optional<std::shared_ptr<ChatsUpdates>> updates = h.run(core->chatsUpdates());
    // The outer optional tells whether the call ended during the drain; the inner value is what it
    // returned. The snapshot below has the same two layers, with an empty inner one meaning that
    // the stream ended.
    ASSERT_TRUE(updates && *updates);
    const std::optional<std::optional<ChatsSnapshot>> first = h.run((*updates)->next());
    ASSERT_TRUE(first && *first);
    ASSERT_EQ((*first)->chats.size(), 1u);
    EXPECT_EQ((*first)->chats[0].login, "bob");
    EXPECT_TRUE(core->chatView()->loaded);
}

TEST_F(CoreChatsTest, EnqueueTextChecksTheLoginThenTheStoreThenTheText) {
    EXPECT_EQ(chatsErrorOf([&] { h.run(core->enqueueText("@bob", "hi")); }), ChatsError::Code::unknownLogin);
    // Blank text is refused with the store's own error type, not with a ChatsError.
    EXPECT_THROW(h.run(core->enqueueText("bob", "   ")), ChatStoreError);
    // The login is normalised before use: "  Bob " loses its spaces and its capital, and both the
    // row and the queued message name "bob".
    const auto id = h.run(core->enqueueText("  Bob ", "hi"));
    ASSERT_TRUE(id);
    EXPECT_EQ(id->size(), 16u);
    EXPECT_EQ(rowLogins(), (Strings{"bob"}));
    EXPECT_EQ(h.run(store->queuedPeer(*id)).value(), std::optional<std::string>("bob"));
    h.run(core->lock());
    EXPECT_EQ(chatsErrorOf([&] { h.run(core->enqueueText("bob", "hi")); }), ChatsError::Code::locked);
    // A malformed login reports unknownLogin even while locked, which shows that the login is
    // checked before the store.
    EXPECT_EQ(chatsErrorOf([&] { h.run(core->enqueueText("@bob", "hi")); }), ChatsError::Code::unknownLogin);
    EXPECT_TRUE(core->chatView()->rows.empty());
}

TEST_F(CoreChatsTest, KeyDecisionsCheckTheFingerprint) {
    // One fault each: capitals, 63 characters instead of 64, and a letter that is not a hex digit.
    for (const std::string& bad : {std::string(64, 'A'), std::string(63, 'a'), std::string(64, 'g')}) {
        EXPECT_EQ(chatsErrorOf([&] { h.run(core->decideKey("bob", bad, true)); }), ChatsError::Code::invalidFingerprint);
    }
    // No handler: the command is unavailable.
    EXPECT_EQ(chatsErrorOf([&] { h.run(core->decideKey("bob", std::string(64, 'a'), true)); }),
              ChatsError::Code::unavailable);
}

TEST_F(CoreChatsTest, EventsUnderTheCurrentLifeChangeThePresentation) {
    // The first value() requires the call to have ended, the second requires a chat life to exist.
    const ChatEventToken token = h.run(core->currentChatLifetime()).value().value();
    auto& view = *core->chatView();
    // Starts one below the maximum: the first event reaches it, and the second must leave the
    // count there instead of overflowing.
    view.skipped = std::numeric_limits<std::int64_t>::max() - 1;
    h.run(core->chatEvent(CoreEvent{CoreEvent::Skipped{"letter"}}, token));
    h.run(core->chatEvent(CoreEvent{CoreEvent::Skipped{"letter"}}, token));
    EXPECT_EQ(view.skipped, std::numeric_limits<std::int64_t>::max());

    h.run(core->chatEvent(CoreEvent{CoreEvent::Rejected{"mallory", LetterRejection::authentication}}, token));
    EXPECT_EQ(view.eventNotice, std::optional<std::string>("Письмо от @mallory не прошло проверку"));
    EXPECT_EQ(view.snapshot().notice, view.eventNotice);

    h.run(core->chatEvent(CoreEvent{CoreEvent::Alert{"guessing", 7}}, token));
    EXPECT_EQ(view.guessingAttempts, std::optional<std::int64_t>(7));
    EXPECT_EQ(view.eventNotice, std::optional<std::string>("Кто-то подбирал пароль к вашей учётной записи. Попыток: 7"));

    // The notice names the login from DeveloperKeys, so the event's "whoever" must not appear in
    // it.
    h.run(core->chatEvent(CoreEvent{CoreEvent::DeveloperMismatch{"whoever"}}, token));
    EXPECT_EQ(view.eventNotice,
              std::optional<std::string>("Ключи @" + std::string(DeveloperKeys::login) + " не совпадают с ключами выпуска"));

    h.run(core->chatEvent(CoreEvent{CoreEvent::KeyChanged{"bob", std::string(64, 'b')}}, token));
    EXPECT_EQ(view.keyChanges.at("bob"), std::string(64, 'b'));

    // After a lock and an unlock the old token changes nothing.
    h.run(core->lock());
    h.run(core->unlock());
    // Taken after the unlock, since locking and unlocking may publish by themselves; an equal
    // revision later shows that the stale event published nothing.
    const std::uint64_t revision = view.revision();
    h.run(core->chatEvent(CoreEvent{CoreEvent::KeyChanged{"carl", std::string(64, 'c')}}, token));
    EXPECT_EQ(view.keyChanges.count("carl"), 0u);
    EXPECT_EQ(view.revision(), revision);
}

TEST(CoreChatsPagesTest, AnOvertakenPageReadIsSupersededAndTheNewerOnePublishes) {
    CoreHarness h;
    std::vector<Continuation<bool>> held;
    // Parks each page read before it touches the store, so the test decides the order in which the
    // reads go on.
    h.pageReader = [&held](std::shared_ptr<ChatStore> store, ChatID chat,
                           std::optional<MessageCursor> before) -> asio::awaitable<StoredChatPage> {
        auto install = [&held](Continuation<bool> c) { held.push_back(c); };
        auto waiting = suspend<bool>(std::move(install));
        co_await std::move(waiting);
        auto reading = MessagingEnvironment::readStoredChatPage(store, chat, before);
        co_return co_await std::move(reading);
    };
    h.bringOnline();
    auto store = h.work->runs.at(0).store;
    h.run(store->appendOutgoing("bob", "one", 5));
    // The first read is expected to fail, so its exception is kept here for inspection instead of
    // being lost when start returns.
    auto firstFailure = std::make_shared<std::exception_ptr>();
    auto first = [&]() -> asio::awaitable<void> {
        auto reading = h.core->readChatPage("bob", std::nullopt);
        co_await std::move(reading);
    };
    auto firstDone = h.start(first(), firstFailure);
    auto second = std::make_shared<std::optional<ChatsPage>>();
    auto secondRead = [&]() -> asio::awaitable<void> {
        auto reading = h.core->readChatPage("bob", std::nullopt);
        *second = co_await std::move(reading);
    };
    // Asks for the same chat while the first read is still parked, which makes the first one
    // outdated.
    h.start(secondRead());
    ASSERT_EQ(held.size(), 2u);
    // The older read goes first and its store read can succeed, yet it must report superseded
    // because a newer request exists.
    held[0].resume(true);
    h.drain();
    ASSERT_TRUE(*firstDone);
    ASSERT_TRUE(*firstFailure);
    EXPECT_EQ(chatsErrorOf([&] { std::rethrow_exception(*firstFailure); }), ChatsError::Code::superseded);
    held[1].resume(true);
    h.drain();
    ASSERT_TRUE(*second);
    ASSERT_EQ((*second)->messages.size(), 1u);
    EXPECT_EQ((*second)->messages[0].content, ChatPreview::ofText("one"));
    // The page returned to the caller and the one published in the view are the same.
    EXPECT_EQ(h.core->chatView()->pages.at("bob"), **second);
}

}  // namespace
}  // namespace qel
