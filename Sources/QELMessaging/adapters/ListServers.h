#pragma once

#include "QELMessaging/core/MessagingSeams.h"
#include "QELServerList/EffectiveList.h"
#include "QELServerList/ListStore.h"
#include "QELWire/Envelope.h"
#include "QELWire/Keys.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace qel {

// Targets and greeting checks over the list store: the list in force is
// computed by targets() and listChanged() and kept for the transport and
// greeting checks in between. No lock: the core calls it one call at a time.
class ListServers final : public TargetSource, public GreetingVerifier {
public:
    ListServers(std::shared_ptr<ListStore> store, std::optional<std::string> lastGood, std::vector<std::string> order,
                std::unordered_set<Fingerprint> quarantined, std::vector<Envelope> permits,
                std::function<std::int64_t()> now);

    const std::optional<std::string>& lastGood() const noexcept { return lastGood_; }
    const std::shared_ptr<ListStore>& store() const noexcept { return store_; }
    const std::optional<EffectiveList>& effective() const noexcept { return effective_; }

    TargetList targets() override;
    // The leaf key digest; WireError::server without a list in force or for
    // a target or port it does not list, WireError::tls for anything but
    // TLS 1.3 or an unlisted leaf.
    Bytes acceptTransport(const MessagingTarget& target, int port, const AccountTLSPeer& peer) override;
    void sessionEstablished(const std::string& server) override { lastGood_ = server; }
    bool listChanged(const std::string& server, const MessagingTarget& target, int port, ByteView tls) override;

    VerifiedGreeting verify(ByteView greeting, const MessagingTarget& target, int port, ByteView nonce,
                            ByteView tls) override;

private:
    std::optional<std::string> lastGood_;
    const std::vector<std::string> order_;
    const std::shared_ptr<ListStore> store_;
    const std::unordered_set<Fingerprint> quarantined_;
    const std::vector<Envelope> permits_;
    const std::function<std::int64_t()> now_;
    std::optional<EffectiveList> effective_;
};

}  // namespace qel
