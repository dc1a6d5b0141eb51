/*
 * Checks the restricted client that is left after a pin mismatch: when it is given out, which
 * requests it writes, when it refuses them, and how what it receives reaches the store. The tests
 * run a real ListStore over an in-memory directory, with a revocation state file written before
 * the store opens. Greetings are signed and verified for real, because the client learns the
 * server's features only through them. A refusal is read through errorOf, whose reject text is
 * "none" when nothing was thrown.
 */
#include "QELServerList/ListFile.h"
#include "QELServerList/ListStoreFileError.h"
#include "QELServersSession/Greeting.h"
#include "QELServersSession/ServerRoute.h"
#include "QELServersSession/UpdatesOnlyClient.h"
#include "SessionDocuments.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace qel {
namespace {

using test::errorOf;

// Files of one directory, in memory.
class MemoryFiles final : public ListStoreFiles {
public:
    // An unwritten name throws the missing code instead of returning empty bytes, so an absent
    // file and an empty one stay distinct.
    Bytes read(const std::string& name) override {
        const auto found = files.find(name);
        if (found == files.end()) throw ListStoreFileError(ListStoreFileError::Code::missing);
        return found->second;
    }
    // Replaces the whole file and copies the bytes out of the view, so the caller's buffer may go
    // away afterwards.
    void write(const std::string& name, ByteView data) override { files[name] = Bytes(data.begin(), data.end()); }
    void remove(const std::string& name) override { files.erase(name); }
    std::vector<std::string> names() override {
        std::vector<std::string> out;
        for (const auto& [name, bytes] : files) out.push_back(name);
        return out;
    }

    // Public so that a test can copy the whole directory and compare it later.
    std::map<std::string, Bytes> files;
};

constexpr std::int64_t now = 1700000000;

// A 32-byte value with n big-endian in its first two bytes: 1000 gives 03 e8 and then zeros.
// Values are distinct below 65536, and rising n gives rising byte order.
Bytes numbered(std::size_t n) {
    Bytes bytes(32, 0);
    bytes[0] = static_cast<std::uint8_t>(n >> 8);
    bytes[1] = static_cast<std::uint8_t>(n);
    return bytes;
}

// Built once on first use. The verifier lambdas below capture nothing and reach the keyset through
// this function each time they run.
const ReleaseKeyset& releaseKeyset() {
    static const ReleaseKeyset keyset = test::keyset(3, 2);
    return keyset;
}

// A store over the session list (seq 9) whose revocation memory, as read
// from its state file, holds `keys` revoked release keys and `pinned`
// pinned lists.
std::shared_ptr<ListStore> storeWith(std::shared_ptr<MemoryFiles> files, std::size_t keys, std::size_t pinned) {
    RevocationMemory memory;
    std::unordered_set<Fingerprint> releaseKeys;
    // Each revoked fingerprint also goes into the release keys handed to the store, so the state
    // file names only keys the store was told about.
    for (std::size_t n = 0; n < keys; ++n) {
        memory.keys.insert(Fingerprint::fromBytes(numbered(n)));
        releaseKeys.insert(Fingerprint::fromBytes(numbered(n)));
    }
    for (std::size_t n = 0; n < pinned; ++n) {
        // Every digest goes into both containers, so each remembered list is a pinned one. The
        // big-endian numbering keeps the vector in ascending order.
        memory.lists.push_back(numbered(1000 + n));
        memory.pinned.insert(numbered(1000 + n));
    }
    // Must come before open below: the state file is the only way the requested counts reach the
    // store.
    files->write(std::string(ListStore::revokedName), ListStore::encodeRevocations(memory));
    auto store = std::make_shared<ListStore>(
        files, test::sessionList(), 1, releaseKeys,
        [](ByteView file, const std::unordered_set<Fingerprint>& revoked) {
            const ReleaseKeyset keysets[] = {releaseKeyset()};
            return ListFile::verify(file, keysets, revoked);
        },
        [](ByteView file, const std::unordered_set<Fingerprint>& revokedKeys, const std::set<Bytes>& revokedLists) {
            return RevocationFile::verify(file, releaseKeyset(), revokedKeys, revokedLists).list;
        });
    store->open(now);
    return store;
}

// The state file is written here too, holding an empty memory.
std::shared_ptr<ListStore> plainStore() { return storeWith(std::make_shared<MemoryFiles>(), 0, 0); }

// Features are replaced before signing, so the signature covers them. The nonce 0x11 and tls 0x22
// passed to verify have to match the values in greetingRecord.
Greeting greetingWith(std::vector<std::string> features) {
    CanonicalValue::Object record = test::greetingRecord();
    CanonicalValue::Array array;
    for (const std::string& f : features) array.emplace_back(f);
    record["features"] = std::move(array);
    return Greeting::verify(test::signedGreeting(record), test::inForce(test::sessionList()), "a", 443,
                            test::filled(0x11), test::filled(0x22));
}

ServerRoute routeA() { return ServerRoute(*test::sessionList().server("a"), 443); }

TEST(UpdatesOnlyClientTest, OnlyAPinMismatchGivesAClient) {
    using C = AccountTLSError::Code;
    const auto store = plainStore();
    // Every code in this list must give null, so that an ordinary failure such as a timeout never
    // leads to the restricted client.
    for (C code : {C::configuration, C::timeout, C::authentication, C::protocolFailure, C::connection, C::cancelled,
                   C::busy, C::backend}) {
        SCOPED_TRACE(std::string(AccountTLSError::rawValue(code)));
        EXPECT_EQ(UpdatesOnlyClient::after(AccountTLSError(code), routeA(), store), nullptr);
    }
    const auto client = UpdatesOnlyClient::after(AccountTLSError(C::pinMismatch), routeA(), store);
    // Stops the test here, since the lines below dereference the client.
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->host(), "h1.example.net");
    EXPECT_EQ(client->port(), 443);
    EXPECT_TRUE(client->features().empty());
    EXPECT_EQ(client->store(), store);
    const AccountTLSConfiguration configuration = client->configuration(AccountTLSTrust::system());
    // The pin that did not match is not carried over: the configuration holds no pins and relies
    // on the trust passed in by the caller.
    EXPECT_TRUE(configuration.pins().empty());
    EXPECT_EQ(configuration.connectTimeout(), 15);
    EXPECT_EQ(configuration.ioTimeout(), 15);
    EXPECT_EQ(configuration.host(), "h1.example.net");
}

