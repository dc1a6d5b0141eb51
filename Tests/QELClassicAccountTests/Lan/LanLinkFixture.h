/*
 * Runs links without sockets or real time, so that a test decides when anything happens. The
 * pattern throughout is to spawn a coroutine on the shared io_context, drive the context, and then
 * read the outcome, the event log or the store. A Side bundles what one device owns; LanLinkTest
 * wires two of them together through pipes, while LanHandTest sets a single link against a
 * HandPeer that sends whatever text it is given. Teardown disconnects the links, closes the pipes
 * and drives the context again while the objects the callbacks point to still exist.
 */
#pragma once

// Two LAN links joined in memory on a fake clock, and a peer written by hand.
#include "../../QELAccountKeysTests/TestSupport.h"
#include "ManualClock.h"
#include "../Calls/Wire/WireTestSupport.h"
#include "LanTestSupport.h"
#include "QELClassicAccount/Lan/LanLink.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qel::lantest {

using Kind = LanEvent::Kind;
using Code = LanLinkError::Code;

inline Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// One device: its store on a temporary folder and the in-memory keychain,
// its identity and link, and every event it reported.
struct Side {
    // The link's callbacks capture `this`, so a Side has to stay where it was built; a copy or a
    // moved object would leave them writing to the old one.
    Side(asio::io_context& io, std::shared_ptr<testing::ManualClock> clock, LanLink::Dial dial,
         const std::function<void(LanLink::Parts&)>& tweak = {})
        : store(std::make_shared<LanStore>(folder.path(), keychain, LanStore::service())),
          identity(store->identity()) {
        // Each reading of the wall clock is one higher than the last, so no two readings are equal
        // and later ones sort after earlier ones.
        LanLink::Parts parts{store, identity, clock, [this] { return ++wall; }, std::move(dial),
                             [this](const LanEvent& e) { events.push_back(e); }, 300};
        // The last moment to change the parts, as they are moved into the link on the next line.
        if (tweak) tweak(parts);
        link = LanLink::make(io.get_executor(), std::move(parts));
    }
    std::size_t count(Kind kind) const {
        return static_cast<std::size_t>(
            std::count_if(events.begin(), events.end(), [kind](const LanEvent& e) { return e.kind == kind; }));
    }
    // The store files a conversation under the other device's legacy ID.
    std::vector<LanRecord> history(const Side& peer) const { return store->records(peer.identity.legacyID()); }

    std::vector<Kind> kinds() const {
        std::vector<Kind> out;
        for (const auto& e : events) out.push_back(e.kind);
        return out;
    }
    // Searches from the newest event back and returns a copy, which stays valid when a test clears
    // `events`.
    std::optional<LanEvent> last(Kind kind) const {
        for (auto it = events.rbegin(); it != events.rend(); ++it) {
            if (it->kind == kind) return *it;
        }
        return std::nullopt;
    }

    // Members are initialised in this order, and the constructor relies on it: the store needs the
    // folder and the keychain, and the identity is read from the store.
    test::LanTempFolder folder;
    std::shared_ptr<test::MemoryKeychain> keychain = std::make_shared<test::MemoryKeychain>();
    std::shared_ptr<LanStore> store;
    LanIdentity identity;
    std::shared_ptr<LanLink> link;
    std::vector<LanEvent> events;
    std::int64_t wall = 1'700'000'000'000;
};

class LanLinkTest : public ::testing::Test {
public:
    LanLinkTest()
        : dialler(io, clock,
                  [this](std::string host, std::uint16_t port) -> asio::awaitable<std::shared_ptr<ChannelTransport>> {
                      // The hook is looked up at each dial, not at construction, so a test can set
                      // it between two sessions. Naming the acceptor's link in a callback built
                      // before the acceptor is fine for the same reason: nothing dials until
                      // connect().
                      if (dialHook) {
                          auto hooked = dialHook(std::move(host), port);
                          co_return co_await std::move(hooked);
                      }
                      auto dialling = dialAcceptor();
                      co_return co_await std::move(dialling);
                  }),
          acceptor(io, clock, [](std::string, std::uint16_t) -> asio::awaitable<std::shared_ptr<ChannelTransport>> {
              // The acceptor is not meant to dial. Without a co_await or co_return this lambda is
              // a plain function, so it throws at the call, not when the result is awaited.
              throw LanLinkError(Code::unreachable);
          }) {}

    ~LanLinkTest() override {
        for (Side* side : {&dialler, &acceptor}) testing::spawn(io, side->link->disconnect());
        for (auto& pipe : pipes) pipe->closeAll();
        testing::drive(io);
        // Moves time past the waits that may be left, such as the 300-second limit on comparing,
        // so the coroutines sleeping on them can finish in the drive that follows, before the
        // sides are destroyed.
        clock->advance(1000 * LanLink::second);
        testing::drive(io);
    }

