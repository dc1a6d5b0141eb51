/*
 * Runs ListServers on a ListStore kept in memory and checks which targets it offers, which TLS
 * peers it accepts, which sessions outlive a list change and which greetings verify. The fixture's
 * openWith has to come before servers(), which passes on whatever store holds at that moment.
 * Letters and indexes tie the data together: server "a" goes with index 0, host ha.example.net and
 * pin(0), "b" with index 1, and so on. Call order matters inside ListServers too, as
 * acceptTransport and verify refuse with "server" until targets() has obtained a list.
 */
#include "QELMessaging/adapters/ListServers.h"

#include "ListFixtures.h"

#include "QELWire/Binary.h"
#include "QELWire/WireError.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qel {
namespace {

using test::filled;

// Shifts the zero-based server index by one, so server "a" (index 0) has pinOf(1) and "b" has
// pinOf(2).
std::string pin(std::size_t k) { return test::pinOf(static_cast<std::uint8_t>(k + 1)); }
Bytes digest(std::size_t k) { return Pin::digest(pin(k)); }

// Folds the outcome of a call into one string, so success and refusal are compared alike: "none"
// if f returns, the reject code of a WireError, "other" for a different exception. What f returns
// is dropped.
template <typename F>
std::string wireCode(F&& f) {
    try {
        f();
    } catch (const WireError& error) {
        return error.reject();
    } catch (...) {
        return "other";
    }
    return "none";
}

class ListServersTest : public ::testing::Test {
protected:
    ListServersTest() : files(std::make_shared<test::MemoryListFiles>()) {}

    // Until this runs, store is null and only files exists, which lets a test change the state of
    // the files before the store first opens them.
    void openWith(const ServerList& baked) { store = test::openStore(files, baked); }

    std::unique_ptr<ListServers> servers(std::optional<std::string> lastGood = std::nullopt,
                                         std::vector<std::string> order = {},
                                         std::unordered_set<Fingerprint> quarantined = {},
                                         std::int64_t now = test::listNow) {
        // The clock captures now by value and so stands still for this object. Each call makes a
        // new ListServers on the same store, so a list accepted by the store in between is seen by
        // the next one.
        return std::make_unique<ListServers>(store, std::move(lastGood), std::move(order), std::move(quarantined),
                                             std::vector<Envelope>{}, [now] { return now; });
    }

    // Gives an empty vector when the value holds something other than Targets, so a failed lookup
    // appears as a plain mismatch instead of an exception from std::get.
    static std::vector<std::string> ids(const TargetList& list) {
        std::vector<std::string> out;
        if (const auto* t = std::get_if<TargetList::Targets>(&list.value)) {
            for (const MessagingTarget& target : t->targets) out.push_back(target.id);
        }
        return out;
    }

    // Derives host and pin from the first letter: "c" gives k = 2, hc.example.net and pin(2). The
    // id must start with a lowercase letter, since a smaller character would wrap the unsigned
    // index.
    static MessagingTarget target(const std::string& id) {
        const std::size_t k = static_cast<std::size_t>(id[0] - 'a');
        return MessagingTarget{id, "h" + id + ".example.net", {443}, {pin(k)}};
    }

