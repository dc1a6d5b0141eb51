#pragma once

#include "QELActor/Actor.h"
#include "QELActor/ChannelClock.h"
#include "QELChannel/Transport.h"
#include "QELClassicAccount/Calls/Proof/VoiceProofFrame.h"
#include "QELClassicAccount/Calls/Wire/VoiceWireIO.h"
#include "QELClassicAccount/Lan/LanWire.h"
#include "QELClassicAccount/Lan/LanFileNames.h"
#include "QELClassicAccount/Lan/LanIdentity.h"
#include "QELClassicAccount/Lan/LanLinkError.h"
#include "QELClassicAccount/Lan/LanStore.h"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/strand.hpp>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace qel {

// What the screen sees of the one file transfer of a link.
struct LanTransferView {
    enum class Stage { offered, sending, receiving, awaitingAck };

    std::string id;
    std::string name;
    std::int64_t size = 0;
    bool outgoing = false;
    Stage stage = Stage::offered;
    // Bytes sent or received so far.
    std::int64_t done = 0;

    friend bool operator==(const LanTransferView&, const LanTransferView&) = default;
};

// What the link tells its owner, synchronously from inside its operations.
struct LanEvent {
    enum class Kind { connecting, incoming, verify, secure, renewing, renewed, changed, transfer, notice, ended };

    Kind kind = Kind::connecting;
    // verify, secure.
    std::string peerID;
    std::string fingerprint;
    // notice.
    std::string text;
    // ended: none after disconnect().
    std::optional<LanLinkError::Code> error;
    // transfer: none once the transfer ended.
    std::optional<LanTransferView> transfer;

    static LanEvent of(Kind kind) { return LanEvent{kind, {}, {}, {}, std::nullopt, std::nullopt}; }
    static LanEvent ended(std::optional<LanLinkError::Code> error) {
        return LanEvent{Kind::ended, {}, {}, {}, error, std::nullopt};
    }
    static LanEvent notice(std::string text) {
        return LanEvent{Kind::notice, {}, {}, std::move(text), std::nullopt, std::nullopt};
    }
    static LanEvent peer(Kind kind, std::string peerID, std::string fingerprint) {
        return LanEvent{kind, std::move(peerID), std::move(fingerprint), {}, std::nullopt, std::nullopt};
    }
    static LanEvent transferred(std::optional<LanTransferView> view) {
        return LanEvent{Kind::transfer, {}, {}, {}, std::nullopt, std::move(view)};
    }
    friend bool operator==(const LanEvent&, const LanEvent&) = default;
};

// The LAN handshake after TLS: "hello", "identity", "authenticated", each
// side signing a transcript bound to this TLS connection with both halves
// of its LAN identity and checking the other's.
namespace LanHandshake {
asio::awaitable<VoiceProofPeer> run(std::shared_ptr<LanWire> io, VoiceTLSInfo local, const LanIdentity& identity,
                                    bool server);
// The same over the call engine's wire (a peer written on VoiceWireIO).
asio::awaitable<VoiceProofPeer> run(std::shared_ptr<VoiceWireIO> io, VoiceTLSInfo local, const LanIdentity& identity,
                                    bool server);
}

// A running SHA-256 over a file's chunks.
class LanDigest {
public:
    LanDigest();
    ~LanDigest();
    LanDigest(const LanDigest&) = delete;
    LanDigest& operator=(const LanDigest&) = delete;
    void add(ByteView bytes);
    // 64 lower-case hex digits; the digest takes nothing more afterwards.
    std::string finish();

private:
    struct Run;
    Run* run_;
};

// This device's one direct session with a peer on the local network at a
// time: TLS through its own wire (LanWire), the handshake, the users' fingerprint
// comparison (or the pin), then text messages with delivery marks, key
// renewal by reconnection and one file transfer at a time. An actor on its
// own strand; every operation re-checks the session's generation after each
// await. Events go to one callback.
class LanLink : public std::enable_shared_from_this<LanLink> {
public:
    // renewing and ready carry the renewal's identifier (State::renewalID).
    enum class Phase { idle, handshaking, verifying, secure, renewing, ready, committed, awaitingPeer, closed };

