/*
 * Drives the ledger of owed switch-offs over an in-memory keychain and compares its answers with
 * the stored item, its memory and what it reports as kept. The fixture runs the ledger's
 * coroutines to their end on one io_context and turns results into short strings. Tests seed items
 * directly, make chosen keychain operations fail, and then look at the item's text and the log of
 * calls. Together they pin down when a peer is stored, when it is dropped, and what survives a
 * refused read, delete or add.
 */
#include "QELChannel/Frames.h"
#include "QELClassicAccount/Layout/ClassicLocal.h"
#include "QELClassicMessaging/Actions/Delete/ClassicDeleteCopy.h"
#include "QELClassicMessaging/Actions/Delete/ClassicDeleteOffLedger.h"
#include "QELClassicMessaging/ClassicMailboxError.h"
#include "SyncRun.h"

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qel {
namespace {

const std::string service = "org.qel.test.delete-off";

// Keychain values are a variant of string, bool and bytes. Bytes are the last case, so another
// alternative would throw from std::get here.
std::string textOf(const KeychainValue& value) {
    if (const std::string* s = std::get_if<std::string>(&value)) return *s;
    if (const bool* b = std::get_if<bool>(&value)) return *b ? "true" : "false";
    const Bytes& bytes = std::get<Bytes>(value);
    return std::string(bytes.begin(), bytes.end());
}

// A keychain of generic-password items keyed by service and account; each
// operation can be made to answer a chosen status instead.
class FakeKeychain final : public KeychainItems {
public:
    // While one of these is set, its operation answers that status and leaves the items alone. The
    // call is logged first, so refused calls are counted too.
    std::optional<std::int32_t> failAdd, failCopy, failDelete;
    std::map<std::pair<std::string, std::string>, KeychainQuery> items;
    std::vector<std::string> calls;

    // Only service and account identify an item; all other attributes are ignored. A query without
    // an account maps to the empty account, so here it finds that one item and not every owner's.
    // A query without a service throws from at().
    static std::pair<std::string, std::string> key(const KeychainQuery& q) {
        const auto account = q.find(Keychain::attrAccount);
        return {textOf(q.at(std::string(Keychain::attrService))),
                account == q.end() ? std::string() : textOf(account->second)};
    }

    std::int32_t add(const KeychainQuery& attributes) override {
        calls.push_back("add");
        if (failAdd) return *failAdd;
        // emplace does not overwrite, so adding to an occupied key answers duplicateItem and keeps
        // the old value. A ledger that wants to replace an item has to delete it first.
        if (!items.emplace(key(attributes), attributes).second) return Keychain::duplicateItem;
        return Keychain::success;
    }
    std::pair<std::int32_t, std::optional<Bytes>> copyData(const KeychainQuery& query) override {
        calls.push_back("copy");
        if (failCopy) return {*failCopy, std::nullopt};
        const auto it = items.find(key(query));
        if (it == items.end()) return {Keychain::itemNotFound, std::nullopt};
        const auto data = it->second.find(Keychain::valueData);
        // An item may exist without value data. That answers success with no bytes, which is
        // different from itemNotFound, and the load test relies on the difference.
        if (data == it->second.end()) return {Keychain::success, std::nullopt};
        return {Keychain::success, std::get<Bytes>(data->second)};
    }
    std::int32_t deleteMatching(const KeychainQuery& query) override {
        calls.push_back("delete");
        if (failDelete) return *failDelete;
        return items.erase(key(query)) == 0 ? Keychain::itemNotFound : Keychain::success;
    }

    // The item's value as text, or nothing without an item.
    std::optional<std::string> value(const std::string& owner) const {
        const auto it = items.find({service, owner});
        if (it == items.end()) return std::nullopt;
        return textOf(it->second.at(std::string(Keychain::valueData)));
    }
    // Writes straight into the map, overwriting what is there and logging no call, so seeding an
    // item does not disturb the counts of adds and deletes.
    void put(const std::string& owner, const std::string& text) {
        KeychainQuery item{{std::string(Keychain::attrService), service},
                           {std::string(Keychain::attrAccount), owner},
                           {std::string(Keychain::valueData), bytesOf(text)}};
        items[{service, owner}] = item;
    }
    std::size_t count(const std::string& call) const { return std::count(calls.begin(), calls.end(), call); }
};

class OwedLedger : public ::testing::Test {
protected:
    // Shared with the ledger declared below, which is built from this pointer; the order of the
    // two members matters. Tests change the fake through it while the ledger is in use.
    std::shared_ptr<FakeKeychain> keychain = std::make_shared<FakeKeychain>();
    ClassicDeleteOffLedger ledger{ClassicDeleteOffKeychain(service, keychain)};
    asio::io_context io;

    // The switch-off's answer, or the refusal's text prefixed with "refused: ".
    std::string switchOff(const std::string& peer, const std::string& owner, ClassicDeleteOffLedger::Attempt attempt,
                          bool changing) {
        // Only a ClassicDeleteRefusal becomes text. Any other exception leaves the helper and
        // fails the test, so an error the ledger should have handled cannot pass for an answer.
        try {
            const bool told = testing::runAll(
                io, ledger.switchOff(peer, owner, std::move(attempt), [changing] { return changing; }));
            return told ? "told" : "kept";
        } catch (const ClassicDeleteRefusal& refusal) {
            return "refused: " + refusal.message();
        }
    }
    bool apply(const std::string& owner, ClassicDeleteOffLedger::Action action) {
        return testing::runAll(io, ledger.apply(owner, std::move(action)));
    }
};

const std::string consentFailed = "refused: " + std::string(ClassicDeleteCopy::consentFailed);

ClassicDeleteOffLedger::Attempt answering(bool told) {
    // The captured value lives in the lambda object and not in the coroutine frame, so the Attempt
    // has to outlive the awaitable it returns.
    return [told]() -> asio::awaitable<bool> { co_return told; };
}

template <class Error>
ClassicDeleteOffLedger::Attempt failing(Error error) {
    return [error]() -> asio::awaitable<bool> {
        throw error;
        // Not reached, but it makes the lambda a coroutine. Without it the error would be thrown
        // when the attempt is called and not when it is awaited.
        co_return false;
    };
}

TEST_F(OwedLedger, ItemLayout) {
    const ClassicDeleteOffKeychain copy(service, keychain);
    const KeychainQuery identity = copy.identity("amy");
    const KeychainQuery expected{
        {std::string(Keychain::itemClass), std::string(Keychain::classGenericPassword)},
        {std::string(Keychain::attrService), service},
        {std::string(Keychain::attrAccount), std::string("amy")},
        {std::string(Keychain::attrSynchronizable), false},
        {std::string(Keychain::useDataProtectionKeychain), true},
    };
    EXPECT_EQ(identity, expected);
    // The names go in unsorted and come out in byte order, where upper case precedes lower case:
    // Bob, amy_2, carl.
    ASSERT_TRUE(copy.save({"carl", "Bob", "amy_2"}, "amy"));
    // The stored item is the identity plus two attributes, its accessibility and the data.
    // Comparing the whole map catches a further attribute as well as a missing one.
    KeychainQuery added = expected;
    added.emplace(std::string(Keychain::attrAccessible), std::string(Keychain::accessibleWhenUnlockedThisDeviceOnly));
    added.emplace(std::string(Keychain::valueData), bytesOf(R"(["Bob","amy_2","carl"])"));
    EXPECT_EQ(keychain->items.at({service, "amy"}), added);
    EXPECT_EQ(copy.load("amy"), (std::vector<std::string>{"Bob", "amy_2", "carl"}));
    EXPECT_EQ(ClassicDeleteOffKeychain::defaultService(), ClassicKeychain::prefix() + ".delete-off");
}

TEST_F(OwedLedger, LoadReadsEveryStatus) {
    const ClassicDeleteOffKeychain copy(service, keychain);
    EXPECT_EQ(copy.load("amy"), std::vector<std::string>{});
    // Placed by hand without value data, a state that the ledger's own save would not produce.
    keychain->items[{service, "amy"}] = KeychainQuery{{std::string(Keychain::attrService), service}};
    EXPECT_EQ(copy.load("amy"), std::vector<std::string>{});  // an item without data
    // A refused read gives no list at all, while a missing item gives an empty one. Save answers
    // false as well, and the count below shows it deleted nothing, so names that cannot be read
    // are not overwritten.
    for (const std::int32_t status : {Keychain::interactionNotAllowed, Keychain::notAvailable, Keychain::param}) {
        keychain->failCopy = status;
        EXPECT_EQ(copy.load("amy"), std::nullopt) << status;
        EXPECT_FALSE(copy.save({"bob"}, "amy")) << status;
    }
    EXPECT_EQ(keychain->count("delete"), 0u);
}

TEST_F(OwedLedger, SwitchOffWithoutMailboxKeepsItSorted) {
    // With no attempt to run, the name is stored and the answer is false, which the helper reports
    // as kept. The second name is merged into the same item in sorted order.
    EXPECT_EQ(switchOff("bob", "amy", nullptr, false), "kept");
    EXPECT_EQ(keychain->value("amy"), R"(["bob"])");
    EXPECT_EQ(switchOff("abe", "amy", nullptr, false), "kept");
    EXPECT_EQ(keychain->value("amy"), R"(["abe","bob"])");
    EXPECT_EQ(ledger.kept().at("amy"), (std::set<std::string>{"abe", "bob"}));
    // Another owner has an item of its own.
    EXPECT_EQ(switchOff("bob", "zed", nullptr, false), "kept");
    EXPECT_EQ(keychain->value("zed"), R"(["bob"])");
    EXPECT_EQ(keychain->value("amy"), R"(["abe","bob"])");
}

TEST_F(OwedLedger, SwitchOffWhileTheKeychainRefusesReads) {
    // The name can be neither merged nor stored, so the user's choice is refused. Memory still
    // holds bob while kept does not, because kept lists only what the keychain is known to hold.
    keychain->failCopy = Keychain::interactionNotAllowed;
    EXPECT_EQ(switchOff("bob", "amy", nullptr, false), consentFailed);
    EXPECT_EQ(keychain->count("add"), 0u);
    EXPECT_EQ(keychain->count("delete"), 0u);
    EXPECT_EQ(ledger.memory().at("amy"), std::set<std::string>{"bob"});
    EXPECT_EQ(ledger.kept().count("amy"), 0u);
}

TEST_F(OwedLedger, SwitchOffWithoutOwner) {
    EXPECT_EQ(switchOff("bob", "", nullptr, false), consentFailed);
    // A closed channel during a session change would normally be kept for later, but without an
    // owner there is no item to keep it in. Both calls are refused before the keychain or memory
    // is touched.
    EXPECT_EQ(switchOff("bob", "", failing(ChannelError(ChannelError::Code::closed)), true), consentFailed);
    EXPECT_TRUE(keychain->calls.empty());
    EXPECT_TRUE(ledger.memory().empty());
}

TEST_F(OwedLedger, AnAttemptsAnswerForgetsThePeer) {
    // Either answer from the attempt settles the matter, so bob leaves the item in both rounds.
    // The word kept in the second round is only the helper's name for false and does not mean that
    // his name was stored.
    for (const bool told : {true, false}) {
        SCOPED_TRACE(told);
        keychain->put("amy", R"(["bob","carl"])");
        EXPECT_EQ(switchOff("bob", "amy", answering(told), false), told ? "told" : "kept");
        EXPECT_EQ(keychain->value("amy"), R"(["carl"])");
        EXPECT_EQ(ledger.memory().at("amy"), std::set<std::string>{"carl"});
    }
}

TEST_F(OwedLedger, AMailboxRefusalPassesAndChangesNothing) {
    keychain->put("amy", R"(["bob"])");
    const std::size_t writes = keychain->count("add") + keychain->count("delete");
    // The session counts as changing here, yet a refusal from the mailbox is still passed on: it
    // is an answer, not a lost connection. Bob's earlier entry stays as it was and nothing is
    // written.
    EXPECT_EQ(switchOff("bob", "amy", failing(ClassicDeleteRefusal(ClassicDeleteCopy::directOnly)), true),
              "refused: " + std::string(ClassicDeleteCopy::directOnly));
    EXPECT_EQ(keychain->value("amy"), R"(["bob"])");
    EXPECT_EQ(keychain->count("add") + keychain->count("delete"), writes);
}

TEST_F(OwedLedger, OtherFailuresAreKeptOnlyWhileTheSessionChanges) {
    // The same kind of failure has two outcomes. While the session changes, the peer is stored and
    // the answer is kept; otherwise the caller gets a refusal, and the peer enters neither the
    // item nor memory.
    EXPECT_EQ(switchOff("bob", "amy", failing(ClassicMailboxError(ClassicMailboxError::Code::disconnected)), true),
              "kept");
    EXPECT_EQ(keychain->value("amy"), R"(["bob"])");
    EXPECT_EQ(switchOff("carl", "amy", failing(ChannelError(ChannelError::Code::timeout)), false), consentFailed);
    EXPECT_EQ(keychain->value("amy"), R"(["bob"])");
    EXPECT_EQ(ledger.memory().at("amy"), std::set<std::string>{"bob"});
}

TEST_F(OwedLedger, TheLastPeerForgottenDeletesTheItem) {
    EXPECT_EQ(switchOff("bob", "amy", nullptr, false), "kept");
    // Taken before the forget, to show that removing the last name is a delete alone, with no add
    // of an empty array after it.
    const std::size_t adds = keychain->count("add");
    ledger.forget("bob", "amy");
    EXPECT_EQ(keychain->value("amy"), std::nullopt);
    EXPECT_EQ(keychain->count("add"), adds);
    // The owner's entry disappears from both maps instead of staying behind with an empty set.
    EXPECT_TRUE(ledger.memory().empty());
    EXPECT_TRUE(ledger.kept().empty());
    // A peer not owed writes nothing.
    keychain->put("amy", R"(["bob"])");
    const std::size_t writes = keychain->count("add") + keychain->count("delete");
    ledger.forget("eve", "amy");
    EXPECT_EQ(keychain->count("add") + keychain->count("delete"), writes);
    EXPECT_EQ(keychain->value("amy"), R"(["bob"])");
}

TEST_F(OwedLedger, DamagedItemsReadAsEmpty) {
    // One bad element spoils the whole array: the list with bob and null reads as empty, not as
    // bob alone. The other texts are a wrong top-level type, a number in the list, broken JSON and
    // no text at all.
    for (const char* damaged : {R"({"bob":1})", R"([1])", R"(["bob",null])", "not json", R"(["bob")", ""}) {
        SCOPED_TRACE(damaged);
        keychain->put("amy", damaged);
        EXPECT_EQ(ledger.merged("amy"), std::set<std::string>{});
        int calls = 0;
        // A damaged item counts as nothing owed, so apply succeeds without calling the action.
        // This differs from an unreadable keychain, where apply answers false.
        EXPECT_TRUE(apply("amy", [&calls](std::string) -> asio::awaitable<void> {
            ++calls;
            co_return;
        }));
        EXPECT_EQ(calls, 0);
        // The next write replaces it.
        EXPECT_TRUE(ledger.remember("bob", "amy"));
        EXPECT_EQ(keychain->value("amy"), R"(["bob"])");
        // Clears bob from memory too; otherwise the next round's merged set would contain him and
        // not be empty.
        ledger.forget("bob", "amy");
    }
}

TEST_F(OwedLedger, ApplyWithNothingOwedOrAnUnreadableKeychain) {
    int calls = 0;
    auto count = [&calls](std::string) -> asio::awaitable<void> {
        ++calls;
        co_return;
    };
    EXPECT_TRUE(apply("amy", count));
    EXPECT_TRUE(apply("", count));
    keychain->put("amy", R"(["bob"])");
    // The item does hold a name, but the ledger cannot read it. Apply must not report success for
    // a list it has not seen, so it answers false and calls nothing.
    keychain->failCopy = Keychain::interactionNotAllowed;
    EXPECT_FALSE(apply("amy", count));
    EXPECT_EQ(calls, 0);
}

TEST_F(OwedLedger, ApplyHandsOverInOrderOneAtATime) {
    // The list is owed from two sources, an item seeded out of order and two names remembered
    // afterwards. The hand-over follows the sorted union: abe, bob, carl, dan.
    keychain->put("amy", R"(["dan","bob"])");
    EXPECT_TRUE(ledger.remember("carl", "amy"));
    EXPECT_TRUE(ledger.remember("abe", "amy"));
    std::vector<std::string> log;
    auto action = [&log](std::string peer) -> asio::awaitable<void> {
        log.push_back("start " + peer);
        // Gives control back to the executor in the middle of the action. If apply started several
        // actions at once, the start and end entries in the log would interleave.
        co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
        log.push_back("end " + peer);
        // The two errors end differently. A disconnect is temporary and keeps bob owed; a refusal
        // is a final answer, so carl is dropped just like the peers that succeeded.
        if (peer == "bob") throw ClassicMailboxError(ClassicMailboxError::Code::disconnected);
        if (peer == "carl") throw ClassicDeleteRefusal(ClassicDeleteCopy::directOnly);
    };
    EXPECT_TRUE(apply("amy", action));
    EXPECT_EQ(log, (std::vector<std::string>{"start abe", "end abe", "start bob", "end bob", "start carl", "end carl",
                                             "start dan", "end dan"}));
    // Only the peer that failed for now stays owed, safe in the item.
    EXPECT_EQ(keychain->value("amy"), R"(["bob"])");
    EXPECT_EQ(ledger.memory().at("amy"), std::set<std::string>{"bob"});
}

TEST_F(OwedLedger, APeerForgottenMeanwhileIsSimplyNotFound) {
    keychain->put("amy", R"(["bob","carl"])");
    std::vector<std::string> handed;
    auto action = [this, &handed](std::string peer) -> asio::awaitable<void> {
        handed.push_back(peer);
        // Other work on the same thread forgets the next peer meanwhile.
        if (peer == "bob") ledger.forget("carl", "amy");
        co_return;
    };
    EXPECT_TRUE(apply("amy", action));
    EXPECT_EQ(handed, (std::vector<std::string>{"bob", "carl"}));
    EXPECT_EQ(keychain->value("amy"), std::nullopt);
}

TEST_F(OwedLedger, AWriteRefusedFallsBackToWhatTheKeychainHolds) {
    keychain->put("amy", R"(["bob"])");
    // The delete is refused: the old item stays, and so does kept.
    keychain->failDelete = Keychain::interactionNotAllowed;
    // Replacing an item means a delete followed by an add. Here the first step is refused, so the
    // item still says bob, while memory already holds both names and the caller learns that carl
    // was not stored.
    EXPECT_FALSE(ledger.remember("carl", "amy"));
    EXPECT_EQ(keychain->value("amy"), R"(["bob"])");
    EXPECT_EQ(ledger.kept().at("amy"), std::set<std::string>{"bob"});
    EXPECT_EQ(ledger.memory().at("amy"), (std::set<std::string>{"bob", "carl"}));
    keychain->failDelete.reset();
    // The add is refused after the delete: nothing is kept now.
    keychain->failAdd = Keychain::internalComponent;
    // Now the delete succeeds and the add fails, which loses the old item as well. From here the
    // names can come only from memory, and that is what apply draws on below.
    EXPECT_EQ(switchOff("dan", "amy", nullptr, false), consentFailed);
    EXPECT_EQ(keychain->value("amy"), std::nullopt);
    EXPECT_EQ(ledger.kept().count("amy"), 0u);
    // With the keychain refusing writes, apply hands over what it can and
    // reports that what is still owed is not safe.
    auto fails = [](std::string) -> asio::awaitable<void> {
        throw ChannelError(ChannelError::Code::closed);
        co_return;
    };
    // The action fails for the names still owed and they cannot be written back, hence false. In
    // AppliesHandsOver-like runs with a working keychain a remaining name does not by itself make
    // the answer false.
    EXPECT_FALSE(apply("amy", fails));
    keychain->failAdd.reset();
    // Once writes work again and the hand-overs succeed, nothing is owed and both the item and
    // memory end up empty.
    EXPECT_TRUE(apply("amy", [](std::string) -> asio::awaitable<void> { co_return; }));
    EXPECT_EQ(keychain->value("amy"), std::nullopt);
    EXPECT_TRUE(ledger.memory().empty());
}

}  // namespace
}  // namespace qel
