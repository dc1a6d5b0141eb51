#pragma once

#include "QELAccountTLS/Configuration.h"
#include "QELServerList/EffectiveList.h"
#include "QELServerList/ServerList.h"
#include "QELWire/Bytes.h"
#include "QELWire/Keys.h"
#include "QELWire/WireError.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qel {

// One way to dial one listed server: its host, one of its account ports,
// its TLS pins and the fingerprint of its server key.
class ServerRoute {
public:
    static constexpr std::string_view tlsVersion = "TLS1.3";

    // WireError::server unless the entry is a connectable keyed account
    // server with a key fingerprint that lists the port.
    ServerRoute(const ServerEntry& entry, int port);

    // Whether an entry may be dialled at all: account role, connect, a key.
    static bool canBeTarget(const ServerEntry& entry) noexcept;
    // One route per account port, in the entry's order.
    static std::vector<ServerRoute> routes(const ServerEntry& entry);
    // The entries to try: the last good server, then the preferred order,
    // then the rest of the list, each once; two entries dialling the same
    // host and ports count as one. Only neutral, connectable, keyed account
    // servers are returned.
    static std::vector<ServerEntry> targets(const EffectiveList& list, const std::optional<std::string>& lastGood,
                                            const std::vector<std::string>& order);

    const std::string& id() const noexcept { return id_; }
    const std::string& host() const noexcept { return host_; }
    int port() const noexcept { return port_; }
    const std::vector<std::string>& pins() const noexcept { return pins_; }
    const Fingerprint& key() const noexcept { return key_; }

    // The TLS client settings of this route; throws what the configuration throws.
    AccountTLSConfiguration configuration(AccountTLSTrust trust, double connectTimeout, double ioTimeout) const;
    // The 32-byte digest of the leaf pin when the link negotiated TLS 1.3
    // and presented one of this route's pins; WireError::tls otherwise, and
    // the pin reader's WireError::format for a malformed pin text.
    Bytes acceptTransport(std::string_view negotiatedTLS, std::string_view leafSPKIPin) const;

    friend bool operator==(const ServerRoute&, const ServerRoute&) = default;

private:
    std::string id_;
    std::string host_;
    int port_;
    std::vector<std::string> pins_;
    Fingerprint key_;
};

// Where to go after a refusal, and the clock rule of signed operations.
namespace ServerSwitch {

enum class RefusalAction { nextServer, wait, operationSpecific };

// The server refused because its clock and the device's disagree.
class OperationTimeError : public std::exception {
public:
    enum class Code { clockSkew };
    explicit OperationTimeError(Code code = Code::clockSkew) noexcept : code_(code) {}
    Code code() const noexcept { return code_; }
    const char* what() const noexcept override { return "clockSkew"; }

private:
    Code code_;
};

inline constexpr std::int64_t ownShareWait = 600;
inline constexpr std::int64_t clockTolerance = 900;

// {"busy", "catching_up", "unavailable"}.
const std::set<std::string, std::less<>>& movingCodes();
bool movesOn(std::string_view code);

RefusalAction refusal(std::string_view code, std::string_view operation, const std::optional<std::string>& scope,
                      std::optional<std::int64_t> retryAfter);

// WireError::format unless serverAt lies in 0...2^53-1; clockSkew when the
// clocks are more than 900 s apart (computed without overflow).
void checkClocks(std::int64_t serverAt, std::int64_t deviceAt);

// Runs `sign` only when the two clocks agree; its result or its error.
template <typename F>
auto signOperation(std::int64_t serverAt, std::int64_t deviceAt, F&& sign) -> decltype(std::forward<F>(sign)()) {
    checkClocks(serverAt, deviceAt);
    return std::forward<F>(sign)();
}

// The notice for a server that did not confirm its key while the client
// went online through another one.
std::string notConfirmed(std::string_view server, std::string_view via);

}  // namespace ServerSwitch

}  // namespace qel
