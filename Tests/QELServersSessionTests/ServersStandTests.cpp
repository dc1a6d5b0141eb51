// Against qel-stand --servers over real TLS: the channel to a listed
// server's route, and the stand's list exchange taken in by a list store.

#include "QELAccountTLS/AccountTLSError.h"
#include "QELAccountTLS/Connection.h"
#include "QELServerList/DiskListStoreFiles.h"
#include "QELServerList/ListFile.h"
#include "QELServerList/ListStore.h"
#include "QELServersSession/ChannelToRoute.h"
#include "QELWire/Binary.h"
#include "SessionDocuments.h"
#include "StandProcess.h"
#include "SyncRun.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include <chrono>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace qel {
namespace {

using testing::StandProcess;

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened yields an empty
// string, so the failure shows up later, in whatever parses the text.
std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

Bytes readBytes(const std::filesystem::path& path) { return bytesOf(readText(path)); }

ChannelOptions options() { return ChannelOptions{256, 4194304, 10, 10, 10}; }

// Whole seconds, the unit in which the store is given the current time.
std::int64_t now() { return static_cast<std::int64_t>(std::time(nullptr)); }

// What a stand with --servers wrote into its state directory.
struct Listing {
    // Reads everything into its own members, so a Listing stays usable after its stand has gone;
    // the restart test relies on that to compare two runs. The files must already be written,
    // which is why a Listing is made after the StandProcess.
    explicit Listing(const StandProcess& stand)
        : baked(ServerList::parse(readBytes(stand.state() / "servers" / "list.json"))),
          keyset(ReleaseKeyset::parse(readBytes(stand.state() / "servers" / "keyset.json"))),
          trust(AccountTLSTrust::customPEM(bytesOf(stand.caPEM()))) {
        // Each entry is an id and a port parted by white space, such as "s1 7001". Reading stops
        // at the first pair that does not parse, and a repeated id keeps its last port.
        std::istringstream lines(readText(stand.state() / "servers" / "ports.txt"));
        std::string id;
        int port = 0;
        while (lines >> id >> port) ports[id] = port;
    }

    // The id must be in both the list and the port table: the entry is followed unchecked, while a
    // missing port throws std::out_of_range.
    ServerRoute route(const std::string& id) const { return ServerRoute(*baked.server(id), ports.at(id)); }

    ServerList baked;
    ReleaseKeyset keyset;
    AccountTLSTrust trust;
    std::map<std::string, int> ports;
};

// A link that counts its closes and passes everything to a real connection.
class CountingLink : public ChannelLink {
public:
    // inner_ is built from the member connection_ and not from the parameter, which has already
    // been moved from and is null by then.
    explicit CountingLink(std::shared_ptr<AccountTLSConnection> connection)
        : connection_(std::move(connection)), inner_(connection_) {}

    asio::awaitable<AccountTLSPeer> verifiedPeer() override { return inner_.verifiedPeer(); }
    asio::awaitable<ChannelSessionStart> openSession() override { return inner_.openSession(); }
    // Counts before passing the call on, so a close that throws is counted as well, and a second
    // close would raise the count to 2.
    void close() override {
        ++closes;
        inner_.close();
    }

    // Gives access to the real connection past the link, so a test can ask whether it has truly
    // ended and need not rely on the count.
    const std::shared_ptr<AccountTLSConnection>& connection() const { return connection_; }
    int closes = 0;

private:
    std::shared_ptr<AccountTLSConnection> connection_;
    // Must stay below connection_, because members are initialised in declaration order and this
    // one takes a copy of that pointer.
    TLSConnectionLink inner_;
};

// One io_context serves a whole test. Nothing runs on it in the background: each helper starts a
// coroutine, drives the context until it has a result and then returns, so the test bodies read as
// plain sequential code.
class ServersStandTest : public ::testing::Test {
protected:
    // Lets closed channels and connections finish on the context before it goes away.
    void TearDown() override {
        // A context that ran out of work is stopped, and without the restart run_for() would
        // return at once and leave the pending closes undone. The run ends early when no work is
        // left and after five seconds at the latest.
        io_.restart();
        io_.run_for(std::chrono::seconds(5));
    }

    // The lambda captures by reference, which holds because runToEnd() returns after the coroutine
    // has finished. Errors of the opening come out here as exceptions.
    OpenedChannel open(const ServerRoute& route, const AccountTLSTrust& trust) {
        return testing::runToEnd(io_, [&]() -> asio::awaitable<OpenedChannel> {
            auto opening = ChannelToRoute::open(io_.get_executor(), route, trust, options());
            co_return co_await std::move(opening);
        });
    }