TEST(UpdatesOnlyClientTest, RequestRules) {
    // No greeting is delivered to this client, so its features stay empty. That is why
    // update_revoked is expected to be unsupported below.
    UpdatesOnlyClient client("h1.example.net", 443, plainStore());
    struct Case {
        const char* name;
        std::string operation;
        std::int64_t i;
        CanonicalValue::Object fields;
        std::string expected;
    };
    // The login row also carries the reserved field i, yet expects "forbidden": the operation is
    // judged before the field names. Fields i and t are refused because request writes both
    // itself. The oversized name fills 4096 bytes before the rest of the header is counted.
    const Case cases[] = {
        {"hello", "hello", 1, {}, "forbidden"},
        {"login", "login", 1, {{"i", 1}}, "forbidden"},
        {"servers_put", "servers_put", 1, {}, "forbidden"},
        {"login field", "servers_get", 1, {{"login", "anna"}}, "forbidden"},
        {"dev field", "update_check", 1, {{"dev", "00"}}, "forbidden"},
        {"via field", "update_get", 1, {{"via", "device"}}, "forbidden"},
        {"field i", "servers_get", 1, {{"i", 2}}, "format"},
        {"field t", "servers_get", 1, {{"t", "x"}}, "format"},
        {"request number 2^53", "servers_get", 9007199254740992, {}, "format"},
        {"negative request number", "servers_get", -1, {}, "format"},
        {"control byte", "update_check", 1, {{"v", "a\x01"}}, "format"},
        {"oversized", "update_get", 1, {{"name", std::string(4096, 'x')}}, "size"},
        {"revocations before a greeting", "update_revoked", 1, {}, "unsupported"},
        {"seq only", "servers_get", 5, {{"seq", 9}}, "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorOf([&] { client.request(c.operation, c.i, c.fields); }).reject(), c.expected);
    }
    // Members come out in key order, so seq lands between i and t whatever the order of the
    // arguments.
    const Bytes header = client.request("servers_get", 5, {{"seq", 9}});
    EXPECT_EQ(std::string(header.begin(), header.end()), R"({"i":5,"seq":9,"t":"servers_get"})");
    EXPECT_TRUE(UpdatesOnlyClient::permits("update_get"));
    EXPECT_FALSE(UpdatesOnlyClient::permits("servers_put"));
}

TEST(UpdatesOnlyClientTest, RevocationsWaitForTheFeature) {
    UpdatesOnlyClient client("h1.example.net", 443, plainStore());
    client.greeted(greetingWith({"servers-1"}));
    EXPECT_EQ(errorOf([&] { client.request("update_revoked", 1, {}); }), WireError::unsupported);
    // A later greeting replaces the features of the earlier one. Appending would leave three
    // entries, not the two expected next.
    client.greeted(greetingWith({"servers-1", "updates-2"}));
    EXPECT_EQ(client.features(), (std::vector<std::string>{"servers-1", "updates-2"}));
    const Bytes header = client.request("update_revoked", 2, {});
    EXPECT_EQ(std::string(header.begin(), header.end()), R"({"i":2,"t":"update_revoked"})");
}

TEST(UpdatesOnlyClientTest, OverflowedMemoryStopsAsking) {
    // The two flags are separate: overflow stops servers_get, while stopped stops the update
    // operations.
    struct Case {
        const char* name;
        std::size_t keys;
        std::size_t pinned;
        bool overflow;
        bool stopped;
    };
    // Both bounds are inclusive, so exactly maxRevoked keys is still fine. One key more sets both
    // flags, but one pinned list too many sets only the second, and server lists can still be
    // fetched.
    const Case cases[] = {
        {"clear", 3, 3, false, false},
        {"keys at the bound", ListStore::maxRevoked, 0, false, false},
        {"keys over the bound", ListStore::maxRevoked + 1, 0, true, true},
        {"pinned lists over the bound", 0, ListStore::maxRevokedLists + 1, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto store = storeWith(std::make_shared<MemoryFiles>(), c.keys, c.pinned);
        // Confirms the state the row is meant to set up, since the refusals below mean nothing
        // without it.
        ASSERT_EQ(store->revocationOverflow(), c.overflow);
        ASSERT_EQ(store->revocationsStopped(), c.stopped);
        UpdatesOnlyClient client("h1.example.net", 443, store);
        // Without this feature update_revoked would be refused as unsupported, which would hide
        // the overflow result.
        client.greeted(greetingWith({"updates-2"}));
        for (const char* op : {"servers_get", "update_check", "update_get", "update_revoked"}) {
            SCOPED_TRACE(op);
            // The string_view makes this compare text and not pointers. With too many pinned
            // lists, servers_get looks at overflow (false) and expects "none", while update_get
            // looks at stopped (true) and expects "overflow".
            const bool refused = std::string_view(op) == "servers_get" ? c.overflow : c.stopped;
            EXPECT_EQ(errorOf([&] { UpdatesOnlyClient::admit(op, *store); }).reject(), refused ? "overflow" : "none");
            EXPECT_EQ(errorOf([&] { client.request(op, 1, {}); }).reject(), refused ? "overflow" : "none");
        }
        // admit applies only the overflow rule. It lets servers_put through even in a stopped
        // store; refusing that operation is left to request.
        EXPECT_EQ(errorOf([&] { UpdatesOnlyClient::admit("servers_put", *store); }).reject(), "none");
        // A forbidden operation is refused before the overflow rule.
        EXPECT_EQ(errorOf([&] { client.request("login", 1, {}); }).reject(), "forbidden");
    }
    EXPECT_EQ(UpdatesOnlyClient::overflowMessage(),
              "Слишком много отзывов — установите новую версию вручную с qel.invalid");
}

TEST(UpdatesOnlyClientTest, DeliveriesGoToTheStore) {
    auto files = std::make_shared<MemoryFiles>();
    const auto store = storeWith(files, 0, 0);
    UpdatesOnlyClient client("h1.example.net", 443, store);

    const std::map<std::string, Bytes> before = files->files;
    // A reply without a revocation file is a normal outcome: the store stays ready and writes
    // nothing.
    EXPECT_EQ(client.receiveRevoked(std::nullopt, now), ListStoreCondition::ready);
    EXPECT_EQ(files->files, before);

    // Sequence 10 is one above the session list's 9, which makes this list new to the store.
    CanonicalValue::Object newer = test::listValue(3, 10);
    const Bytes listBytes = Canonical::encode(CanonicalValue(newer));
    EXPECT_EQ(client.receiveList(test::listFile(listBytes, {0, 1}), now), ListAcceptance::newList);
    ASSERT_EQ(store->stored().size(), 1u);
    EXPECT_EQ(store->stored()[0].list.seq(), 10);
    // The same bytes with one signature instead of two are refused, so already holding the list
    // does not excuse a short signature set.
    EXPECT_EQ(errorOf([&] { client.receiveList(test::listFile(listBytes, std::vector<std::size_t>{0}), now); }), WireError::signature);

    // Names the fingerprint of the list stored just above, so accepting this file has to remove
    // that list again. A single signer is enough here, unlike for the list.
    CanonicalValue::Object revocation{
        {"digests", CanonicalValue::Array{}}, {"issued", now}, {"keys", CanonicalValue::Array{}},
        {"kind", "revoked"}, {"lists", CanonicalValue::Array{Hex::encode(store->stored()[0].list.fingerprint())}},
        {"notes", ""}, {"product", "Yelto"}, {"sha256", CanonicalValue::Array{}}, {"v", 2},
    };
    EXPECT_EQ(client.receiveRevoked(test::revocationFile(revocation, {0}), now), ListStoreCondition::ready);
    EXPECT_TRUE(store->stored().empty());
}

}  // namespace
}  // namespace qel
