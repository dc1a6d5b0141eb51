#pragma once

#include "QELAccountTLS/AccountTLSError.h"
#include "QELAccountTLS/Configuration.h"
#include "QELServerList/ListStore.h"
#include "QELWire/Bytes.h"
#include "QELWire/Canonical.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

class Greeting;
class ServerRoute;

// A reduced client for a listed server whose TLS key the list does not pin:
// it connects without pins, sends only the four update operations, never a
// field that names the account or device, and hands what the server
// delivers to the list store, whose signatures do not depend on the link.
// One owner uses it at a time; it has no lock.
class UpdatesOnlyClient {
public:
    static constexpr std::string_view revocationsFeature = "updates-2";
    static constexpr double timeout = 15.0;
    static constexpr std::size_t maxHeader = 4096;
    // The product's web site, named at the end of overflowMessage.
    static constexpr std::string_view siteHost = "qel.invalid";

    // {"servers_get", "update_check", "update_get", "update_revoked"}.
    static const std::set<std::string, std::less<>>& allowed();
    // The operations the overflow rule applies to (the same four).
    static const std::set<std::string, std::less<>>& stoppedByOverflow();
    // {"auth", "dev", "key", "login", "resume", "session", "via"}.
    static const std::set<std::string, std::less<>>& accountFields();
    // The notice for a revocation memory that has overflowed.
    static std::string overflowMessage(std::string_view host = siteHost);

    UpdatesOnlyClient(std::string host, int port, std::shared_ptr<ListStore> store);

    // A client for the route when the attempt failed with pinMismatch;
    // nothing for every other error.
    static std::unique_ptr<UpdatesOnlyClient> after(const AccountTLSError& error, const ServerRoute& route,
                                                     std::shared_ptr<ListStore> store);
    static bool permits(std::string_view operation);
    // WireError::overflow when the store's revocation memory stops the operation.
    static void admit(std::string_view operation, const ListStore& store);

    const std::string& host() const noexcept { return host_; }
    int port() const noexcept { return port_; }
    const std::vector<std::string>& features() const noexcept { return features_; }
    const std::shared_ptr<ListStore>& store() const noexcept { return store_; }

    // No pins, 15 s timeouts; throws what the configuration throws.
    AccountTLSConfiguration configuration(AccountTLSTrust trust) const;
    // Keeps the greeting's feature names. This client may not send "hello"
    // itself, so the greeting comes from elsewhere (a verified greeting of
    // this server on another connection).
    void greeted(const Greeting& greeting);
    // The request header, canonical JSON without a line end: "forbidden",
    // "overflow", "unsupported", "format" and "size" as WireError.
    Bytes request(std::string_view operation, std::int64_t i, const CanonicalValue::Object& fields) const;

    // The store's verdict on a received list file; its errors pass through.
    ListAcceptance receiveList(ByteView file, std::int64_t now);
    // Applies a revocation file; without one the store's condition, unchanged.
    ListStoreCondition receiveRevoked(const std::optional<Bytes>& file, std::int64_t now);

private:
    std::string host_;
    int port_;
    std::vector<std::string> features_;
    std::shared_ptr<ListStore> store_;
};

}  // namespace qel