    // Connects with the CA alone (no pins), then opens the route over that link.
    std::string openOverLink(const ServerRoute& route, const std::string& host, int port,
                             const AccountTLSTrust& trust, std::shared_ptr<CountingLink>& link) {
        // The empty pin list lets the handshake pass on the CA alone, so the check of the leaf is
        // left to the route.
        const AccountTLSConfiguration unpinned(host, port, trust, {}, 10, 10, std::nullopt, false, false);
        auto connection = testing::runToEnd(io_, [&]() { return AccountTLSConnection::connect(io_.get_executor(), unpinned); });
        // Set before the opening is tried, so the caller can look at the link even when the route
        // refuses it.
        link = std::make_shared<CountingLink>(connection);
        try {
            testing::runToEnd(io_, [&]() -> asio::awaitable<OpenedChannel> {
                auto opening = ChannelToRoute::open(io_.get_executor(), route, link,
                                                    std::make_shared<SystemChannelClock>(), options());
                co_return co_await std::move(opening);
            });
        } catch (const WireError& e) {
            // Only a WireError becomes a code. Any other exception, such as an AccountTLSError
            // from the connection, leaves the helper and fails the test.
            return e.reject();
        }
        return "none";
    }

    // Whether the connection under a link has ended: a closed connection
    // refuses every later operation.
    bool ended(const CountingLink& link) {
        // Asks for the peer again as a probe: an AccountTLSError means the connection has ended,
        // an answer means it is still open. Other exceptions are not taken as an end.
        try {
            testing::runToEnd(io_, [&]() { return link.connection()->verifiedPeer(); });
        } catch (const AccountTLSError&) {
            return true;
        }
        return false;
    }

    // Callers that may get a binary body back pass a limit above 0; the default of 0 serves
    // requests whose reply fields are all that matters.
    Reply ask(const std::shared_ptr<FrameChannel>& channel, ChannelRequest request, std::int64_t limit = 0) {
        return testing::runToEnd(io_, [&]() -> asio::awaitable<Reply> {
            auto asking = channel->request(request, std::nullopt, limit, ChannelPriority::service);
            co_return co_await std::move(asking);
        });
    }

