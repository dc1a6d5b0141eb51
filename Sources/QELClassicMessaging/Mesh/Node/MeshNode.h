#pragma once

#include "QELClassicMessaging/Mesh/Crypto/MeshPairExchange.h"
#include "QELClassicMessaging/Mesh/Node/MeshNodeStore.h"
#include "QELClassicMessaging/Mesh/Radio/MeshGatt.h"
#include "QELClassicMessaging/Mesh/Radio/MeshNodeTransport.h"
#include "QELClassicMessaging/Mesh/Router/MeshNodeRouter.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace qel {

struct MeshNodePeer {
    std::string id;
    std::string name;
    friend bool operator==(const MeshNodePeer&, const MeshNodePeer&) = default;
};

// Runs server-less Bluetooth messaging for the signed-in account: the radio
// with one encrypted link per neighbour, the flooding router, the sealed
// store, pairing in person, the outgoing queue with retries and the
// receiving path with its receipts, all driven by a one-second tick on the
// mesh's loop. Every callback handed to the radio, the router or the loop
// carries the generation of the start that made it and does nothing once
// the node stopped or started again.
class MeshNode {
public:
    using OpenStore = std::function<std::unique_ptr<MeshNodeStorage>(const std::string& accountScope)>;

    struct Generation {
        std::string peer;
        std::uint16_t number = 0;
        friend auto operator<=>(const Generation&, const Generation&) = default;
    };
    struct ReceiptKey {
        Generation ref;
        Bytes id;
        std::uint8_t what = 0;
        friend auto operator<=>(const ReceiptKey&, const ReceiptKey&) = default;
    };
    struct Receipt {
        double due = 0;
        double expires = 0;
        std::optional<std::uint32_t> counter;
        std::optional<Bytes> sealed;
        std::optional<std::uint16_t> sealedGeneration;
    };

    // `wall` is seconds since 1970; `unit` draws uniformly from [0, 1].
    MeshNode(MeshNodeTransport& radio, MeshLoop& loop, OpenStore openStore, std::function<double()> wall,
             std::function<double()> unit = {});
    ~MeshNode();
    MeshNode(const MeshNode&) = delete;
    MeshNode& operator=(const MeshNode&) = delete;

    void start(const std::string& accountScope, const std::string& name, bool relay);
    void stop();
    void tick();

    // Sending (throws MeshNodeError).
    void send(const std::string& peer, const std::string& text);
    void commit(MeshNodeState next);
    void flush(bool onNewLink);
    void cleanExpiredKeys();

    // Pairing in person (throws MeshNodeError).
    void invite();
    void accept(const std::string& code);
    void confirm(std::string_view code);
    void cancelPair();
    static std::optional<std::uint16_t> inviteCode(const std::string& text);
    // The identifier our offer opens with: the first 16 bytes of the first
    // frame when it is an offer (kind 18) that long; none otherwise.
    static std::optional<ByteView> offerID(const MeshPairExchange::Messages& frames);

    // Published state; `changed` runs after each change of it.
    std::function<void()> changed;
    bool enabled() const noexcept { return enabled_; }
    const std::string& status() const noexcept { return status_; }
    int neighbors() const noexcept { return static_cast<int>(links_.size()); }
    const std::vector<std::string>& invitations() const noexcept { return invitations_; }
    const std::optional<std::string>& invitation() const noexcept { return invitation_; }
    const std::optional<SecretText>& sas() const noexcept { return sas_; }
    bool pairing() const noexcept { return pairLink_.has_value(); }
    const std::vector<MeshNodePeer>& peers() const noexcept { return peers_; }
    const std::vector<MeshNodeMessage>& messages() const noexcept { return messages_; }

    // For tests and the desk.
    const std::optional<MeshNodeState>& state() const noexcept { return state_; }
    MeshNodeRouter* router() const noexcept { return router_.get(); }
    const std::map<ReceiptKey, Receipt>& receipts() const noexcept { return receipts_; }
    double pauseUntil() const noexcept { return pauseUntil_; }

private:
    double uptime() const { return loop_.now(); }
    std::uint32_t wall32() const;
    // Wraps a callback so that it does nothing (and returns a default
    // value) once the node is gone or started again.
    template <class F>
    auto guarded(F f) {
        const std::weak_ptr<int> alive = life_;
        const std::uint64_t current = generation_;
        return [this, alive, current, f = std::move(f)](auto&&... args) {
            using Result = decltype(f(std::forward<decltype(args)>(args)...));
            if (alive.expired() || generation_ != current) {
                if constexpr (std::is_void_v<Result>) {
                    return;
                } else {
                    return Result{};
                }
            }
            return f(std::forward<decltype(args)>(args)...);
        };
    }
    void publish();
    void notify() {
        if (changed) changed();
    }
    void setStatus(std::string text) {
        status_ = std::move(text);
        notify();
    }
    void armTimer();

