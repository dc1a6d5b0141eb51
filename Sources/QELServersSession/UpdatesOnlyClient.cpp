/*
 * Prepares update requests for a server whose TLS pin did not match, and passes what comes back to
 * the shared list store. A client usually starts in after, takes its settings from configuration,
 * learns the server's features through greeted and then builds header lines with request. The
 * store decides whether revocation overflow blocks an operation and judges received files; the
 * client itself holds only the address and the feature names.
 */
#include "QELServersSession/UpdatesOnlyClient.h"

#include "QELServersSession/Greeting.h"
#include "QELServersSession/ServerRoute.h"
#include "QELWire/WireError.h"

#include <algorithm>
#include <utility>

namespace qel {

const std::set<std::string, std::less<>>& UpdatesOnlyClient::allowed() {
    static const std::set<std::string, std::less<>> names{"servers_get", "update_check", "update_get",
                                                          "update_revoked"};
    return names;
}

// Separate from allowed() because it answers another question: admit lets operations outside this
// set through without asking the store.
const std::set<std::string, std::less<>>& UpdatesOnlyClient::stoppedByOverflow() {
    static const std::set<std::string, std::less<>> names{"servers_get", "update_check", "update_get",
                                                          "update_revoked"};
    return names;
}

const std::set<std::string, std::less<>>& UpdatesOnlyClient::accountFields() {
    static const std::set<std::string, std::less<>> names{"auth", "dev", "key", "login", "resume", "session", "via"};
    return names;
}

std::string UpdatesOnlyClient::overflowMessage(std::string_view host) {
    return "Слишком много отзывов — установите новую версию вручную с " + std::string(host);
}

UpdatesOnlyClient::UpdatesOnlyClient(std::string host, int port, std::shared_ptr<ListStore> store)
    : host_(std::move(host)), port_(port), store_(std::move(store)) {}

// A null result means the error gives no reason for this reduced mode, so callers must test it.
// Host and port are taken from the route, but its pins are left behind.
std::unique_ptr<UpdatesOnlyClient> UpdatesOnlyClient::after(const AccountTLSError& error, const ServerRoute& route,
                                                            std::shared_ptr<ListStore> store) {
    if (error.code() != AccountTLSError::Code::pinMismatch) return nullptr;
    return std::make_unique<UpdatesOnlyClient>(route.host(), route.port(), std::move(store));
}

bool UpdatesOnlyClient::permits(std::string_view operation) { return allowed().contains(operation); }

void UpdatesOnlyClient::admit(std::string_view operation, const ListStore& store) {
    if (!stoppedByOverflow().contains(operation)) return;
    // The two store conditions are not interchangeable: fetching the list is judged by
    // revocationOverflow, the update operations by revocationsStopped.
    const bool refused = operation == "servers_get" ? store.revocationOverflow() : store.revocationsStopped();
    if (refused) throw WireError::overflow;
}

AccountTLSConfiguration UpdatesOnlyClient::configuration(AccountTLSTrust trust) const {
    // The empty braces are the pin list, left empty because this client exists for a server whose
    // pins failed to match.
    return AccountTLSConfiguration(host_, port_, std::move(trust), {}, timeout, timeout, std::nullopt, false, false);
}

// Replaces the earlier names rather than adding to them.
void UpdatesOnlyClient::greeted(const Greeting& greeting) { features_ = greeting.features(); }

// Refusals come in a fixed order: operation, store overflow, feature, account fields, then format
// and size. The first that applies decides the error.
Bytes UpdatesOnlyClient::request(std::string_view operation, std::int64_t i,
                                 const CanonicalValue::Object& fields) const {
    if (!permits(operation)) throw WireError::forbidden;
    admit(operation, *store_);
    // Before greeted has run the feature list is empty, so "update_revoked" is refused as
    // unsupported while the other three operations can proceed.
    if (operation == "update_revoked" &&
        std::find(features_.begin(), features_.end(), revocationsFeature) == features_.end()) {
        throw WireError::unsupported;
    }
    for (const auto& [key, value] : fields) {
        if (accountFields().contains(key)) throw WireError::forbidden;
    }
    // The caller may not supply "i" or "t": emplace keeps an existing key, so a supplied value
    // would silently win over the real one.
    if (fields.contains("i") || fields.contains("t") || i < 0 || i > Canonical::maxInteger) {
        throw WireError::format;
    }
    CanonicalValue::Object header = fields;
    header.emplace("i", i);
    header.emplace("t", std::string(operation));
    Bytes line = Canonical::encode(CanonicalValue(std::move(header)));
    // A line of exactly 4096 bytes is still accepted.
    if (line.size() > maxHeader) throw WireError::size;
    return line;
}

ListAcceptance UpdatesOnlyClient::receiveList(ByteView file, std::int64_t now) { return store_->accept(file, now); }

ListStoreCondition UpdatesOnlyClient::receiveRevoked(const std::optional<Bytes>& file, std::int64_t now) {
    // No file means there is nothing to apply, so the store is only asked for its state and now
    // goes unused.
    if (!file) return store_->condition();
    return store_->revoke(*file, now);
}

}  // namespace qel
