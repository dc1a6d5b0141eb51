#pragma once

#include "Calls/MeetingLines.h"
#include "Calls/MeetingPlace.h"
#include "Calls/TunnelSplice.h"
#include "Calls/UdpRelay.h"
#include "Certificates.h"
#include "Party.h"
#include "StandOptions.h"

#include <asio/steady_timer.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace qel::stand {

class Hub;

// Where the calls' secrets come from: the system's random bytes in the
// stand, fixed bytes in tests.
class CallRandom {
public:
    virtual ~CallRandom() = default;
    virtual std::string bytes(std::size_t count) = 0;
};

class SecureCallRandom final : public CallRandom {
public:
    std::string bytes(std::size_t count) override;
};

// The server's side of calls and the call relay. "call" rings the callee's
// live sessions with a fresh pair and meeting secret; "call_answer" tells the
// caller the callee's state; a ring nobody answers ends with "timeout". A
// connection that opens with a meeting line of an issued pair waits there
// (the callee) or connects (the caller); once both sides of a pair are there
// they are paired, each with its own UDP grant, and their streams are piped
// byte for byte (or, with the splice switch, through two TLS sessions the
// relay ends itself). A pair is met once. Rings and meetings live in
// memory: a restart ends every connection anyway. DESIGN.md has the frames.
class Calls final : public Party, public MeetingPlace {
public:
    // Rings one caller may have open at once; past it "limit".
    static constexpr std::size_t maxRingsPerCaller = 16;

    // `relay` may be none (no UDP grants then); meetings share it, so that
    // one ending late still finds it. `leaf` is what the splice shows the
    // connecting phone.
    Calls(Hub& hub, const StandOptions& options, CallRandom& random, std::shared_ptr<UdpRelay> relay,
          const KeyedCertificate& leaf);

    std::string name() const override { return "calls"; }
    void attach(Dispatch& table, Tables tables) override;

    Answer call(const Call& call);
    Answer answer(const Call& call);
    // Test mode: one paired meeting's switches at run time ("udp" "drop" or
    // "pass", "pipes" "freeze" or "flow"), and one datagram from the relay
    // to one of its sides ("side" "wait" or "connect", "data" its Base64).
    Answer testSwitch(const Call& call);
    Answer testInject(const Call& call);

    asio::awaitable<void> meet(std::shared_ptr<Link> link, asio::any_io_executor strand, MeetingStream& stream,
                               std::string line, std::string early) override;

private:
    struct Meeting;
    // One meeting connection while it waits for its peer (on its own strand
    // but for `meeting`, which the hub's strand sets).
    struct Side {
        Side(std::shared_ptr<Link> l, MeetingStream& s, asio::any_io_executor e, std::string b, MeetingLine m)
            : link(std::move(l)), stream(s), strand(e), early(std::move(b)), line(std::move(m)), wake(strand) {}
        std::shared_ptr<Link> link;
        MeetingStream& stream;
        asio::any_io_executor strand;
        std::string early;
        MeetingLine line;
        asio::steady_timer wake;
        bool woken = false;
        std::shared_ptr<Meeting> meeting;
    };
    // An issued pair until it is met, refused or timed out.
    struct Ring {
        std::string caller;
        std::string callee;
        std::string secret;
        bool answered = false;
        std::shared_ptr<asio::steady_timer> timer;
        std::array<std::shared_ptr<Side>, 2> sides;
    };

    // On the hub's strand.
    void arm(const std::string& pair, double seconds);
    void expire(const std::string& pair, const std::shared_ptr<asio::steady_timer>& timer);
    void drop(const std::string& pair);
    bool join(const std::shared_ptr<Side>& side);
    void pair(Ring& ring);
    std::shared_ptr<Meeting> settle(const std::shared_ptr<Side>& side);
    static void wake(const std::shared_ptr<Side>& side);

    // On a side's strand, once paired.
    asio::awaitable<void> pipe(std::shared_ptr<Meeting> meeting, std::size_t index);
    asio::awaitable<void> splice(std::shared_ptr<Meeting> meeting, std::size_t index);
    asio::awaitable<bool> forward(const std::shared_ptr<Meeting>& meeting, std::size_t index, std::string_view bytes);

    Hub& hub_;
    const StandOptions& options_;
    CallRandom& random_;
    std::shared_ptr<UdpRelay> relay_;
    const KeyedCertificate& leaf_;
    // By pair; touched only on the hub's strand.
    std::map<std::string, Ring, std::less<>> rings_;
    // Paired meetings by pair, for the test mode's switches; hub's strand.
    std::map<std::string, std::weak_ptr<Meeting>, std::less<>> meetings_;
};

}  // namespace qel::stand