    // Each dial gets a new pipe: end 1 goes to the acceptor and end 0 back to whoever dialled. The
    // acceptor's side is spawned detached, because it has to run alongside the dialler's handshake
    // and would otherwise wait for a peer that has not started. The pipe is kept so that tests can
    // hold its writes and teardown can close it.
    asio::awaitable<std::shared_ptr<ChannelTransport>> dialAcceptor() {
        auto pipe = testing::Pipe::make();
        pipes.push_back(pipe);
        asio::co_spawn(io, acceptor.link->accept(pipe->end(1)), asio::detached);
        co_return pipe->end(0);
    }

    // Returning does not mean `work` has finished: it may still be waiting for the clock or for
    // the peer.
    void run(asio::awaitable<void> work) {
        testing::spawn(io, std::move(work));
        testing::drive(io);
    }
    void connect() { run(dialler.link->connect("192.168.1.20", 45821)); }
    void confirmBoth() {
        run(dialler.link->confirm());
        run(acceptor.link->confirm());
    }
    LanLink::State state(Side& side) {
        auto outcome = testing::spawn(io, side.link->state());
        testing::drive(io);
        // Relies on state() finishing within that one drive; otherwise there would be no value to
        // read.
        return *outcome->value;
    }
    // A null result means that send() has reported no error, not that the peer has acknowledged
    // the text.
    std::exception_ptr sendFrom(Side& side, std::string text) {
        auto outcome = testing::spawn(io, side.link->send(std::move(text)));
        testing::drive(io);
        return outcome->error;
    }

    // Advances the clock in small steps until `done` holds (the sending
    // loop pauses 1 ms between chunks), at most `steps` times.
    bool advanceUntil(const std::function<bool()>& done, std::uint64_t step = 1'000'000, int steps = 100000) {
        for (int i = 0; i < steps; ++i) {
            testing::drive(io);
            // Tested before time moves, so a condition that already holds costs no clock time.
            // With the defaults the loop covers at most 100,000 steps of 1 ms, or 100 seconds.
            if (done()) return true;
            clock->advance(step);
        }
        // The last step of the loop moved the clock without running what it woke, hence one more
        // drive and check.
        testing::drive(io);
        return done();
    }

    LanLink::Dial dialHook;
    // Destruction runs in reverse, so both sides and the pipes go before the clock and the context
    // they use.
    asio::io_context io;
    std::shared_ptr<testing::ManualClock> clock = std::make_shared<testing::ManualClock>();
    std::vector<std::shared_ptr<testing::Pipe>> pipes;
    Side dialler;
    Side acceptor;
};

// No error gives nullopt. An exception that is not a LanLinkError is reported as `tls`, so it
// still counts as an error where a test expects none.
inline std::optional<Code> codeOf(std::exception_ptr error) {
    if (!error) return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const LanLinkError& e) {
        return e.code();
    } catch (...) {
        return Code::tls;
    }
}

// A peer written by hand: TLS and the handshake (as the accepting side
// unless told otherwise), then whatever frames the test gives it.
class HandPeer {
public:
    HandPeer(asio::io_context& io, std::shared_ptr<ChannelTransport> transport, bool server = true,
             std::optional<LanIdentity> known = std::nullopt)
        : identity(known ? *known : LanIdentity::generate()), io_(io), transport_(std::move(transport)), server_(server) {}

    asio::awaitable<void> greet() {
        // The wire exists only from here on, so greet() has to start before say() or heard() is
        // called.
        wire = VoiceWireIO::make(io_.get_executor(), identity.tlsCore(server_), transport_, [] {});
        auto shaking = wire->handshake(server_);
        const VoiceTLSInfo info = co_await std::move(shaking);
        auto proving = LanHandshake::run(wire, info, identity, server_);
        (void)co_await std::move(proving);
    }
    // Sends the text as one frame without checking it, which lets a test send broken JSON or
    // frames out of turn.
    void say(asio::io_context& io, std::string text) {
        testing::spawn(io, wire->send(bytesOf(text)));
        testing::drive(io);
    }
    std::vector<nlohmann::json> heard(asio::io_context& io) {
        // One read stays outstanding between calls; it takes the next frame.
        std::vector<nlohmann::json> out;
        while (true) {
            if (!reading_) reading_ = testing::spawn(io, wire->read());
            testing::drive(io);
            // Stops at a read that is still waiting or has failed. A failed read is kept, so later
            // calls return nothing instead of reading again.
            if (!reading_->done || reading_->error) break;
            // A frame that is not JSON makes parse() throw.
            out.push_back(nlohmann::json::parse(reading_->value->begin(), reading_->value->end()));
            reading_.reset();
        }
        return out;
    }

    LanIdentity identity;
    std::shared_ptr<VoiceWireIO> wire;