    asio::io_context io_;
};

TEST_F(ServersStandTest, EveryListedServerOpensWithItsPin) {
    // Two limits are set on purpose, one of them negative. The greeting below must contain blob
    // alone, so the negative chunk limit does not reach the client.
    StandProcess stand({"--servers", "3", "--limit", "blob=4194304", "--limit", "chunk=-5"});
    const Listing listing(stand);
    ASSERT_EQ(listing.baked.servers().size(), 3u);
    ASSERT_EQ(listing.ports.size(), 3u);
    // The first listed server answers on the stand's main port, a fact the tests below use to
    // reach s1.
    EXPECT_EQ(listing.ports.at("s1"), stand.port());
    // The list file it holds is the baked list signed to the keyset's threshold.
    const ReleaseKeyset keysets[] = {listing.keyset};
    EXPECT_EQ(ListFile::verify(readBytes(stand.state() / "servers" / "list.qelsrv"), keysets, {}), listing.baked);
    // Two of the three release keys are enough to sign a list.
    EXPECT_EQ(listing.keyset.threshold(), 2);
    EXPECT_EQ(listing.keyset.release().size(), 3u);
    EXPECT_EQ(listing.keyset.delayDays(), 1);
    EXPECT_TRUE(listing.keyset.revoke().has_value());

    // Collects the first pin of each route. A set drops duplicates, so a size of 3 at the end
    // proves that each server has a leaf of its own, and the stand's pin must be one of them.
    std::set<std::string> pins;
    for (const char* id : {"s1", "s2", "s3"}) {
        SCOPED_TRACE(id);
        const ServerRoute route = listing.route(id);
        pins.insert(route.pins().at(0));
        const OpenedChannel opened = open(route, listing.trust);
        EXPECT_EQ(opened.negotiatedTLS, "TLS1.3");
        // The digest reported for the channel is that of the pin expected for this server, which
        // ties the connection to its list entry.
        EXPECT_EQ(opened.tls, Pin::digest(route.pins().at(0)));
        EXPECT_EQ(opened.greeting.features, (std::vector<std::string>{"client-version-1", "room-1", "servers-1", "users-1"}));
        EXPECT_EQ(opened.greeting.limits, (std::map<std::string, std::int64_t, std::less<>>{{"blob", 4194304}}));
        opened.channel->close();
    }
    EXPECT_EQ(pins.size(), 3u);
    EXPECT_TRUE(pins.contains(stand.pin()));
}

TEST_F(ServersStandTest, ListExchangeFeedsTheStore) {
    StandProcess stand({"--servers", "3", "--test-mode"});
    const Listing listing(stand);
    const std::filesystem::path storeDir = stand.state() / "client-store";
    std::filesystem::create_directories(storeDir);
    // The store starts with the baked list and works in a directory of its own, without file
    // protection, so nothing from an earlier run can affect the result.
    ListStore store(std::make_shared<DiskListStoreFiles>(storeDir, ListFileProtection::noProtection), listing.baked,
                    listing.keyset);
    ASSERT_EQ(store.open(now()), ListStoreCondition::ready);

    const OpenedChannel opened = open(listing.route("s2"), listing.trust);
    const auto channel = opened.channel;
    // The list is fetched from s2, not from the main port, and matches what the store was built
    // with, so accepting it reports "known" and adds nothing new.
    const Reply first = ask(channel, ChannelRequest("servers_get"), 204800);
    ASSERT_TRUE(first.body.has_value());
    EXPECT_EQ(store.accept(*first.body, now()), ListAcceptance::known);
    // No list has been withdrawn yet, which the stand answers with a reply without a body, not
    // with an error.
    const Reply noRevocations = ask(channel, ChannelRequest("update_revoked"), 112640);
    EXPECT_FALSE(noRevocations.body.has_value());
    EXPECT_FALSE(ask(channel, ChannelRequest("servers_put"), 0).body.has_value());

    // Makes the stand switch to a list with the next sequence number. The reply names its
    // fingerprint, which must match the one the store computes from the fetched file.
    const Reply swapped = ask(channel, ChannelRequest("test_servers", {{"make", "newer"}}));
    const Reply newer = ask(channel, ChannelRequest("servers_get"), 204800);
    ASSERT_TRUE(newer.body.has_value());
    EXPECT_EQ(store.accept(*newer.body, now()), ListAcceptance::newList);
    // One list is stored after the switch, and it is the newer one, so stored() does not include
    // the baked list.
    ASSERT_EQ(store.stored().size(), 1u);
    const ServerList& stored = store.stored()[0].list;
    EXPECT_EQ(stored.seq(), listing.baked.seq() + 1);
    EXPECT_EQ(*swapped.fields.find("fingerprint")->stringValue(), Hex::encode(stored.fingerprint()));

    const Reply revoked = ask(channel, ChannelRequest("test_servers", {{"make", "revocation"}}));
    EXPECT_EQ(*revoked.fields.find("fingerprint")->stringValue(), Hex::encode(stored.fingerprint()));
    const Reply file = ask(channel, ChannelRequest("update_revoked"), 112640);
    ASSERT_TRUE(file.body.has_value());
    // Copied before the revocation, because the list it belongs to leaves the store in the next
    // step.
    const Bytes withdrawn = store.stored()[0].list.fingerprint();
    // Withdrawing the newer list empties the store but leaves it ready, because the baked list was
    // not revoked and can still serve. The fingerprint is remembered among the revoked lists.
    EXPECT_EQ(store.revoke(*file.body, now()), ListStoreCondition::ready);
    EXPECT_TRUE(store.stored().empty());
    EXPECT_TRUE(store.revokedLists().contains(withdrawn));
    EXPECT_FALSE(store.bakedRevoked());

    // The clash has the same sequence number as the withdrawn list but another fingerprint, so the
    // number alone does not identify a list.
    const Reply clash = ask(channel, ChannelRequest("test_servers", {{"make", "clash"}}));
    EXPECT_EQ(*clash.fields.find("seq")->numberText(), std::to_string(listing.baked.seq() + 1));
    EXPECT_NE(*clash.fields.find("fingerprint")->stringValue(), Hex::encode(withdrawn));
    channel->close();
}

TEST_F(ServersStandTest, ARestartKeepsTheKeysAndRenumbersOtherPorts) {
    // mkdtemp() replaces the six X in place, so the string must be writable, and the path is taken
    // from it afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "qel-servers-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path state = pattern;
    std::optional<Listing> first;
    {
        // The inner block ends the first stand before the second starts on the same directory. The
        // Listing lies outside the block because it is compared later.
        StandProcess stand({"--servers", "2"}, "127.0.0.1", state);
        first.emplace(stand);
    }
    for (const char* name : {"release-1.key", "release-2.key", "release-3.key", "revoke.key", "service.key",
                             "server-1.key", "server-2.key", "leaf-2.key"}) {
        SCOPED_TRACE(name);
        const auto perms = std::filesystem::status(state / "servers" / name).permissions();
        // The mask drops bits such as set-user-ID, and what is left must be exactly read and write
        // for the owner. Nobody else may read a private key.
        EXPECT_EQ(perms & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    {
        StandProcess stand({"--servers", "2"}, "127.0.0.1", state);
        const Listing second(stand);
        EXPECT_EQ(second.keyset, first->keyset);
        // The second run may or may not get the same ports, so both outcomes are covered: with the
        // same ports the list stays equal, with others its sequence number rises by exactly 1.
        const bool samePorts = second.ports == first->ports;
        EXPECT_EQ(second.baked.seq(), first->baked.seq() + (samePorts ? 0 : 1));
        EXPECT_EQ(second.baked == first->baked, samePorts);
        for (const char* id : {"s1", "s2"}) {
            SCOPED_TRACE(id);
            // Whatever happens to the ports, keys and pins must survive the restart, or clients
            // holding the earlier list could no longer recognise the servers.
            EXPECT_EQ(second.baked.server(id)->key(), first->baked.server(id)->key());
            EXPECT_EQ(second.baked.server(id)->pins(), first->baked.server(id)->pins());
        }
    }
    std::filesystem::remove_all(state);
}

// An entry for the stand's own listener: host, port and pin of the stand.
ServerEntry entryFor(const std::string& pin, int port) {
    CanonicalValue::Object object = test::keyedEntry("s1", 0, "127.0.0.1");
    object["pins"] = CanonicalValue::Array{pin};
    // The peer port 1 is a filler that no test connects to; the account port is the one a route is
    // built from.
    object["ports"] = CanonicalValue::Object{{"account", test::ports({port})}, {"peer", test::ports({1})}};
    return ServerEntry(CanonicalValue(object));
}

TEST_F(ServersStandTest, AStandWithoutTheServersFeatureIsUnsupported) {
    StandProcess stand({});
    const ServerRoute route(entryFor(stand.pin(), stand.port()), stand.port());
    const AccountTLSTrust trust = AccountTLSTrust::customPEM(bytesOf(stand.caPEM()));
    // The refusal is checked twice: here over a connection with pins, then over a counted link,
    // where its effect on the connection can be seen.
    EXPECT_EQ(test::errorOf([&] { open(route, trust); }), WireError::unsupported);
    std::shared_ptr<CountingLink> link;
    EXPECT_EQ(openOverLink(route, "127.0.0.1", stand.port(), trust, link), "unsupported");
    // A refused opening has to close the link it was given, once and not twice, and the probe
    // after it shows that the connection itself is gone.
    EXPECT_EQ(link->closes, 1);
    EXPECT_TRUE(ended(*link));
}

TEST_F(ServersStandTest, TLS12IsRefusedByTheRoute) {
    StandProcess stand({"--servers", "1", "--tls12-only"});
    const Listing listing(stand);
    const ServerRoute route = listing.route("s1");
    // The handshake succeeds on TLS 1.2, because the route's settings do not insist on 1.3. The
    // refusal is therefore a WireError from the route and not an AccountTLSError.
    EXPECT_EQ(test::errorOf([&] { open(route, listing.trust); }), WireError::tls);
    std::shared_ptr<CountingLink> link;
    EXPECT_EQ(openOverLink(route, "127.0.0.1", stand.port(), listing.trust, link), "tls");
    EXPECT_EQ(link->closes, 1);
    EXPECT_TRUE(ended(*link));
}

TEST_F(ServersStandTest, AnotherServersLeafIsNotAccepted) {
    StandProcess stand({"--servers", "3"});
    const Listing listing(stand);
    // The route of s2's pins to the port where s1 answers with its own leaf.
    CanonicalValue::Object s2 = *listing.baked.server("s2")->canonical().objectValue();
    // The entry keeps the pins of s2 but gets the port on which s1 listens. The port must be
    // listed as an account port, or building the route would fail first.
    s2["ports"] = CanonicalValue::Object{{"account", test::ports({stand.port()})}, {"peer", test::ports({1})}};
    const ServerRoute route(ServerEntry(CanonicalValue(s2)), stand.port());
    try {
        open(route, listing.trust);
        ADD_FAILURE() << "opened with another server's pin";
    } catch (const AccountTLSError& e) {
        // Here the pins are part of the connection settings, so the mismatch already stops the TLS
        // connection and the route's own check is not reached.
        EXPECT_EQ(e.code(), AccountTLSError::Code::pinMismatch);
    }
    // The same leaf over a link that did not check pins: the route refuses it.
    std::shared_ptr<CountingLink> link;
    EXPECT_EQ(openOverLink(route, "127.0.0.1", stand.port(), listing.trust, link), "tls");
    EXPECT_EQ(link->closes, 1);
    EXPECT_TRUE(ended(*link));
}

}  // namespace
}  // namespace qel