    using Dial = std::function<asio::awaitable<std::shared_ptr<ChannelTransport>>(std::string, std::uint16_t)>;
    using Events = std::function<void(const LanEvent&)>;
    // Wall-clock milliseconds since 1970.
    using WallClock = std::function<std::int64_t()>;

    static constexpr std::uint64_t second = 1'000'000'000ULL;
    static constexpr std::uint64_t stepLimit = 15 * second;
    static constexpr std::uint64_t renewalStepLimit = 60 * second;
    static constexpr std::uint64_t renewalRetry = 5 * second;
    static constexpr std::uint64_t tickPeriod = 500'000'000ULL;
    static constexpr std::uint64_t chunkPause = 1'000'000ULL;
    static constexpr std::uint64_t progressPeriod = 100'000'000ULL;
    static constexpr std::int64_t spaceReserve = 536'870'912;
    static constexpr std::size_t retiredLimit = 64;
    static constexpr std::size_t maxChunkText = 43692;
    static constexpr int frameDepth = 32;

    // Free bytes of the volume holding a folder, or none.
    using FreeSpace = std::function<std::optional<std::int64_t>(const std::filesystem::path&)>;

    struct Parts {
        std::shared_ptr<LanStore> store;
        LanIdentity identity;
        std::shared_ptr<ChannelClock> clock;
        WallClock wall;
        Dial dial;
        Events events;
        // The limit of the users' comparison, seconds.
        double verification = 300;
        // The key renewal period, seconds.
        double renewal = 1800;
        // Where blocking file reads and writes of a transfer run (none: the
        // link's own executor).
        asio::any_io_executor files = {};
        // none: the volume's statvfs reading.
        FreeSpace freeSpace = {};
    };

    static std::shared_ptr<LanLink> make(asio::any_io_executor executor, Parts parts);

    asio::awaitable<void> connect(std::string host, std::uint16_t port);
    asio::awaitable<void> accept(std::shared_ptr<ChannelTransport> transport);
    asio::awaitable<void> confirm();
    asio::awaitable<void> reject();
    asio::awaitable<void> disconnect();
    // Throws LanLinkError text, notSecure, store or closed.
    asio::awaitable<void> send(std::string text);

    // File transfer; every operation throws LanLinkError. Offers a regular
    // file and gives the transfer's identifier.
    asio::awaitable<std::string> offerFile(std::filesystem::path path);
    asio::awaitable<void> acceptFile(std::string id);
    asio::awaitable<void> rejectFile(std::string id);
    asio::awaitable<void> cancelFile(std::string id);

    struct State {
        Phase phase = Phase::idle;
        std::optional<std::string> peer;
        std::optional<std::string> fingerprint;
        bool accepted = false;
        std::optional<std::string> renewalID;
        std::optional<LanTransferView> transfer;
    };
    asio::awaitable<State> state();

    LanLink(asio::any_io_executor executor, Parts parts);

private:
    struct Transfer {
        std::string id;
        std::string name;
        std::int64_t size = 0;
        bool outgoing = false;
        std::string peer;
        LanTransferView::Stage stage = LanTransferView::Stage::offered;
        std::int64_t count = 0;
        std::shared_ptr<LanDigest> digest;
        std::optional<std::string> sha;
        std::uint64_t progressAt = 0;
        // Sending side: the descriptor opened when the file was offered.
        std::shared_ptr<LanFileDescriptor> source;
        // Receiving side: the partial file and its descriptor until published.
        std::optional<std::filesystem::path> partial;
        std::shared_ptr<LanFileDescriptor> sink;
    };