    // Radio and router events.
    void opened(const MeshLinkID& link, std::uint8_t caps);
    void closed(const MeshLinkID& link);
    void frame(const MeshLinkID& link, std::uint8_t kind, const Bytes& body);
    bool permits(const MeshLinkID& link, const Bytes& envelope) const;

    // Receiving.
    void receiveEnvelope(const Bytes& envelope, const MeshLinkID& from);
    void rebuildTags(std::uint32_t period, double wallNow);
    MeshPairRecord* recordFor(MeshNodeState& state, const Generation& g, double wallNow);
    void fault(const MeshLinkID& link, const std::string& peer);
    void keySync(MeshNodeState& copy, const Generation& g, const Bytes& envelope);
    void queueReceipt(const ReceiptKey& key, std::optional<std::uint32_t> counter);
    void forgetReceipt(const ReceiptKey& key);
    void scheduleReceiptAlarm();
    void drainReceipts();

    // Pairing.
    void available();
    void begin(const MeshLinkID& link, bool roleA);
    void end(std::optional<std::uint8_t> abort, bool failed);
    void progress(const MeshPairExchange::Messages& frames, const MeshLinkID& link);
    void receivePair(std::uint8_t kind, const Bytes& body, const MeshLinkID& link);
    void linkInvitation(const MeshLinkID& link);
    void closedPairLink(const MeshLinkID& link);
    void prunePairing(double now);
    void refreshInvites();
    void mark(ByteView bytes);
    MeshPairExchange::Lookup lookup() const;
    void abortTo(const MeshLinkID& link, std::uint8_t code);

    MeshNodeTransport& radio_;
    MeshLoop& loop_;
    OpenStore openStore_;
    std::function<double()> wall_;
    std::function<double()> unit_;

    bool enabled_ = false;
    std::string status_ = "Bluetooth рядом выключен";
    std::vector<std::string> invitations_;
    std::optional<std::string> invitation_;
    std::optional<SecretText> sas_;
    std::vector<MeshNodePeer> peers_;
    std::vector<MeshNodeMessage> messages_;

    std::optional<MeshNodeState> state_;
    std::unique_ptr<MeshNodeStorage> storage_;
    std::map<MeshLinkID, std::uint8_t> links_;
    std::shared_ptr<MeshNodeRouter> router_;
    // Routers of earlier starts, released on the loop's next turn.
    std::vector<std::shared_ptr<MeshNodeRouter>> retired_;
    std::shared_ptr<void> release_;
    std::shared_ptr<void> timer_;
    std::uint64_t generation_ = 0;
    std::string localName_;
    std::optional<MeshLinkID> pairLink_;
    std::unique_ptr<MeshPairExchange> exchange_;
    std::vector<std::tuple<MeshLinkID, std::uint16_t, double>> incomingInvites_;
    double inviteEnd_ = 0;
    double pairEnd_ = 0;
    bool counted_ = false;
    bool confirmed_ = false;
    std::vector<double> failures_;
    double pauseUntil_ = 0;
    std::map<Bytes, std::vector<Generation>> tags_;
    std::optional<std::uint32_t> tagPeriod_;
    std::map<ReceiptKey, Receipt> receipts_;
    std::map<ReceiptKey, std::uint32_t> receiptCounters_;
    std::vector<ReceiptKey> recentReceipts_;
    std::shared_ptr<void> receiptTimer_;
    std::optional<double> receiptAlarm_;
    std::map<std::string, MeshNodeBudget> sendBudgets_;
    std::map<std::string, double> syncAfter_;
    std::map<std::string, double> probeAfter_;
    std::map<MeshLinkID, std::map<std::string, std::vector<double>>> faults_;
    std::map<MeshLinkID, std::map<std::string, double>> blockedUntil_;
    std::map<std::string, double> retryOnLink_;
    // Uptime before which no envelope is sealed: the last one no link took.
    double refusedUntil_ = 0;
    double nextCleanup_ = 0;
    std::optional<std::string> lastServed_;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace qel
