/*
 * Takes links through whole sessions and checks three traces of each: the events reported, the
 * records stored and the peers pinned. The first tests join two real links, where a session goes
 * from connecting through comparing and confirming on both sides to secure, and then carries texts
 * and their acknowledgements. Others put a link with a pinned peer against a HandPeer, or against
 * a bare TLS wire, and send frames that break the form or the order. As everything runs on one
 * context and a fake clock, results can be read right after each step. Several tests build extra
 * links on the fixture's stores and pipes.
 */
#include "LanLinkFixture.h"
#include "QELClassicAccount/Lan/LanLink.h"
#include "QELWire/Binary.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qel {
namespace {

using namespace lantest;

TEST_F(LanLinkTest, FreshDevicesCompareFingerprintsThenBecomeSecureAndPin) {
    connect();
    // A failed check stops the test here, since the lines below index events[1] as the `verify`
    // event.
    ASSERT_EQ(dialler.kinds(), (std::vector<Kind>{Kind::connecting, Kind::verify}));
    ASSERT_EQ(acceptor.kinds(), (std::vector<Kind>{Kind::incoming, Kind::verify}));
    EXPECT_EQ(dialler.events[1].peerID, acceptor.identity.legacyID());
    // Each side is shown the other's fingerprint, not its own; that is what the two users compare.
    EXPECT_EQ(dialler.events[1].fingerprint, acceptor.identity.fingerprint());
    EXPECT_EQ(acceptor.events[1].peerID, dialler.identity.legacyID());
    EXPECT_EQ(acceptor.events[1].fingerprint, dialler.identity.fingerprint());

    // The peer confirming first changes nothing on this side until its own user does.
    run(acceptor.link->confirm());
    EXPECT_EQ(state(acceptor).phase, LanLink::Phase::verifying);
    EXPECT_EQ(state(dialler).phase, LanLink::Phase::verifying);
    run(dialler.link->confirm());
    EXPECT_EQ(dialler.last(Kind::secure)->peerID, acceptor.identity.legacyID());
    EXPECT_EQ(acceptor.last(Kind::secure)->peerID, dialler.identity.legacyID());
    EXPECT_EQ(state(dialler).phase, LanLink::Phase::secure);
    // `accepted` tells which side took the incoming connection. It says nothing about the user's
    // confirmation, which both sides have given by now.
    EXPECT_TRUE(state(acceptor).accepted);
    EXPECT_FALSE(state(dialler).accepted);

    // The dialler pins the address it dialled. The acceptor has no address it could dial back, so
    // its pin holds an empty host and port 0.
    EXPECT_EQ(dialler.store->pins(), (std::vector<LanPeerPin>{{acceptor.identity.legacyID(),
                                                               acceptor.identity.fingerprint(), "192.168.1.20", 45821}}));
    EXPECT_EQ(acceptor.store->pins(),
              (std::vector<LanPeerPin>{{dialler.identity.legacyID(), dialler.identity.fingerprint(), "", 0}}));
}

TEST_F(LanLinkTest, APinnedPairBecomesSecureWithoutComparing) {
    connect();
    confirmBoth();
    run(dialler.link->disconnect());
    // The side that disconnects ends without an error, while the other one sees its peer go and
    // reports `closed`.
    EXPECT_EQ(dialler.last(Kind::ended)->error, std::nullopt);
    EXPECT_EQ(acceptor.last(Kind::ended)->error, Code::closed);
    // Cleared so that the lists below describe the second session alone. In it `secure` follows
    // directly, without `verify` and without a confirm() from either side.
    dialler.events.clear();
    acceptor.events.clear();
    connect();
    EXPECT_EQ(dialler.kinds(), (std::vector<Kind>{Kind::connecting, Kind::secure}));
    EXPECT_EQ(acceptor.kinds(), (std::vector<Kind>{Kind::incoming, Kind::secure}));
}

// A stream whose writes fail the way the TCP stream's do (LanLinkError
// closed) once a write larger than `bound` went out: on the dialling side
// that write is the handshake's "identity", so the next one is "trust".
class WritesFailAfterALargeOne final : public ChannelTransport {
public:
    WritesFailAfterALargeOne(std::shared_ptr<ChannelTransport> inner, std::size_t bound)
        : inner_(std::move(inner)), bound_(bound) {}
    asio::awaitable<std::optional<Bytes>> read() override { return inner_->read(); }
    asio::awaitable<void> write(Bytes bytes) override {
        // The large write itself still goes out, because the flag it sets is looked at only by the
        // next call. Reads are passed on untouched, so the dialler can finish the handshake before
        // its own sending breaks.
        if (failing_) throw LanLinkError(Code::closed);
        if (bytes.size() > bound_) failing_ = true;
        auto writing = inner_->write(std::move(bytes));
        co_await std::move(writing);
    }
    void close() override { inner_->close(); }

private:
    std::shared_ptr<ChannelTransport> inner_;
    std::size_t bound_;
    bool failing_ = false;
};

// The first session pins both devices. In the second the link therefore sends its trust by itself,
// with no user step between the identity frame and the write that fails.
TEST_F(LanLinkTest, ATrustThatCannotBeWrittenToAPinnedPeerEndsWithTLS) {
    connect();
    confirmBoth();
    run(dialler.link->disconnect());
    dialler.events.clear();
    // The identity frame carries an ML-DSA key and signature: far above 8,000 bytes.
    dialHook = [this](std::string, std::uint16_t) -> asio::awaitable<std::shared_ptr<ChannelTransport>> {
        auto dialling = dialAcceptor();
        auto end = co_await std::move(dialling);
        co_return std::make_shared<WritesFailAfterALargeOne>(end, 8000);
    };
    connect();
    // The stream threw `closed`, yet the session ends with `tls`, and `secure` is not reported in
    // between.
    EXPECT_EQ(dialler.events, (std::vector<LanEvent>{LanEvent::of(Kind::connecting), LanEvent::ended(Code::tls)}));
    // The failed session neither drops the pin nor adds another.
    EXPECT_EQ(dialler.store->pins().size(), 1u);
}

TEST_F(LanLinkTest, TextsBothWaysAreDeliveredAndStoredOnce) {
    connect();
    confirmBoth();
    EXPECT_EQ(sendFrom(dialler, "привет"), nullptr);
    EXPECT_EQ(sendFrom(acceptor, "и тебе"), nullptr);
    const auto sent = dialler.store->records(acceptor.identity.legacyID());
    // Each device keeps one history for both directions: its own text with the delivery status,
    // and the peer's text marked as received.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(sent[0].outgoing);
    EXPECT_EQ(sent[0].status, LanRecord::Status::delivered);
    EXPECT_EQ(sent[1].text, "и тебе");
    EXPECT_EQ(sent[1].status, LanRecord::Status::received);
    const auto got = acceptor.store->records(dialler.identity.legacyID());
    ASSERT_EQ(got.size(), 2u);
    // Both devices file the text under the same identifier, which is how an acknowledgement finds
    // its record.
    EXPECT_EQ(got[0].id, sent[0].id);
    EXPECT_EQ(got[0].status, LanRecord::Status::received);
    EXPECT_EQ(got[1].status, LanRecord::Status::delivered);
}

TEST_F(LanLinkTest, ALostFileKeyStartsOverWithAComparisonAndKeepsTheOldFilesAside) {
    connect();
    confirmBoth();
    EXPECT_EQ(sendFrom(dialler, "before"), nullptr);
    run(dialler.link->disconnect());
    const auto history = dialler.folder.path() / LanStore::historyName(acceptor.identity.legacyID());
    // The raw bytes are read before the key goes, to be compared with the copies set aside.
    const std::string pins = test::fileText(dialler.folder.path() / "peers.bin");
    const std::string chat = test::fileText(history);
    // Removes just the key of the files. The encrypted files stay in the folder, but the store can
    // no longer read them.
    dialler.keychain->items.erase({LanStore::service(), "files"});

    // A new start of the device: a fresh store object on the same folder.
    dialler.store = std::make_shared<LanStore>(dialler.folder.path(), dialler.keychain, LanStore::service());
    // The link has to be rebuilt as well, since the old one was made with the old store. The
    // identity is unchanged, so the acceptor still knows this device.
    dialler.link = LanLink::make(io.get_executor(),
                                 {dialler.store, dialler.identity, clock, [] { return std::int64_t{9}; },
                                  [this](std::string, std::uint16_t) { return dialAcceptor(); },
                                  [this](const LanEvent& e) { dialler.events.push_back(e); }, 300});
    dialler.events.clear();
    connect();
    // With its pins unreadable the dialler treats the acceptor as a stranger and asks for the
    // comparison again.
    EXPECT_EQ(dialler.kinds(), (std::vector<Kind>{Kind::connecting, Kind::verify}));
    // The old file keeps its exact bytes under a new name, so starting over destroys nothing.
    EXPECT_EQ(test::fileText(dialler.folder.path() / "peers.bin.aside-1"), pins);
    EXPECT_EQ(test::fileText(history.string() + ".aside-1"), chat);
    EXPECT_TRUE(dialler.store->records(acceptor.identity.legacyID()).empty());
}

TEST_F(LanLinkTest, SendRefusesBadTextsAndSessionsThatAreNotSecure) {
    // Sending is refused both before a session and while the fingerprints are still being
    // compared.
    EXPECT_EQ(codeOf(sendFrom(dialler, "hi")), Code::notSecure);
    connect();
    EXPECT_EQ(codeOf(sendFrom(dialler, "hi")), Code::notSecure);
    confirmBoth();
    struct Case {
        std::string name;
        std::string text;
        std::optional<Code> code;
    };
    // The limit counts bytes, and "a" is one byte in UTF-8, so the last two cases sit exactly one
    // byte above the limit and on it.
    const std::vector<Case> cases = {
        {"empty", "", Code::text},
        {"blank", " \n\t", Code::text},
        {"one over", std::string(LanText::maxBytes + 1, 'a'), Code::text},
        {"at the limit", std::string(LanText::maxBytes, 'a'), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = dialler.store->records(acceptor.identity.legacyID()).size();
        EXPECT_EQ(codeOf(sendFrom(dialler, c.text)), c.code);
        // A refused text leaves no record behind, while an accepted one adds exactly one.
        EXPECT_EQ(dialler.store->records(acceptor.identity.legacyID()).size(), before + (c.code ? 0 : 1));
    }
}

TEST_F(LanLinkTest, DisconnectMarksUnacknowledgedTextsUnconfirmed) {
    connect();
    confirmBoth();
    // The acceptor's answers never come back: its writes are held.
    pipes.back()->holdWrites(1, true);
    // The send succeeds although no acknowledgement can arrive, so it does not wait for one.
    EXPECT_EQ(sendFrom(dialler, "lost"), nullptr);
    run(dialler.link->disconnect());
    EXPECT_EQ(dialler.last(Kind::ended)->error, std::nullopt);
    const auto records = dialler.store->records(acceptor.identity.legacyID());
    ASSERT_EQ(records.size(), 1u);
    // Not marked as failed, because the peer may have received the text; only its answer is
    // missing.
    EXPECT_EQ(records[0].status, LanRecord::Status::unconfirmed);
    // Once ended, nothing more is reported.
    const auto count = dialler.events.size();
    // The link has already reported its end, so a reject or another disconnect must not add a
    // second `ended` event.
    run(dialler.link->reject());
    run(dialler.link->disconnect());
    EXPECT_EQ(dialler.events.size(), count);
}

TEST_F(LanLinkTest, AnUnfinishedComparisonEndsAfterTheLimit) {
    connect();
    // One confirmation is not enough: both sides keep waiting, and the limit applies to the side
    // that has confirmed too.
    run(dialler.link->confirm());
    // One tick short of 300 seconds the comparison must still be open; the single tick added
    // afterwards ends it. The two steps together fix the limit exactly.
    clock->advance(300 * LanLink::second - 1);
    testing::drive(io);
    EXPECT_EQ(state(acceptor).phase, LanLink::Phase::verifying);
    clock->advance(1);
    testing::drive(io);
    const auto dialEnd = dialler.last(Kind::ended);
    const auto acceptEnd = acceptor.last(Kind::ended);
    // Both events are dereferenced below, so the test stops if either is missing.
    ASSERT_TRUE(dialEnd && acceptEnd);
    // Whichever limit is noticed first ends with verification; the other may see the drop.
    EXPECT_TRUE(dialEnd->error == Code::verification || acceptEnd->error == Code::verification);
    // The closed link still knows which peer it was talking to.
    EXPECT_FALSE(state(acceptor).peer == std::nullopt);
}

TEST_F(LanLinkTest, RejectingEndsWithVerificationAndPinsNothing) {
    connect();
    run(acceptor.link->reject());
    // The side whose user rejected reports `verification`; the other merely sees the connection
    // close.
    EXPECT_EQ(acceptor.last(Kind::ended)->error, Code::verification);
    EXPECT_EQ(dialler.last(Kind::ended)->error, Code::closed);
    EXPECT_TRUE(dialler.store->pins().empty());
    EXPECT_TRUE(acceptor.store->pins().empty());
}

TEST_F(LanLinkTest, KeysThatContradictAPinEndWithKeyChanged) {
    struct Case {
        std::string name;
        LanPeerPin pin;
    };
    // The first pin has the acceptor's ID with a different fingerprint. The second belongs to
    // another ID but to the address that is about to be dialled, so a new device there counts as a
    // changed key, not as a stranger.
    const std::vector<Case> cases = {
        {"same ID, other fingerprint", {acceptor.identity.legacyID(), std::string(64, 'f'), "", 0}},
        {"another device at a pinned address", {std::string(64, 'e'), std::string(64, 'f'), "192.168.1.20", 45821}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::LanTempFolder folder;
        auto store = std::make_shared<LanStore>(folder.path(), dialler.keychain, LanStore::service());
        store->trust(c.pin);
        Side probe(io, clock, [this](std::string, std::uint16_t) { return dialAcceptor(); });
        // The probe's own store and link are replaced, so this session runs with the prepared pin
        // and the dialler's identity. The Side then serves mainly to hold the events.
        probe.store = store;
        probe.link = LanLink::make(io.get_executor(),
                                   {store, dialler.identity, clock, [] { return std::int64_t{1}; },
                                    [this](std::string, std::uint16_t) { return dialAcceptor(); },
                                    [&probe](const LanEvent& e) { probe.events.push_back(e); }, 300});
        run(probe.link->connect("192.168.1.20", 45821));
        EXPECT_EQ(probe.last(Kind::ended)->error, Code::keyChanged);
        // The refused keys must not overwrite the pin they contradict.
        EXPECT_EQ(store->pins(), (std::vector<LanPeerPin>{c.pin}));
        // The acceptor takes one session at a time, so it has to be free before the next case
        // dials it.
        run(acceptor.link->disconnect());
    }
}

TEST_F(LanLinkTest, AddressesAreCheckedBeforeDialling) {
    // 300 does not fit in one part of an IPv4 address, and port 0 below cannot be dialled.
    run(dialler.link->connect("192.168.1.300", 45821));
    run(dialler.link->connect("192.168.1.20", 0));
    // There is no `connecting` event, which shows that the address was refused before a dial
    // began. The phase stays `idle`, so the same link can connect afterwards.
    EXPECT_EQ(dialler.events, (std::vector<LanEvent>{LanEvent::ended(Code::address), LanEvent::ended(Code::address)}));
    EXPECT_EQ(state(dialler).phase, LanLink::Phase::idle);
    connect();
    EXPECT_EQ(dialler.last(Kind::verify)->peerID, acceptor.identity.legacyID());
    // A second dial while a session runs changes nothing.
    const auto count = dialler.events.size();
    connect();
    // The second call is ignored without even an error event.
    EXPECT_EQ(dialler.events.size(), count);
}

TEST_F(LanLinkTest, ASecondIncomingConnectionIsRefusedAndTheDiallerSeesBusy) {
    connect();
    confirmBoth();
    // The third device dials the same acceptor, which already has a secure session.
    Side third(io, clock, [this](std::string, std::uint16_t) { return dialAcceptor(); });
    run(third.link->connect("192.168.1.20", 45821));
    // The third device is told the reason and does not just see a dropped connection.
    EXPECT_EQ(third.last(Kind::ended)->error, Code::busy);
    ASSERT_TRUE(acceptor.last(Kind::notice).has_value());
    EXPECT_EQ(acceptor.last(Kind::notice)->text, "Отклонено ещё одно подключение: сессия уже занята.");
    EXPECT_EQ(state(acceptor).phase, LanLink::Phase::secure);
    // The running session still carries texts after the refusal.
    EXPECT_EQ(sendFrom(dialler, "still here"), nullptr);
}

TEST_F(LanLinkTest, APeerHoldingThisDevicesIdentityIsRefused) {
    Side twin(io, clock, [](std::string, std::uint16_t) -> asio::awaitable<std::shared_ptr<ChannelTransport>> {
        throw LanLinkError(Code::unreachable);
    });
    // The link is rebuilt with the dialler's identity, so that two devices hold the same keys.
    twin.link = LanLink::make(io.get_executor(),
                              {twin.store, dialler.identity, clock, [] { return std::int64_t{1}; },
                               [](std::string, std::uint16_t) -> asio::awaitable<std::shared_ptr<ChannelTransport>> {
                                   throw LanLinkError(Code::unreachable);
                               },
                               [&twin](const LanEvent& e) { twin.events.push_back(e); }, 300});
    auto pipe = testing::Pipe::make();
    pipes.push_back(pipe);
    testing::spawn(io, twin.link->accept(pipe->end(1)));
    auto dial = [pipe](std::string, std::uint16_t) -> asio::awaitable<std::shared_ptr<ChannelTransport>> {
        co_return pipe->end(0);
    };
    // A separate link, because the fixture's own would dial the acceptor. It reports into
    // dialler.events, where the check below looks.
    auto link = LanLink::make(io.get_executor(), {dialler.store, dialler.identity, clock, [] { return std::int64_t{1}; },
                                                  dial, [this](const LanEvent& e) { dialler.events.push_back(e); }, 300});
    run(link->connect("10.0.0.2", 45821));
    // Both ends notice that the peer's keys are their own, and both refuse.
    EXPECT_EQ(dialler.last(Kind::ended)->error, Code::keyChanged);
    EXPECT_EQ(twin.last(Kind::ended)->error, Code::keyChanged);
}

TEST_F(LanLinkTest, HostileOrOutOfTurnFramesEndTheSessionWithProtocolError) {
    const std::string id = "0f8fad5b-d9cb-469f-a165-70867728950e";
    struct Case {
        std::string name;
        bool trusted;
        std::vector<std::string> frames;
        std::optional<Code> code;
        std::size_t stored;
    };
    // `trusted` says whether the peer sends its own trust first, and `stored` how many records
    // remain. A reused identifier with another text ends the session but keeps the first text. An
    // exact repeat is stored once and acknowledged twice, which covers a peer that missed the
    // first answer. The upper-case identifier is accepted and kept in lower case, and its unknown
    // field "x" is ignored.
    const std::vector<Case> cases = {
        {"message before trust", false, {R"({"type":"message","id":")" + id + R"(","text":"x"})"}, Code::protocolError, 0},
        {"second trust", true, {R"({"type":"trust"})"}, Code::protocolError, 0},
        {"type twice", true, {R"({"type":"message","type":"ack"})"}, Code::protocolError, 0},
        {"trailing text", true, {R"({"type":"trust"} x)"}, Code::protocolError, 0},
        {"no type", true, {R"({"id":"x"})"}, Code::protocolError, 0},
        {"type not a string", true, {R"({"type":3})"}, Code::protocolError, 0},
        {"unknown type", true, {R"({"type":"poke"})"}, Code::protocolError, 0},
        {"nested too deep", true, {R"({"type":"message","x":)" + std::string(32, '[') + std::string(32, ']') + "}"},
         Code::protocolError, 0},
        {"bad id", true, {R"({"type":"message","id":"nope","text":"x"})"}, Code::protocolError, 0},
        {"blank text", true, {R"({"type":"message","id":")" + id + R"(","text":" "})"}, Code::protocolError, 0},
        {"unknown ack", true, {R"({"type":"ack","id":")" + id + R"("})"}, Code::protocolError, 0},
        {"same id other text", true,
         {R"({"type":"message","id":")" + id + R"(","text":"a"})", R"({"type":"message","id":")" + id + R"(","text":"b"})"},
         Code::protocolError, 1},
        {"repeat is stored once", true,
         {R"({"type":"message","id":")" + id + R"(","text":"a"})", R"({"type":"message","id":")" + id + R"(","text":"a"})"},
         std::nullopt, 1},
        {"upper-case id", true, {R"({"type":"message","id":"0F8FAD5B-D9CB-469F-A165-70867728950E","text":"a","x":1})"},
         std::nullopt, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::LanTempFolder folder;
        auto store = std::make_shared<LanStore>(folder.path(), std::make_shared<test::MemoryKeychain>(), LanStore::service());
        auto pipe = testing::Pipe::make();
        pipes.push_back(pipe);
        // The hand peer acts as the TLS server, because the link under test dials.
        HandPeer peer(io, pipe->end(1));
        // With the peer pinned the link sends its trust without a user step, so the first frame
        // heard must be that trust.
        store->trust({peer.identity.legacyID(), peer.identity.fingerprint(), "10.0.0.2", 45821});
        std::vector<LanEvent> events;
        auto link = LanLink::make(io.get_executor(),
                                  {store, LanIdentity::generate(), clock, [] { return std::int64_t{5}; },
                                   [pipe](std::string, std::uint16_t) -> asio::awaitable<std::shared_ptr<ChannelTransport>> {
                                       co_return pipe->end(0);
                                   },
                                   [&events](const LanEvent& e) { events.push_back(e); }, 300});
        testing::spawn(io, peer.greet());
        run(link->connect("10.0.0.2", 45821));
        const auto first = peer.heard(io);
        ASSERT_FALSE(first.empty());
        EXPECT_EQ(first[0], nlohmann::json({{"type", "trust"}}));
        if (c.trusted) peer.say(io, R"({"type":"trust"})");
        // Frames go one at a time, and the link handles each before the next is sent. In the case
        // with two texts the first is therefore stored before the second arrives.
        for (const auto& f : c.frames) peer.say(io, f);
        const auto ended = std::find_if(events.begin(), events.end(), [](const LanEvent& e) { return e.kind == Kind::ended; });
        if (c.code) {
            ASSERT_NE(ended, events.end());
            EXPECT_EQ(ended->error, c.code);
        } else {
            EXPECT_EQ(ended, events.end());
            const auto acks = peer.heard(io);
            // One acknowledgement for each frame, the repeated message included.
            ASSERT_EQ(acks.size(), c.frames.size());
            for (const auto& ack : acks) EXPECT_EQ(ack, nlohmann::json({{"type", "ack"}, {"id", id}}));
        }
        const auto records = store->records(peer.identity.legacyID());
        EXPECT_EQ(records.size(), c.stored);
        for (const auto& r : records) EXPECT_EQ(r.id, id);
        // The link, the peer and the events are locals of this round, and callbacks refer to them.
        // Ending the session and closing the pipe lets the waiting coroutines finish before these
        // objects go.
        run(link->disconnect());
        pipe->closeAll();
        testing::drive(io);
    }
}

TEST_F(LanLinkTest, AnAckOrAMessageThatReusesASentIdentifierEndsWithProtocolError) {
    struct Case {
        std::string name;
        // What the peer says about the text the link sent, by its identifier.
        std::function<std::vector<std::string>(const std::string&)> frames;
        std::optional<Code> code;
        LanRecord::Status sent;
    };
    // The first ack settles the text, so a second one no longer matches anything outstanding and
    // ends the session, while the record stays delivered. An identifier in upper case still finds
    // its text. A message that reuses the identifier does not count as an ack, so the sent text
    // ends up unconfirmed.
    const std::vector<Case> cases = {
        {"the ack repeated",
         [](const std::string& id) {
             return std::vector<std::string>{R"({"type":"ack","id":")" + id + "\"}", R"({"type":"ack","id":")" + id + "\"}"};
         },
         Code::protocolError, LanRecord::Status::delivered},
        {"the ack in upper case",
         [](const std::string& id) {
             std::string upper = id;
             // toupper() is undefined for negative values, which a plain char can hold, hence the
             // cast to unsigned char first.
             for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
             return std::vector<std::string>{R"({"type":"ack","id":")" + upper + "\"}"};
         },
         std::nullopt, LanRecord::Status::delivered},
        // The same text too: only its direction tells it from a repeat.
        {"a message under the sent identifier",
         [](const std::string& id) {
             return std::vector<std::string>{R"({"type":"message","id":")" + id + R"(","text":"привет"})"};
         },
         Code::protocolError, LanRecord::Status::unconfirmed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::LanTempFolder folder;
        auto store = std::make_shared<LanStore>(folder.path(), std::make_shared<test::MemoryKeychain>(), LanStore::service());
        auto pipe = testing::Pipe::make();
        pipes.push_back(pipe);
        HandPeer peer(io, pipe->end(1));
        store->trust({peer.identity.legacyID(), peer.identity.fingerprint(), "10.0.0.2", 45821});
        std::vector<LanEvent> events;
        auto link = LanLink::make(io.get_executor(),
                                  {store, LanIdentity::generate(), clock, [] { return std::int64_t{5}; },
                                   [pipe](std::string, std::uint16_t) -> asio::awaitable<std::shared_ptr<ChannelTransport>> {
                                       co_return pipe->end(0);
                                   },
                                   [&events](const LanEvent& e) { events.push_back(e); }, 300});
        testing::spawn(io, peer.greet());
        run(link->connect("10.0.0.2", 45821));
        // Takes the link's trust off the wire, so the next call hears just the text.
        peer.heard(io);
        peer.say(io, R"({"type":"trust"})");
        auto sending = testing::spawn(io, link->send("привет"));
        testing::drive(io);
        ASSERT_FALSE(sending->error);
        const auto heard = peer.heard(io);
        ASSERT_EQ(heard.size(), 1u);
        // The link chooses the identifier when it sends, so the frames of each case can be built
        // only now.
        const std::string id = heard[0].at("id");
        const auto frames = c.frames(id);
        for (const auto& f : frames) peer.say(io, f);
        const auto ended = std::find_if(events.begin(), events.end(), [](const LanEvent& e) { return e.kind == Kind::ended; });
        if (c.code) {
            ASSERT_NE(ended, events.end());
            EXPECT_EQ(ended->error, c.code);
        } else {
            EXPECT_EQ(ended, events.end());
        }
        const auto records = store->records(peer.identity.legacyID());
        // Still one record, and an outgoing one: the peer's message under the same identifier was
        // neither added nor written over it.
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].id, id);
        EXPECT_TRUE(records[0].outgoing);
        EXPECT_EQ(records[0].status, c.sent);
        run(link->disconnect());
        pipe->closeAll();
        testing::drive(io);
    }
}

