#pragma once

#include "QELWire/Bytes.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qel {

namespace detail {
class TrustStore;
}

// How a server chain is judged: only against the certificates of a PEM text,
// or against the system's roots.
class AccountTLSTrust {
public:
    static AccountTLSTrust customPEM(Bytes pem) { return AccountTLSTrust(std::move(pem)); }
    static AccountTLSTrust system() { return AccountTLSTrust(std::nullopt); }

    bool isSystem() const { return !pem_.has_value(); }
    // The PEM text of customPEM; nothing for system.
    const std::optional<Bytes>& pem() const { return pem_; }

private:
    explicit AccountTLSTrust(std::optional<Bytes> pem) : pem_(std::move(pem)) {}
    std::optional<Bytes> pem_;
};

// The TLS client's settings, checked once when built and immutable after.
// Construction throws AccountTLSError::Code::configuration and nothing else.
class AccountTLSConfiguration {
public:
    static constexpr std::size_t maxPins = 8;
    static constexpr std::size_t maxAnchors = 32;
    static constexpr std::size_t maxPEMBytes = 1048576;

    AccountTLSConfiguration(std::string host, int port, AccountTLSTrust trust, std::vector<std::string> pins,
                            double connectTimeout, double ioTimeout,
                            std::optional<std::vector<std::string>> applicationProtocols, bool onlyTLS13,
                            bool avoidProxies);

    const std::string& host() const { return host_; }
    int port() const { return port_; }
    const AccountTLSTrust& trust() const { return trust_; }
    const std::vector<std::string>& pins() const { return pins_; }
    double connectTimeout() const { return connectTimeout_; }
    double ioTimeout() const { return ioTimeout_; }
    const std::optional<std::vector<std::string>>& applicationProtocols() const { return applicationProtocols_; }
    bool onlyTLS13() const { return onlyTLS13_; }
    bool avoidProxies() const { return avoidProxies_; }
    // Derived: the host is an IPv4 or IPv6 literal, so no server name is sent.
    bool isIPAddress() const { return isIPAddress_; }
    // Derived: the DER of each certificate of the customPEM text, in text order.
    const std::optional<std::vector<Bytes>>& anchors() const { return anchors_; }
    // Derived: the 32-byte digest of each pin, in the order of pins().
    const std::vector<Bytes>& pinDigests() const { return pinDigests_; }
    // Derived: the anchors, or the system's roots as read when the
    // configuration was built; shared by its copies.
    const std::shared_ptr<const detail::TrustStore>& trustStore() const { return trustStore_; }

private:
    std::string host_;
    int port_;
    AccountTLSTrust trust_;
    std::vector<std::string> pins_;
    double connectTimeout_;
    double ioTimeout_;
    std::optional<std::vector<std::string>> applicationProtocols_;
    bool onlyTLS13_;
    bool avoidProxies_;
    bool isIPAddress_ = false;
    std::optional<std::vector<Bytes>> anchors_;
    std::vector<Bytes> pinDigests_;
    std::shared_ptr<const detail::TrustStore> trustStore_;
};

}  // namespace qel