    bool renewalRunning() const;
    void checkSending() const;
    asio::awaitable<void> open(std::uint64_t generation);
    asio::awaitable<void> prove(std::uint64_t generation, std::shared_ptr<ChannelTransport> transport, bool server);
    asio::awaitable<void> sendTrust(std::uint64_t generation);
    void becomeSecure(std::uint64_t generation);
    void startVerifier(std::uint64_t generation);
    void startReader(std::uint64_t generation, std::shared_ptr<LanWire> io);
    asio::awaitable<bool> handle(Bytes data, std::uint64_t generation);
    asio::awaitable<void> incoming(const StrictJSONObject& fields, std::shared_ptr<LanWire> io, std::string peerID);
    void acknowledged(const StrictJSONObject& fields, const std::string& peerID);
    asio::awaitable<void> frame(std::shared_ptr<LanWire> io, Bytes body);
    void finish(std::uint64_t generation, std::optional<LanLinkError::Code> error);
    void emit(const LanEvent& event);
    asio::awaitable<void> readerEnded(std::uint64_t generation);
    void startReconnect(std::uint64_t generation);
    void startTicker();
    asio::awaitable<void> tick();
    asio::awaitable<void> renewalPrepare(const StrictJSONObject& fields, std::shared_ptr<LanWire> io);
    asio::awaitable<void> renewalAnswer(const std::string& type, const StrictJSONObject& fields,
                                        std::shared_ptr<LanWire> io);
    void renewalCommit(const StrictJSONObject& fields);
    void dropConnection();

    // The transfer (LanTransfer.cpp).
    asio::awaitable<void> fileOffer(const StrictJSONObject& fields, std::shared_ptr<LanWire> io, std::string peerID);
    asio::awaitable<void> fileFrame(const std::string& type, const StrictJSONObject& fields,
                                    std::shared_ptr<LanWire> io, std::uint64_t generation);
    asio::awaitable<void> fileChunk(const StrictJSONObject& fields, std::shared_ptr<LanWire> io,
                                    std::uint64_t generation);
    asio::awaitable<void> fileEnd(const StrictJSONObject& fields, std::shared_ptr<LanWire> io,
                                  std::uint64_t generation);
    asio::awaitable<void> pump(std::string id, std::uint64_t generation);
    asio::awaitable<void> failSending(std::string id, std::uint64_t generation);
    asio::awaitable<void> cancelAfterSaveFailure(std::string id, std::shared_ptr<LanWire> io);
    void record(const std::string& id, bool outgoing, const std::string& name, std::int64_t size,
                const std::string& peerID);
    void endTransfer(LanRecord::Status status, bool write);
    void progress();
    void publishTransfer();
    void retire(const std::string& id);
    bool retired(const std::string& id) const;
    bool current(const std::string& id, std::uint64_t generation) const;
    template <class Work>
    auto offStrand(Work work) -> asio::awaitable<decltype(work())>;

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
    std::uint64_t interval_;
    asio::any_io_executor files_;
    FreeSpace freeSpace_;

    Phase phase_ = Phase::idle;
    std::uint64_t generation_ = 0;
    std::string host_;
    std::uint16_t port_ = 0;
    std::shared_ptr<LanWire> io_;
    std::shared_ptr<ChannelTransport> transport_;
    std::optional<std::string> peerID_;
    std::optional<std::string> peerFingerprint_;
    bool ownTrust_ = false;
    bool peerTrust_ = false;
    bool acceptor_ = false;
    bool renewal_ = false;
    std::string renewalID_;
    std::set<std::string> seen_;
    std::set<std::string> pending_;
    std::deque<std::string> retired_;
    std::uint64_t dueAt_ = 0;
    std::uint64_t retryAt_ = 0;
    std::uint64_t attemptAt_ = 0;
    std::optional<Transfer> active_;
    int acking_ = 0;
    BackgroundTask reader_;
    BackgroundTask ticker_;
    BackgroundTask verifier_;
    BackgroundTask reconnect_;
    BackgroundTask pump_;
};

}  // namespace qel