    std::shared_ptr<test::MemoryListFiles> files;
    std::shared_ptr<ListStore> store;
};

TEST_F(ListServersTest, TargetsComeLastGoodThenOrderThenTheRest) {
    openWith(test::keyedList(3));
    struct Case {
        const char* name;
        std::optional<std::string> lastGood;
        std::vector<std::string> order;
        std::vector<std::string> expected;
    };
    // In the first case b leads as last good, the order adds c and a, and d is what remains. "zz"
    // matches no listed server, so it drops out and the order takes the front.
    const Case cases[] = {
        {"last good and order", "b", {"c", "a"}, {"b", "c", "a", "d"}},
        {"unknown last good", "zz", {"c", "a"}, {"c", "a", "b", "d"}},
        {"list order", std::nullopt, {}, {"a", "b", "c", "d"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ids(servers(c.lastGood, c.order)->targets()), c.expected);
    }
    const TargetList list = servers()->targets();
    const auto& t = std::get<TargetList::Targets>(list.value);
    EXPECT_EQ(t.targets.front(), target("a"));
    EXPECT_EQ(t.listSeq, 3);
    EXPECT_FALSE(t.clockBehind);
}

TEST_F(ListServersTest, LeavesOutSharedRoutesAndQuarantinedKeys) {
    openWith(test::keyedList(3, [](CanonicalValue::Array& servers) {
        (*servers[1].objectValue())["host"] = "ha.example.net";  // b dials what a dials
    }));
    EXPECT_EQ(ids(servers()->targets()), (std::vector<std::string>{"a", "c", "d"}));
    // Quarantine goes by the fingerprint of the server's signing key, not by its id; index 2 is
    // server "c". The shared route still removes b, so a and d are left.
    const Fingerprint c = Fingerprint::of(KeyRole::server, test::serverSigner(2).key());
    EXPECT_EQ(ids(servers(std::nullopt, {}, {c})->targets()), (std::vector<std::string>{"a", "d"}));
}

TEST_F(ListServersTest, ListSeqIsTheNewestHeldAndTheClockMayBeBehind) {
    openWith(test::keyedList(3));
    // The store was opened with list 3 and now takes list 5, so the targets must report 5. The
    // rest of the test depends on this, hence ASSERT.
    ASSERT_EQ(store->accept(test::signedFile(test::keyedList(5)), test::listNow), ListAcceptance::newList);
    const TargetList now = servers()->targets();
    EXPECT_EQ(std::get<TargetList::Targets>(now.value).listSeq, 5);
    EXPECT_FALSE(std::get<TargetList::Targets>(now.value).clockBehind);
    // The clock here is 100 below the one list 5 was accepted at. Targets are still handed out and
    // only the flag changes.
    const TargetList earlier = servers(std::nullopt, {}, {}, test::listNow - 100)->targets();
    EXPECT_TRUE(std::get<TargetList::Targets>(earlier.value).clockBehind);
}

TEST_F(ListServersTest, StoreFailuresAndTheirAftermath) {
    // Has to be set before openWith, so that the store meets the failure while opening.
    files->unavailable = true;
    openWith(test::keyedList(3));
    const auto unavailable = servers();
    EXPECT_EQ(unavailable->targets(), (TargetList{TargetList::Unavailable{}}));
    // Port and pin are the ones accepted for "a" once a list is there, so the refusal comes from
    // having no list.
    EXPECT_EQ(wireCode([&] { unavailable->acceptTransport(target("a"), 443, {"TLS1.3", pin(0)}); }), "server");

    files->unavailable = false;
    // The same ListServers and the same store are asked again without another openWith, so
    // recovery has to happen within targets().
    EXPECT_EQ(ids(unavailable->targets()), (std::vector<std::string>{"a", "b", "c", "d"}));  // reopened
}

TEST_F(ListServersTest, TransportMustBeTLS13WithAListedPinOnAnAccountPort) {
    openWith(test::keyedList(3));
    const auto s = servers();
    EXPECT_EQ(wireCode([&] { s->acceptTransport(target("a"), 443, {"TLS1.3", pin(0)}); }), "server");  // no list yet
    s->targets();
    // The identical call was refused two lines up; targets() in between makes the difference.
    // Success returns the digest of the matched pin.
    EXPECT_EQ(s->acceptTransport(target("a"), 443, {"TLS1.3", pin(0)}), digest(0));
    struct Case {
        const char* name;
        std::string id;
        int port;
        AccountTLSPeer peer;
        std::string code;
    };
    // Each case departs from the accepted call in one respect: protocol, pin, port, then id. The
    // first two concern the TLS peer and give "tls", the last two concern the list and give
    // "server".
    const Case cases[] = {
        {"TLS 1.2 with the right pin", "a", 443, {"TLS1.2", pin(0)}, "tls"},
        {"another server's pin", "a", 443, {"TLS1.3", pin(1)}, "tls"},
        {"not an account port", "a", 8443, {"TLS1.3", pin(0)}, "server"},
        {"not listed", "zz", 443, {"TLS1.3", pin(0)}, "server"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The target itself names c.port, even 8443, so that refusal has to come from the account
        // ports in the list and not from the target's own.
        MessagingTarget t{c.id, "ha.example.net", {c.port}, {pin(0)}};
        EXPECT_EQ(wireCode([&] { s->acceptTransport(t, c.port, c.peer); }), c.code);
    }
    s->sessionEstablished("c");
    EXPECT_EQ(s->lastGood(), "c");
}

TEST_F(ListServersTest, ASessionSurvivesAListChangeOnlyOnItsOwnServerOrHost) {
    // Server b moves to a's host and lists 444 beside 443 as account ports. This separates sharing
    // a host from sharing a port.
    openWith(test::keyedList(3, [](CanonicalValue::Array& servers) {
        (*servers[1].objectValue())["host"] = "ha.example.net";
        (*servers[1].objectValue())["ports"] =
            CanonicalValue::Object{{"account", test::ports({443, 444})}, {"peer", test::ports({8443})}};
    }));
    const auto s = servers();
    struct Case {
        const char* name;
        std::string greeted;
        std::string dialled;
        int port;
        Bytes tls;
        bool survives;
    };
    // A session greeted by a but dialled through b survives on 443, which both list, and ends on
    // 444, which a does not. The target made for "b" still carries hb.example.net, so the shared
    // host is known from the list's entry.
    const Case cases[] = {
        {"its own server", "a", "a", 443, digest(0), true},
        {"another binding", "a", "a", 443, digest(1), false},
        {"greeted through a neighbour on its host", "a", "b", 443, digest(0), true},
        {"a port the greeter does not list", "a", "b", 444, digest(0), false},
        {"a neighbour on another host", "a", "c", 443, digest(0), false},
        {"a greeter not in the list", "zz", "a", 443, digest(0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No targets() call comes first in this test; listChanged is expected to find the list
        // without it.
        EXPECT_EQ(s->listChanged(c.greeted, target(c.dialled), c.port, c.tls), c.survives);
    }
}

TEST_F(ListServersTest, VerifiesTheGreetingAgainstTheListInForce) {
    openWith(test::keyedList(3));
    const auto s = servers();
    const Bytes bytes = test::signedGreeting(test::greetingRecord("a"));
    EXPECT_EQ(wireCode([&] { s->verify(bytes, target("a"), 443, filled(0x11), filled(0x22)); }), "server");
    s->targets();
    const VerifiedGreeting g = s->verify(bytes, target("a"), 443, filled(0x11), filled(0x22));
    EXPECT_EQ(g, (VerifiedGreeting{"a", 4, 9, filled(0x33), filled(0x44), filled(0x11), filled(0x22), 1700000100,
                                   {"servers-1", "updates-2"}}));
    // Each of these two calls changes one argument: 0x12 for 0x11 is refused as "nonce", 0x23 for
    // 0x22 as "tls". The code therefore tells which of the two values failed to match.
    EXPECT_EQ(wireCode([&] { s->verify(bytes, target("a"), 443, filled(0x12), filled(0x22)); }), "nonce");
    EXPECT_EQ(wireCode([&] { s->verify(bytes, target("a"), 443, filled(0x11), filled(0x23)); }), "tls");
    // The record names a, but signer index 1 belongs to b. Only the refusal is asserted, not its
    // code.
    const Bytes byB = test::signedGreeting(test::greetingRecord("a"), {1});
    EXPECT_NE(wireCode([&] { s->verify(byB, target("a"), 443, filled(0x11), filled(0x22)); }), "none");
}

}  // namespace
}  // namespace qel
