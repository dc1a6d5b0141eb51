#pragma once

#include "QELActor/Actor.h"
#include "QELActor/ChannelClock.h"
#include "QELChannel/Transport.h"
#include "QELClassicAccount/Calls/Proof/VoiceProofFrame.h"
#include "QELClassicAccount/Calls/Wire/VoiceWireIO.h"
#include "QELClassicAccount/Lan/LanIdentity.h"
#include "QELClassicAccount/Lan/LanLinkError.h"
#include "QELClassicAccount/Lan/LanStore.h"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/strand.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace qel {

// What the link tells its owner, synchronously from inside its operations.
struct LanEvent {
    enum class Kind { connecting, incoming, verify, secure, renewing, renewed, changed, notice, ended };

    Kind kind = Kind::connecting;
    // verify, secure.
    std::string peerID;
    std::string fingerprint;
    // notice.
    std::string text;
    // ended: none after disconnect().
    std::optional<LanLinkError::Code> error;

    static LanEvent of(Kind kind) { return LanEvent{kind, {}, {}, {}, std::nullopt}; }
    static LanEvent ended(std::optional<LanLinkError::Code> error) { return LanEvent{Kind::ended, {}, {}, {}, error}; }
    friend bool operator==(const LanEvent&, const LanEvent&) = default;
};

// The LAN handshake after TLS: "hello", "identity", "authenticated", each
// side signing a transcript bound to this TLS connection with both halves
// of its LAN identity and checking the other's.
namespace LanHandshake {
asio::awaitable<VoiceProofPeer> run(std::shared_ptr<VoiceWireIO> io, VoiceTLSInfo local, const LanIdentity& identity,
                                    bool server);
}

// This device's one direct session with a peer on the local network at a
// time: TLS through VoiceWireIO, the handshake, the users' fingerprint
// comparison (or the pin), then text messages with delivery marks. An
// actor on its own strand; every operation re-checks the session's
// generation after each await. Events go to one callback.
class LanLink : public std::enable_shared_from_this<LanLink> {
public:
    enum class Phase { idle, handshaking, verifying, secure, closed };

    using Dial = std::function<asio::awaitable<std::shared_ptr<ChannelTransport>>(std::string, std::uint16_t)>;
    using Events = std::function<void(const LanEvent&)>;
    // Wall-clock milliseconds since 1970.
    using WallClock = std::function<std::int64_t()>;

    static constexpr std::uint64_t second = 1'000'000'000ULL;
    static constexpr std::uint64_t stepLimit = 15 * second;
    static constexpr int frameDepth = 32;

    struct Parts {
        std::shared_ptr<LanStore> store;
        LanIdentity identity;
        std::shared_ptr<ChannelClock> clock;
        WallClock wall;
        Dial dial;
        Events events;
        // The limit of the users' comparison, seconds.
        double verification = 300;
    };

    static std::shared_ptr<LanLink> make(asio::any_io_executor executor, Parts parts);

    asio::awaitable<void> connect(std::string host, std::uint16_t port);
    asio::awaitable<void> accept(std::shared_ptr<ChannelTransport> transport);
    asio::awaitable<void> confirm();
    asio::awaitable<void> reject();
    asio::awaitable<void> disconnect();
    // Throws LanLinkError text, notSecure, store or closed.
    asio::awaitable<void> send(std::string text);

    struct State {
        Phase phase = Phase::idle;
        std::optional<std::string> peer;
        std::optional<std::string> fingerprint;
        bool accepted = false;
    };
    asio::awaitable<State> state();

    LanLink(asio::any_io_executor executor, Parts parts);

private:
    asio::awaitable<void> open(std::uint64_t generation);
    asio::awaitable<void> prove(std::uint64_t generation, std::shared_ptr<ChannelTransport> transport, bool server);
    asio::awaitable<void> sendTrust(std::uint64_t generation);
    void becomeSecure(std::uint64_t generation);
    void startVerifier(std::uint64_t generation);
    void startReader(std::uint64_t generation, std::shared_ptr<VoiceWireIO> io);
    asio::awaitable<bool> handle(Bytes data, std::uint64_t generation);
    asio::awaitable<void> incoming(const StrictJSONObject& fields, std::shared_ptr<VoiceWireIO> io, std::string peerID);
    void acknowledged(const StrictJSONObject& fields, const std::string& peerID);
    asio::awaitable<void> frame(std::shared_ptr<VoiceWireIO> io, Bytes body);
    void finish(std::uint64_t generation, std::optional<LanLinkError::Code> error);
    void emit(const LanEvent& event);

    asio::any_io_executor executor_;
    asio::strand<asio::any_io_executor> strand_;
    // Everything below is touched only on strand_.
    std::shared_ptr<LanStore> store_;
    LanIdentity identity_;
    std::shared_ptr<ChannelClock> clock_;
    WallClock wall_;
    Dial dial_;
    Events events_;
    std::uint64_t verifyLimit_;

    Phase phase_ = Phase::idle;
    std::uint64_t generation_ = 0;
    std::string host_;
    std::uint16_t port_ = 0;
    std::shared_ptr<VoiceWireIO> io_;
    std::shared_ptr<ChannelTransport> transport_;
    std::optional<std::string> peerID_;
    std::optional<std::string> peerFingerprint_;
    bool ownTrust_ = false;
    bool peerTrust_ = false;
    bool acceptor_ = false;
    std::set<std::string> pending_;
    BackgroundTask reader_;
    BackgroundTask verifier_;
};

}  // namespace qel