    // Every frame heard so far, parsed, and those of one type.
    std::vector<nlohmann::json> all;
    // Returns just the new frames and also adds them to `all`. Frames taken with heard() directly
    // do not get there, so of() will not find them.
    std::vector<nlohmann::json> listen(asio::io_context& io) {
        auto more = heard(io);
        all.insert(all.end(), more.begin(), more.end());
        return more;
    }
    std::vector<nlohmann::json> of(const std::string& type) const {
        std::vector<nlohmann::json> out;
        for (const auto& f : all) {
            if (f.value("type", "") == type) out.push_back(f);
        }
        return out;
    }

private:
    asio::io_context& io_;
    std::shared_ptr<ChannelTransport> transport_;
    bool server_;
    std::shared_ptr<testing::Outcome<Bytes>> reading_;
};

// One link against a hand-written peer that is already pinned and trusted.
class LanHandTest : public LanLinkTest {
public:
    // The link accepts when `linkAccepts`, else it dials.
    void open(bool linkAccepts) {
        linkAccepts_ = linkAccepts;
        store = std::make_shared<LanStore>(folder.path(), std::make_shared<test::MemoryKeychain>(), LanStore::service());
        peerIdentity = LanIdentity::generate();
        // Pinned under the same address that meet() dials, so the link finds a known peer and
        // skips the comparison.
        store->trust({peerIdentity->legacyID(), peerIdentity->fingerprint(), "10.0.0.2", 45821});
        link = LanLink::make(io.get_executor(),
                             {store, LanIdentity::generate(), clock, [this] { return ++wall; },
                              [this](std::string, std::uint16_t) -> asio::awaitable<std::shared_ptr<ChannelTransport>> {
                                  // Each dial uses up one prepared pipe end. With none left the
                                  // peer counts as unreachable until meet() queues another.
                                  if (ready.empty()) throw LanLinkError(Code::unreachable);
                                  auto end = ready.front();
                                  ready.pop_front();
                                  co_return end;
                              },
                              [this](const LanEvent& e) { events.push_back(e); }, 300, 1800, {},
                              [this](const std::filesystem::path&) { return free; }});
        meet();
    }
    // A new connection to the hand peer, through the handshake and trust.
    void meet() {
        auto pipe = testing::Pipe::make();
        pipes.push_back(pipe);
        // The hand peer takes the opposite end and role: the TLS server when the link dials, the
        // client when it accepts. It keeps the same identity on each connection, so the pin still
        // matches.
        hand = std::make_unique<HandPeer>(io, pipe->end(linkAccepts_ ? 0 : 1), !linkAccepts_, peerIdentity);
        testing::spawn(io, hand->greet());
        if (linkAccepts_) {
            testing::spawn(io, link->accept(pipe->end(1)));
        } else {
            ready.push_back(pipe->end(0));
            // Just the first meeting calls connect(). After that a new end is merely queued, and
            // the link has to dial again by itself to reach it.
            if (!dialled_) testing::spawn(io, link->connect("10.0.0.2", 45821));
            dialled_ = true;
        }
        testing::drive(io);
        // Takes in what the link sent during its half of the trust exchange; the listen after the
        // peer's own trust collects what follows once the session is secure.
        hand->listen(io);
        hand->say(io, R"({"type":"trust"})");
        hand->listen(io);
    }
    LanLink::State linkState() {
        auto outcome = testing::spawn(io, link->state());
        testing::drive(io);
        return *outcome->value;
    }
    // Gives the error of the first `ended` event. A clean end carries no error and so looks the
    // same here as no end at all; count(Kind::ended) tells them apart.
    std::optional<Code> ended() const {
        for (const auto& e : events) {
            if (e.kind == Kind::ended) return e.error;
        }
        return std::nullopt;
    }
    std::size_t count(Kind kind) const {
        return static_cast<std::size_t>(
            std::count_if(events.begin(), events.end(), [kind](const LanEvent& e) { return e.kind == kind; }));
    }
    void tearDownHand() {
        testing::spawn(io, link->disconnect());
        for (auto& pipe : pipes) pipe->closeAll();
        testing::drive(io);
    }
    // The base destructor runs after this class's members are gone, so the link has to be stopped
    // here, while its store, events and peer still exist.
    ~LanHandTest() override { tearDownHand(); }

    std::optional<LanEvent> last(Kind kind) const {
        for (auto it = events.rbegin(); it != events.rend(); ++it) {
            if (it->kind == kind) return *it;
        }
        return std::nullopt;
    }
    std::vector<LanRecord> history() { return store->records(peerIdentity->legacyID()); }

    // The link's callback reads this each time it asks, so a test can change the answer during a
    // session.
    std::optional<std::int64_t> free;
    std::int64_t wall = 1'700'000'000'000;
    test::LanTempFolder folder;
    std::shared_ptr<LanStore> store;
    std::optional<LanIdentity> peerIdentity;
    std::shared_ptr<LanLink> link;
    std::vector<LanEvent> events;
    std::unique_ptr<HandPeer> hand;
    std::deque<std::shared_ptr<ChannelTransport>> ready;

private:
    bool linkAccepts_ = false;
    bool dialled_ = false;
};

}  // namespace qel::lantest
