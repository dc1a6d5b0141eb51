/*
 * Checks how listed servers become connection routes, in which order they are tried, and when a
 * client moves from one to the next. A ServerRoute pairs one usable entry with one of its account
 * ports, makes the connection settings for it, and afterwards judges the TLS version and pin that
 * were really met. ServerSwitch turns a server's refusal into an action and runs a signing
 * operation if the two clocks agree. The tables sit on both sides of each limit, so a changed
 * comparison shows up as one named case.
 */
#include "QELServersSession/ServerRoute.h"
#include "SessionDocuments.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace qel {
namespace {

using test::errorOf;

ServerEntry entryOf(const CanonicalValue::Object& object) { return ServerEntry(CanonicalValue(object)); }

// The peer port is fixed because the routes come from the account ports alone; no test here
// expects a route to 8443.
CanonicalValue accountPorts(std::vector<int> ports) {
    return CanonicalValue::Object{{"account", test::ports(std::move(ports))}, {"peer", test::ports({8443})}};
}

std::vector<std::string> idsOf(const std::vector<ServerEntry>& entries) {
    std::vector<std::string> out;
    for (const ServerEntry& e : entries) out.push_back(e.id());
    return out;
}

// An entry gives one route per account port, in listed order. The routes share host, pins and key,
// yet differ from each other because the port belongs to their identity.
TEST(ServerRouteTest, RoutesFollowTheEntrysPorts) {
    CanonicalValue::Object object = test::keyedEntry("a", 0, "h1.example.net");
    object["ports"] = accountPorts({443, 7443});
    const ServerEntry entry = entryOf(object);
    const std::vector<ServerRoute> routes = ServerRoute::routes(entry);
    ASSERT_EQ(routes.size(), 2u);
    EXPECT_EQ(routes[0].port(), 443);
    EXPECT_EQ(routes[1].port(), 7443);
    EXPECT_EQ(routes[0].id(), "a");
    EXPECT_EQ(routes[0].host(), "h1.example.net");
    EXPECT_EQ(routes[0].pins(), entry.pins());
    EXPECT_EQ(routes[0].key(), *entry.keyFingerprint());
    EXPECT_EQ(routes[0], ServerRoute(entry, 443));
    EXPECT_FALSE(routes[0] == routes[1]);

    // Only a vote-only server may list no account port.
    object["ports"] = accountPorts({});
    object["roles"] = CanonicalValue::Array{"vote"};
    EXPECT_TRUE(ServerRoute::routes(entryOf(object)).empty());
}

TEST(ServerRouteTest, UnusableEntriesOrPortsAreRefused) {
    struct Case {
        const char* name;
        std::function<void(CanonicalValue::Object&)> change;
        int port;
        std::string expected;
    };
    // Each row but the first breaks one condition for a route: the port must be listed, connect
    // must be on and the account role must be present. The last row also drops the key, together
    // with the flag and the roles.
    const Case cases[] = {
        {"usable", [](auto&) {}, 443, "none"},
        {"port not listed", [](auto&) {}, 444, "server"},
        {"no connect", [](auto& o) { o["connect"] = false; }, 443, "server"},
        {"no account role", [](auto& o) { o["roles"] = CanonicalValue::Array{"vote"}; }, 443, "server"},
        {"bare entry without key",
         [](auto& o) {
             o["connect"] = false;
             o["roles"] = CanonicalValue::Array{};
             o["key"] = nullptr;
         },
         443, "server"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CanonicalValue::Object object = test::keyedEntry("a", 0, "h1.example.net");
        c.change(object);
        const ServerEntry entry = entryOf(object);
        EXPECT_EQ(errorOf([&] { ServerRoute(entry, c.port); }).reject(), c.expected);
        // canBeTarget() judges the entry without a port. With port 444 the entry itself is still
        // usable, so it says true although the route is refused.
        EXPECT_EQ(ServerRoute::canBeTarget(entry), c.expected == "none" || c.port == 444);
    }
}

TEST(ServerRouteTest, TargetsOrderAndDeduplicate) {
    // Replaces the servers of the session list with exactly these entries, so the list order in
    // the cases below is the order given here.
    const auto listOf = [](std::vector<CanonicalValue::Object> entries) {
        return test::sessionList([&](CanonicalValue::Array& servers) {
            servers.clear();
            for (auto& e : entries) servers.emplace_back(e);
        });
    };
    CanonicalValue::Object a = test::keyedEntry("a", 0, "h1.example.net");
    CanonicalValue::Object twinOfA = test::keyedEntry("b", 1, "h1.example.net");  // same host and ports
    CanonicalValue::Object otherPort = test::keyedEntry("c", 2, "h1.example.net");
    // With port 444 this entry shares a host with "a" but not its ports, so it is not dropped as a
    // duplicate.
    otherPort["ports"] = accountPorts({444});
    CanonicalValue::Object notNeutral = test::keyedEntry("d", 3, "h4.example.net");
    notNeutral["neutral"] = false;
    CanonicalValue::Object e = test::keyedEntry("e", 4, "h5.example.net");
    const EffectiveList list = test::inForce(listOf({a, twinOfA, otherPort, notNeutral, e}));

    struct Case {
        const char* name;
        std::optional<std::string> lastGood;
        std::vector<std::string> order;
        std::vector<std::string> expected;
    };
    // The last good server comes first, then the preferred order, then the rest of the list. With
    // "c" as last good and e, c, e preferred, c is taken, e follows, the repeats are skipped and a
    // is appended. When "b" is preferred it takes the place for its host and ports, so "a" is the
    // one that drops out. Unlisted names and servers that are not neutral are passed over without
    // an error.
    const Case cases[] = {
        {"list order", std::nullopt, {}, {"a", "c", "e"}},
        {"last good first", "e", {}, {"e", "a", "c"}},
        {"last good then order", "e", {"c"}, {"e", "c", "a"}},
        {"twin preferred hides the first", std::nullopt, {"b"}, {"b", "c", "e"}},
        {"not neutral is ignored", "d", {"c"}, {"c", "a", "e"}},
        {"unlisted is ignored", "zz", {}, {"a", "c", "e"}},
        {"repeats once at the first place", "c", {"e", "c", "e"}, {"c", "e", "a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(idsOf(ServerRoute::targets(list, c.lastGood, c.order)), c.expected);
    }

    CanonicalValue::Object keyless = test::keyedEntry("a", 0, "h1.example.net");
    keyless["connect"] = false;
    // Naming an entry as last good and as preferred does not bring it back when connect is off;
    // the result is empty, not an error.
    EXPECT_TRUE(ServerRoute::targets(test::inForce(listOf({keyless})), "a", {"a"}).empty());
}

TEST(ServerRouteTest, AcceptsOnlyTLS13AndItsOwnPins) {
    const ServerEntry entry = entryOf(test::keyedEntry("a", 0, "h1.example.net"));
    const ServerRoute route(entry, 443);
    const std::string pin = test::pinOf(1);
    // On success the digest of the pin comes back, which is the value an opened channel reports as
    // its tls.
    EXPECT_EQ(route.acceptTransport("TLS1.3", pin), Pin::digest(pin));
    struct Case {
        const char* name;
        std::string version;
        std::string pin;
        std::string expected;
    };
    // A well-formed pin that is not the route's own gives "tls", while text that is no pin at all
    // gives "format". The version must match "TLS1.3" exactly, even in case.
    const Case cases[] = {
        {"TLS 1.2 with the pin", "TLS1.2", pin, "tls"},
        {"lower-case version", "tls1.3", pin, "tls"},
        {"another pin", "TLS1.3", test::pinOf(2), "tls"},
        {"not a pin", "TLS1.3", "sha256/short", "format"},
        {"empty pin", "TLS1.3", "", "format"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorOf([&] { route.acceptTransport(c.version, c.pin); }).reject(), c.expected);
    }
}

TEST(ServerRouteTest, ConfigurationCarriesTheRoute) {
    const ServerRoute route(entryOf(test::keyedEntry("a", 0, "h1.example.net")), 443);
    const AccountTLSConfiguration configuration = route.configuration(AccountTLSTrust::system(), 4, 9);
    EXPECT_EQ(configuration.host(), "h1.example.net");
    EXPECT_EQ(configuration.port(), 443);
    EXPECT_EQ(configuration.pins(), route.pins());
    EXPECT_EQ(configuration.connectTimeout(), 4);
    EXPECT_EQ(configuration.ioTimeout(), 9);
    // The settings themselves do not demand TLS 1.3, so a connection may come up on 1.2; it is
    // acceptTransport() that refuses it then.
    EXPECT_FALSE(configuration.onlyTLS13());
    EXPECT_FALSE(configuration.avoidProxies());
}

TEST(ServerSwitchTest, RefusalRouting) {
    using A = ServerSwitch::RefusalAction;
    struct Case {
        std::string code;
        std::string operation;
        std::optional<std::string> scope;
        std::optional<std::int64_t> retry;
        A expected;
    };
    // The first three codes move on whatever the scope and retry say. "full" depends on the
    // operation: a send moves on, a login does not. For "limit" the border is a retry of 600: 600
    // waits, 601 moves on, and no retry counts as a wait. Scope "server" moves on even without a
    // retry, and a login limited by scope "login" waits even at 601, though a send with the same
    // scope moves on.
    const Case cases[] = {
        {"busy", "send", std::nullopt, std::nullopt, A::nextServer},
        {"catching_up", "login", "login", 5, A::nextServer},
        {"unavailable", "x", std::nullopt, 9999, A::nextServer},
        {"full", "send", std::nullopt, std::nullopt, A::nextServer},
        {"full", "blob_begin", "server", std::nullopt, A::nextServer},
        {"full", "login", std::nullopt, std::nullopt, A::operationSpecific},
        {"limit", "send", std::nullopt, std::nullopt, A::wait},
        {"limit", "send", std::nullopt, 600, A::wait},
        {"limit", "send", std::nullopt, 601, A::nextServer},
        {"limit", "login", "server", std::nullopt, A::nextServer},
        {"limit", "login", "login", 601, A::wait},
        {"limit", "login", "device", 601, A::nextServer},
        {"limit", "login", "device", 600, A::wait},
        {"limit", "login", "device", std::nullopt, A::wait},
        {"limit", "send", "device", 600, A::wait},
        {"limit", "send", "login", 601, A::nextServer},
        {"limit", "send", "account", std::nullopt, A::operationSpecific},
        {"Limit", "send", std::nullopt, std::nullopt, A::operationSpecific},
        {"auth", "login", std::nullopt, std::nullopt, A::operationSpecific},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code + " " + c.operation + " " + c.scope.value_or("-"));
        EXPECT_EQ(ServerSwitch::refusal(c.code, c.operation, c.scope, c.retry), c.expected);
    }
    // movesOn() sees the code alone, so it is false for "full", whose outcome also needs the
    // operation.
    EXPECT_TRUE(ServerSwitch::movesOn("busy"));
    EXPECT_FALSE(ServerSwitch::movesOn("full"));
}

TEST(ServerSwitchTest, SignsOnlyWithAgreeingClocks) {
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    struct Case {
        const char* name;
        std::int64_t server;
        std::int64_t device;
        std::string expected;
    };
    // A difference of 900 either way still signs, 901 does not. The range of the server time is
    // judged before the difference: -1 against -1 is "format", although the clocks agree. With the
    // server at 0 and the device at the lowest 64-bit value, a plain subtraction would overflow,
    // so that row must end as "skew" without one.
    const Case cases[] = {
        {"900 ahead", 10900, 10000, "none"},
        {"900 behind", 10000, 10900, "none"},
        {"901 ahead", 10901, 10000, "skew"},
        {"901 behind", 10000, 10901, "skew"},
        {"server 2^53", 9007199254740992, 9007199254740992, "format"},
        {"negative server", -1, -1, "format"},
        {"device at the bottom", 0, min, "skew"},
        {"device at the top", 9007199254740991, max, "skew"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int calls = 0;
        std::string outcome;
        try {
            outcome = ServerSwitch::signOperation(c.server, c.device, [&] {
                ++calls;
                return std::string("none");
            });
        } catch (const WireError& e) {
            outcome = e.reject();
        } catch (const ServerSwitch::OperationTimeError&) {
            outcome = "skew";
        }
        EXPECT_EQ(outcome, c.expected);
        // A refused time must leave the operation unrun, and an accepted one must run it exactly
        // once.
        EXPECT_EQ(calls, c.expected == "none" ? 1 : 0);
    }
    // An error from the operation itself passes through unchanged. The lambda names int as its
    // result because a body that only throws would otherwise deduce void.
    EXPECT_THROW(ServerSwitch::signOperation(10, 10, []() -> int { throw WireError::key; }), WireError);
}

TEST(ServerSwitchTest, NoticeNamesBothServers) {
    // The first name is the server that did not confirm its key, the second the one that was
    // connected to instead. The text is compared in full, so any change of wording has to be made
    // here too.
    EXPECT_EQ(ServerSwitch::notConfirmed("s1", "s2"), "Сервер s1 не подтвердил свой ключ — подключились через s2");
}

}  // namespace
}  // namespace qel