TEST_F(LanLinkTest, RejectingOrDisconnectingBeforeAnySessionEndsOnceAndThenNothing) {
    // Without a session a reject still reports one end and moves the link from `idle` to `closed`;
    // the calls after it then find nothing to end.
    run(dialler.link->reject());
    EXPECT_EQ(dialler.events, std::vector<LanEvent>{LanEvent::ended(Code::verification)});
    EXPECT_EQ(state(dialler).phase, LanLink::Phase::closed);
    run(dialler.link->reject());
    run(dialler.link->disconnect());
    EXPECT_EQ(dialler.events.size(), 1u);

    run(acceptor.link->disconnect());
    // A disconnect before a session is a clean end, so it carries no error, unlike the reject
    // above.
    EXPECT_EQ(acceptor.events, std::vector<LanEvent>{LanEvent::ended(std::nullopt)});
    EXPECT_EQ(state(acceptor).phase, LanLink::Phase::closed);
    // A closed link still takes a new session.
    connect();
    EXPECT_EQ(dialler.last(Kind::verify)->peerID, acceptor.identity.legacyID());
}

TEST_F(LanLinkTest, HandshakeFramesOutOfFormFailWithTLS) {
    struct Case {
        std::string name;
        std::function<std::string(const LanIdentity&, const VoiceTLSInfo&)> hello;
    };
    // Builds the hello of one case. An empty challenge stands for the right one, the nonce of this
    // TLS session, so that each case has exactly one wrong field.
    auto hello = [](std::string version, std::string challenge, std::size_t pqSize) {
        // Captures by value, since the returned function is called long after the arguments of
        // this call are gone.
        return [=](const LanIdentity& identity, const VoiceTLSInfo& info) {
            Bytes pq = identity.pq();
            // Cuts the key or pads it with bytes of 1; at 2592 it stays as it is.
            pq.resize(pqSize, 1);
            return R"({"type":"hello","version":)" + version + R"(,"challenge":")" +
                   (challenge.empty() ? Hex::encode(info.nonce) : challenge) + R"(","pq_public":")" + Base64::encode(pq) +
                   "\"}";
        };
    };
    // The number 3.0 is refused although it equals 3, so the version must be written as an
    // integer. The last challenge has the full 64 characters and fails for its "g" alone, while
    // the one before it is a digit short.
    const std::vector<Case> cases = {
        {"version 2", hello("2", "", 2592)},
        {"version as text", hello("\"3\"", "", 2592)},
        {"version 3.0", hello("3.0", "", 2592)},
        {"short key", hello("3", "", 2591)},
        {"long key", hello("3", "", 2593)},
        {"63-digit challenge", hello("3", std::string(63, 'a'), 2592)},
        {"non-hex challenge", hello("3", std::string(63, 'a') + "g", 2592)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto pipe = testing::Pipe::make();
        pipes.push_back(pipe);
        auto peerIdentity = LanIdentity::generate();
        // A bare wire is used here and not a HandPeer, whose greet() would go on to run the
        // regular handshake and send a correct hello.
        auto wire = VoiceWireIO::make(io.get_executor(), peerIdentity.tlsCore(true), pipe->end(1), [] {});
        auto shaking = testing::spawn(io, wire->handshake(true));
        std::vector<LanEvent> events;
        auto link = LanLink::make(io.get_executor(),
                                  {dialler.store, dialler.identity, clock, [] { return std::int64_t{5}; },
                                   [pipe](std::string, std::uint16_t) -> asio::awaitable<std::shared_ptr<ChannelTransport>> {
                                       co_return pipe->end(0);
                                   },
                                   [&events](const LanEvent& e) { events.push_back(e); }, 300});
        testing::spawn(io, link->connect("10.0.0.9", 45821));
        testing::drive(io);
        // TLS itself has to succeed first: the hello is built from the nonce of its result, and
        // the failure under test must come from the frame.
        ASSERT_TRUE(shaking->value.has_value());
        testing::spawn(io, wire->send(bytesOf(c.hello(peerIdentity, *shaking->value))));
        testing::drive(io);
        ASSERT_FALSE(events.empty());
        // The session ends on the malformed hello alone, without waiting for the time limit, as
        // the clock has not moved.
        EXPECT_EQ(events.back(), LanEvent::ended(Code::tls));
        pipe->closeAll();
        testing::drive(io);
    }
}

TEST_F(LanLinkTest, AHandshakeThatStallsEndsWithTLSAfterFifteenSeconds) {
    auto pipe = testing::Pipe::make();
    pipes.push_back(pipe);
    std::vector<LanEvent> events;
    // Nobody serves the other end of the pipe, so the dial succeeds but the handshake gets no
    // answer.
    auto link = LanLink::make(io.get_executor(),
                              {dialler.store, dialler.identity, clock, [] { return std::int64_t{5}; },
                               [pipe](std::string, std::uint16_t) -> asio::awaitable<std::shared_ptr<ChannelTransport>> {
                                   co_return pipe->end(0);
                               },
                               [&events](const LanEvent& e) { events.push_back(e); }, 300});
    testing::spawn(io, link->connect("10.0.0.9", 45821));
    testing::drive(io);
    clock->advance(LanLink::stepLimit - 1);
    testing::drive(io);
    // One tick before the limit the log holds a single event, and the last tick adds the end. A
    // limit that was shorter or longer would fail one of the two checks.
    EXPECT_EQ(events.size(), 1u);
    clock->advance(1);
    testing::drive(io);
    EXPECT_EQ(events.back(), LanEvent::ended(Code::tls));
}

}  // namespace
}  // namespace qel
