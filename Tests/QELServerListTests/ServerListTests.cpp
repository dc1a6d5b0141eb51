/*
 * Checks the rules for server lists from the smallest pieces upwards: host names, server ids,
 * ports and display names first, then whole lists and their entries. Most list tests take a valid
 * list from test::listValue, change one thing, encode it canonically and hand the bytes to
 * ServerList::parse. Accepted input must encode back to the same bytes, and refused input must
 * give a format error, or a size error when it is too long. The helpers encode, withEntry and
 * roles carry out these steps for the later tests.
 */
#include "QELServerList/ServerList.h"

#include "SignedDocuments.h"

#include "QELWire/Binary.h"
#include "QELWire/WireHash.h"
#include "QELWire/WirePrefix.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace qel {
namespace {

using test::errorOf;
using Object = CanonicalValue::Object;
using Array = CanonicalValue::Array;

TEST(ListTextTest, HostRules) {
    struct Case {
        std::string host;
        bool valid;
    };
    const Case cases[] = {
        {"1.2.3.4", true},          {"0.0.0.0", true},         {"255.255.255.255", true},
        {"1.2.3.256", false},       {"01.2.3.4", false},       {"1.2.3.1234", false},
        {"1.2.3", false},           {"1.2.3.4a", true},        {"1.2.3.4.5", false},
        {"a-b.example", true},      {"-a.example", false},     {"a-.example", false},
        {"A.example", false},       {"a..example", false},     {"example.", false},
        {".example", false},        {"", false},               {"localhost", true},
        {"a_b.example", false},     {std::string(63, 'a') + ".x", true},
        {std::string(64, 'a') + ".x", false},
        {"123", false},             {"x.123", false},          {"123.x", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(ListText::isHost(c.host), c.valid);
    }
    // 253 bytes in 63-byte labels, then one byte more.
    const std::string label(63, 'a');
    // Three labels of 63 bytes, three dots and 61 bytes make 189 + 3 + 61 = 253.
    const std::string host253 = label + "." + label + "." + label + "." + std::string(61, 'b');
    ASSERT_EQ(host253.size(), 253u);
    EXPECT_TRUE(ListText::isHost(host253));
    // The last label grows to 62 bytes, still within the label limit, so the total length alone
    // causes the refusal.
    EXPECT_FALSE(ListText::isHost(host253 + "b"));
}

TEST(ListTextTest, ServerIDRules) {
    struct Case {
        std::string id;
        bool valid;
    };
    // Up to 16 lower-case letters, digits and hyphens. The word "self" is refused as a whole but
    // allowed as a beginning, and a lone hyphen passes here although a host label could not be
    // one.
    const Case cases[] = {
        {"self", false}, {"self1", true}, {"a-1", true}, {std::string(16, 'z'), true},
        {std::string(17, 'z'), false}, {"a_b", false}, {"A1", false}, {"", false}, {"-", true}, {"s 1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(ListText::isServerID(c.id), c.valid);
    }
}

TEST(ListTextTest, Ports) {
    struct Case {
        const char* name;
        CanonicalValue value;
        std::vector<std::uint16_t> expected;  // empty with ok false: refused
        bool ok;
    };
    // Ports run from 1 to 65535, at most four and without repeats. An empty array is valid at this
    // level; whether a server may go without ports depends on its roles and is decided for the
    // entry.
    const Case cases[] = {
        {"kept in order", test::ports({8443, 443}), {8443, 443}, true},
        {"empty", test::ports({}), {}, true},
        {"four", test::ports({1, 2, 3, 65535}), {1, 2, 3, 65535}, true},
        {"five", test::ports({1, 2, 3, 4, 5}), {}, false},
        {"repeat", test::ports({443, 443}), {}, false},
        {"zero", test::ports({0}), {}, false},
        {"too big", test::ports({65536}), {}, false},
        {"string", CanonicalValue(Array{"443"}), {}, false},
        {"not an array", CanonicalValue(443), {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.ok) {
            // Compared in order, so sorting the ports would fail the first case: 8443 has to stay
            // ahead of 443.
            EXPECT_EQ(ListText::ports(&c.value), c.expected);
        } else {
            EXPECT_EQ(errorOf([&] { ListText::ports(&c.value); }), WireError::format);
        }
    }
    // A null pointer is refused with the same format error as a value of the wrong type, so a
    // caller can pass on the result of a failed lookup.
    EXPECT_EQ(errorOf([] { ListText::ports(nullptr); }), WireError::format);
}

TEST(SignedNameTest, CountsScalars) {
    // 64 characters of two bytes each are 128 bytes and still valid, while a 65th character is
    // refused: the limit counts scalars, not bytes.
    std::string cyrillic64;
    for (int i = 0; i < 64; ++i) cyrillic64 += "\xd0\xb6";  // U+0436
    EXPECT_TRUE(SignedName::isValid(cyrillic64));
    EXPECT_FALSE(SignedName::isValid(cyrillic64 + "a"));
    EXPECT_TRUE(SignedName::isValid("a"));
    EXPECT_FALSE(SignedName::isValid(""));
    // A lead byte without its continuation byte is broken UTF-8, so it is refused although it is
    // short enough.
    EXPECT_FALSE(SignedName::isValid("\xd0"));
}

// Does not check list rules, so tests can also turn invalid lists into bytes and leave the refusal
// to the parser.
Bytes encode(const Object& list) { return Canonical::encode(CanonicalValue(list)); }

// The list with one entry changed.
Object withEntry(const std::function<void(Object&)>& change, std::size_t index = 0) {
    Object list = test::listValue();
    // The entry is copied out, changed and then stored back as a new value. The index has to name
    // an existing server; with the default it is the first one.
    Object entry = *(*list["servers"].arrayValue())[index].objectValue();
    change(entry);
    (*list["servers"].arrayValue())[index] = CanonicalValue(std::move(entry));
    return list;
}

// Keeps the order and repeats it is given and accepts unknown names, since several cases need a
// role array that breaks the rules.
Array roles(std::initializer_list<const char*> names) {
    Array out;
    for (const char* n : names) out.emplace_back(n);
    return out;
}

TEST(ServerListTest, ReadsAListAndWritesItBack) {
    const Bytes bytes = encode(test::listValue(3, 42));
    const ServerList list = ServerList::parse(bytes);
    EXPECT_EQ(list.seq(), 42);
    EXPECT_EQ(list.issued(), 1700000000);
    ASSERT_EQ(list.servers().size(), 3u);
    EXPECT_EQ(list.canonical(), bytes);
    // The hash covers the list's own prefix followed by the canonical bytes, so a change to any
    // byte of the list changes the fingerprint.
    EXPECT_EQ(list.fingerprint(), WireHash::sha256(test::concat(WirePrefix::serversList(), bytes)));
    ASSERT_TRUE(list.service().has_value());
    EXPECT_EQ(*list.serviceFingerprint(), Fingerprint::of(KeyRole::service, test::serviceSigner().key()));
    EXPECT_EQ(Canonical::encode(list.value()), bytes);
    // Building from the value must give an equal list, so the constructor and parse agree on what
    // they read.
    EXPECT_EQ(ServerList(list.value()), list);

    const ServerEntry& s2 = list.servers()[1];
    EXPECT_EQ(s2.id(), "s2");
    EXPECT_EQ(s2.host(), "s2.example.net");
    EXPECT_EQ(s2.accountPorts(), std::vector<std::uint16_t>{443});
    EXPECT_EQ(s2.peerPorts(), std::vector<std::uint16_t>{8443});
    EXPECT_EQ(s2.roles(), (std::vector<ServerRole>{ServerRole::account, ServerRole::vote}));
    EXPECT_TRUE(s2.has(ServerRole::vote));
    EXPECT_FALSE(s2.has(ServerRole::spare));
    // The key's role goes into its fingerprint: server keys use KeyRole::server, the service key
    // above uses KeyRole::service.
    EXPECT_EQ(*s2.keyFingerprint(), Fingerprint::of(KeyRole::server, test::shapedKey(3)));
    EXPECT_EQ(s2.pinDigests(), std::vector<Bytes>{Pin::digest(test::pinOf(3))});
    EXPECT_TRUE(s2.connect());
    EXPECT_FALSE(s2.neutral());

    // The addresses are compared, so server() returns a pointer into the list's own entries and
    // not to a copy. It must not be used after the list is gone.
    EXPECT_EQ(list.server("s3"), &list.servers()[2]);
    EXPECT_EQ(list.server("s4"), nullptr);
    EXPECT_EQ(list.voters(), 3u);
}

TEST(ServerListTest, ShortCode) {
    const ServerList list = ServerList::parse(encode(test::listValue()));
    const std::string code = list.shortCode();
    // Ten bytes of the fingerprint give 20 hex digits; in groups of four they need four hyphens,
    // 24 characters in all.
    ASSERT_EQ(code.size(), 24u);
    for (std::size_t i = 0; i < code.size(); ++i) {
        SCOPED_TRACE(i);
        // Hyphens stand at indexes 4, 9, 14 and 19, after each group of four digits except the
        // last.
        if (i % 5 == 4) {
            EXPECT_EQ(code[i], '-');
        } else {
            EXPECT_TRUE((code[i] >= '0' && code[i] <= '9') || (code[i] >= 'A' && code[i] <= 'F'));
        }
    }
    std::string digits;
    for (char c : code) {
        // Capitals are turned back to lower case to match Hex::encode. Comparing with 'A' is
        // enough, as the loop above has already limited the characters to digits and A to F.
        if (c != '-') digits.push_back(static_cast<char>(c >= 'A' ? c - 'A' + 'a' : c));
    }
    EXPECT_EQ(digits, Hex::encode(ByteView(list.fingerprint()).first(10)));
}

TEST(ServerListTest, SizeLimitComesBeforeParsing) {
    // Not JSON at all: only the size decides between "size" and "format".
    EXPECT_EQ(errorOf([] { ServerList::parse(Bytes(ServerList::maxBytes + 1, ' ')); }), WireError::size);
    EXPECT_EQ(errorOf([] { ServerList::parse(Bytes(ServerList::maxBytes, ' ')); }), WireError::format);

    // A well-formed list grown to the limit with an extra key: read, then refused by the rules.
    Object list = test::listValue();
    // The empty text is there to measure the list with the extra key already in it. Each added 'a'
    // then costs exactly one byte, so maxBytes - base of them reach the limit precisely.
    list["x"] = "";
    const std::size_t base = encode(list).size();
    list["x"] = std::string(ServerList::maxBytes - base, 'a');
    ASSERT_EQ(encode(list).size(), ServerList::maxBytes);
    EXPECT_EQ(errorOf([&] { ServerList::parse(encode(list)); }), WireError::format);
    // The constructor has no input bytes to measure, yet it must draw the same line between the
    // two errors as parse does.
    EXPECT_EQ(errorOf([&] { ServerList(CanonicalValue(list)); }), WireError::format);
    // One byte more, and the answer changes from format to size although the extra key is still
    // present. So the size is checked before the rules, on both paths.
    list["x"] = std::string(ServerList::maxBytes - base + 1, 'a');
    EXPECT_EQ(errorOf([&] { ServerList::parse(encode(list)); }), WireError::size);
    EXPECT_EQ(errorOf([&] { ServerList(CanonicalValue(list)); }), WireError::size);
}

struct ListCase {
    const char* name;
    // Builds the whole list, not just an edit, so that a case can also choose the number of
    // servers.
    std::function<Object()> make;
    bool ok;
};

TEST(ServerListTest, ListRules) {
    // Turns an edit into a function that makes a fresh valid list and applies the edit to it, so
    // no case sees another's changes. The inner lambda captures the edit by value because it is
    // called after this one has returned.
    const auto changed = [](std::function<void(Object&)> change) {
        return [change] {
            Object list = test::listValue();
            change(list);
            return list;
        };
    };
    // The service key may be left out, but it may not be present as null. A list holds 1 to 16
    // servers, and ids may not repeat.
    const ListCase cases[] = {
        {"as made", changed([](Object&) {}), true},
        {"no service", changed([](Object& l) { l.erase("service"); }), true},
        {"service null", changed([](Object& l) { l["service"] = nullptr; }), false},
        {"extra key", changed([](Object& l) { l["extra"] = 1; }), false},
        {"missing seq", changed([](Object& l) { l.erase("seq"); }), false},
        {"missing issued", changed([](Object& l) { l.erase("issued"); }), false},
        {"v 2", changed([](Object& l) { l["v"] = 2; }), false},
        {"v as text", changed([](Object& l) { l["v"] = "1"; }), false},
        {"kind", changed([](Object& l) { l["kind"] = "server"; }), false},
        {"product", changed([](Object& l) { l["product"] = "yelto"; }), false},
        {"seq as text", changed([](Object& l) { l["seq"] = "7"; }), false},
        {"servers object", changed([](Object& l) { l["servers"] = Object{}; }), false},
        {"no servers", [] { return test::listValue(0); }, false},
        {"sixteen servers", [] { return test::listValue(16); }, true},
        {"seventeen servers", [] { return test::listValue(17); }, false},
        {"repeated id", [] { return withEntry([](Object& e) { e["id"] = "s2"; }); }, false},
        {"same SPKI as another entry",
         [] {
             // The SPKI comes from the second server's key and the ML-DSA half from another, so
             // the two whole keys differ. Sharing either half with another entry is enough to be
             // refused; the next case tests the other half.
             return withEntry([](Object& e) {
                 const KeyObject other = test::shapedKey(3);
                 e["key"] = KeyObject(other.spki(), test::shapedKey(1).mldsa()).canonical();
             });
         },
         false},
        {"same ML-DSA key as another entry",
         [] {
             return withEntry([](Object& e) {
                 e["key"] = KeyObject(test::shapedKey(1).spki(), test::shapedKey(3).mldsa()).canonical();
             });
         },
         false},
        {"server key is the service key",
         [] { return withEntry([](Object& e) { e["key"] = test::serviceSigner().key().canonical(); }); }, false},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = encode(c.make());
        if (c.ok) {
            // Accepted bytes must be kept exactly as they came.
            EXPECT_EQ(ServerList::parse(bytes).canonical(), bytes);
        } else {
            EXPECT_EQ(errorOf([&] { ServerList::parse(bytes); }), WireError::format);
        }
    }
}

TEST(ServerListTest, EntryRules) {
    struct Case {
        const char* name;
        // Edits the first server's entry, which is valid beforehand and has further entries beside
        // it.
        std::function<void(Object&)> change;
        bool ok;
    };
    // Sets both port arrays at once, because an entry's ports object must hold exactly the keys
    // account and peer.
    const auto setPorts = [](std::vector<int> account, std::vector<int> peer) {
        return Object{{"account", test::ports(std::move(account))}, {"peer", test::ports(std::move(peer))}};
    };
    // The least an entry can hold: no roles, no pins, a null key and no connecting. The null key
    // and the empty pins are accepted just in this combination; the cases below add one thing
    // back, or take one from a full entry, and are refused.
    const auto bare = [setPorts](Object& e) {
        e["connect"] = false;
        e["roles"] = Array{};
        e["pins"] = Array{};
        e["key"] = nullptr;
        e["ports"] = setPorts({443}, {});
    };
    // Which ports are needed depends on the roles: vote needs peer ports but no account ports,
    // account needs both, and relay does without peer ports. Spare cannot be combined with vote.
    // Roles must be in ascending order without repeats, and their names are matched with case.
    const Case cases[] = {
        {"vote only without account ports", [&](Object& e) { e["roles"] = roles({"vote"}); e["ports"] = setPorts({}, {9}); }, true},
        {"vote only without peer ports", [&](Object& e) { e["roles"] = roles({"vote"}); e["ports"] = setPorts({443}, {}); }, false},
        {"account without peer ports", [&](Object& e) { e["roles"] = roles({"account"}); e["ports"] = setPorts({443}, {}); }, false},
        {"account without account ports", [&](Object& e) { e["ports"] = setPorts({}, {9}); }, false},
        {"relay without peer ports", [&](Object& e) { e["roles"] = roles({"relay"}); e["ports"] = setPorts({443}, {}); }, true},
        {"spare without account ports", [&](Object& e) { e["roles"] = roles({"spare"}); e["ports"] = setPorts({}, {}); }, false},
        {"spare alone", [](Object& e) { e["roles"] = roles({"spare"}); }, true},
        {"spare and vote", [](Object& e) { e["roles"] = roles({"spare", "vote"}); }, false},
        {"roles out of order", [](Object& e) { e["roles"] = roles({"vote", "account"}); }, false},
        {"role repeated", [](Object& e) { e["roles"] = roles({"vote", "vote"}); }, false},
        {"unknown role", [](Object& e) { e["roles"] = roles({"Account"}); }, false},
        {"role as number", [](Object& e) { e["roles"] = Array{1}; }, false},
        {"every role but spare", [](Object& e) { e["roles"] = roles({"account", "meet", "relay", "updates", "vote"}); }, true},
        {"bare entry", bare, true},
        {"bare entry that connects", [&](Object& e) { bare(e); e["connect"] = true; }, false},
        {"bare entry with a role", [&](Object& e) { bare(e); e["roles"] = roles({"meet"}); }, false},
        {"key null on a full entry", [](Object& e) { e["key"] = nullptr; }, false},
        {"no pins on a full entry", [](Object& e) { e["pins"] = Array{}; }, false},
        {"eight pins", [](Object& e) {
             Array pins;
             std::vector<std::string> texts;
             for (std::uint8_t i = 0; i < 8; ++i) texts.push_back(test::pinOf(i));
             // The pins are sorted as text, since their order need not follow i. That leaves the
             // count as the thing under test: eight is the most an entry may have.
             std::sort(texts.begin(), texts.end());
             for (auto& t : texts) pins.emplace_back(t);
             e["pins"] = pins;
         }, true},
        {"nine pins", [](Object& e) {
             Array pins;
             std::vector<std::string> texts;
             for (std::uint8_t i = 0; i < 9; ++i) texts.push_back(test::pinOf(i));
             // Sorted as well, so that the ninth pin is the reason for the refusal and not the
             // order.
             std::sort(texts.begin(), texts.end());
             for (auto& t : texts) pins.emplace_back(t);
             e["pins"] = pins;
         }, false},
        {"pins out of order", [](Object& e) {
             std::vector<std::string> texts{test::pinOf(1), test::pinOf(2)};
             // Sorting through reverse iterators leaves the texts descending, whichever of the two
             // pins is the smaller.
             std::sort(texts.rbegin(), texts.rend());
             e["pins"] = Array{texts[0], texts[1]};
         }, false},
        {"pin repeated", [](Object& e) { e["pins"] = Array{test::pinOf(1), test::pinOf(1)}; }, false},
        {"pin not a pin", [](Object& e) { e["pins"] = Array{"sha256/abc"}; }, false},
        {"ports with an extra key", [](Object& e) { e["ports"] = Object{{"account", test::ports({1})}, {"peer", test::ports({2})}, {"x", test::ports({})}}; }, false},
        {"ports without peer", [](Object& e) { e["ports"] = Object{{"account", test::ports({1})}}; }, false},
        {"port repeated", [&](Object& e) { e["ports"] = setPorts({443, 443}, {1}); }, false},
        {"ports kept in order", [&](Object& e) { e["ports"] = setPorts({8443, 443}, {2, 1}); }, true},
        {"id self", [](Object& e) { e["id"] = "self"; }, false},
        {"id upper case", [](Object& e) { e["id"] = "S1"; }, false},
        {"host with a trailing dot", [](Object& e) { e["host"] = "s1.example."; }, false},
        {"host address", [](Object& e) { e["host"] = "10.0.0.1"; }, true},
        {"neutral as number", [](Object& e) { e["neutral"] = 0; }, false},
        {"connect as text", [](Object& e) { e["connect"] = "true"; }, false},
        {"roles as text", [](Object& e) { e["roles"] = "account"; }, false},
        {"missing host", [](Object& e) { e.erase("host"); }, false},
        {"extra key", [](Object& e) { e["port"] = 1; }, false},
        {"key half missing", [](Object& e) { e["key"] = Object{{"ecdsa", (*e["key"].objectValue())["ecdsa"]}}; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = encode(withEntry(c.change));
        if (c.ok) {
            const ServerList list = ServerList::parse(bytes);
            // Encoding the parsed value must give the input again, so no field of an entry is
            // dropped, reordered or normalised on the way.
            EXPECT_EQ(Canonical::encode(list.value()), bytes);
        } else {
            EXPECT_EQ(errorOf([&] { ServerList::parse(bytes); }), WireError::format);
        }
    }
}

TEST(ServerListTest, EntryKeepsWhatItWasGiven) {
    const Object list = withEntry([](Object& e) {
        e["ports"] = Object{{"account", test::ports({8443, 443})}, {"peer", test::ports({9})}};
        // Without the account role the entry remains a voter, so the count below stays at three.
        e["roles"] = roles({"vote"});
    });
    const ServerList parsed = ServerList::parse(encode(list));
    EXPECT_EQ(parsed.servers()[0].accountPorts(), (std::vector<std::uint16_t>{8443, 443}));
    EXPECT_EQ(parsed.voters(), 3u);
    // Builds a list with one server and takes its vote role away. The edit is written out because
    // withEntry starts from the default list, whose other servers would still vote.
    const Object noVoters = [] {
        Object l = test::listValue(1);
        Object e = *(*l["servers"].arrayValue())[0].objectValue();
        e["roles"] = roles({"account"});
        (*l["servers"].arrayValue())[0] = CanonicalValue(std::move(e));
        return l;
    }();
    // A list without voters is valid; parse accepts it and voters() reports zero.
    EXPECT_EQ(ServerList::parse(encode(noVoters)).voters(), 0u);
}

TEST(ServerRoleTest, RawValues) {
    std::vector<std::string> names;
    for (ServerRole role : allServerRoles) {
        names.emplace_back(rawValue(role));
        // Turning a role into text and back must give the same role, so two roles can never share
        // a name.
        EXPECT_EQ(serverRole(rawValue(role)), role);
    }
    // allServerRoles has to be in ascending order of its names, the same order that an entry's
    // role array must follow.
    EXPECT_TRUE(Canonical::isSortedSet(names));
    // Names are matched exactly: a capital letter or an empty text gives no role instead of an
    // error.
    EXPECT_FALSE(serverRole("Vote").has_value());
    EXPECT_FALSE(serverRole("").has_value());
}

}  // namespace
}  // namespace qel
