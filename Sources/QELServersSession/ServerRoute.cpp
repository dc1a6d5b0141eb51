/*
 * Turns server list entries into routes that can be dialled, and decides what to do when a server
 * refuses. ServerRoute::targets orders the candidate entries, routes expands one entry into a
 * route per port, and configuration gives the TLS settings for dialling it. Once connected,
 * acceptTransport checks the negotiated version and the leaf pin against the pins copied from the
 * entry. The ServerSwitch functions keep no state between calls: they map a refusal to an action
 * and compare the two clocks before an operation is signed.
 */
#include "QELServersSession/ServerRoute.h"

#include "QELWire/Binary.h"

#include <algorithm>
#include <limits>

namespace qel {

namespace {

// The listed port is widened to int for the comparison, so an argument such as -1 or 70000 matches
// nothing instead of wrapping round.
bool listsPort(const ServerEntry& entry, int port) {
    const auto& ports = entry.accountPorts();
    return std::find(ports.begin(), ports.end(), port) != ports.end();
}

// Runs inside the constructor's initializer list, so an unfit entry throws before a route exists.
// The fingerprint is tested separately because canBeTarget only asks for a key, and the
// dereference below needs it.
const Fingerprint& checkedKey(const ServerEntry& entry, int port) {
    if (!ServerRoute::canBeTarget(entry) || !entry.keyFingerprint() || !listsPort(entry, port)) {
        throw WireError::server;
    }
    return *entry.keyFingerprint();
}

}  // namespace

ServerRoute::ServerRoute(const ServerEntry& entry, int port)
    : id_(entry.id()), host_(entry.host()), port_(port), pins_(entry.pins()), key_(checkedKey(entry, port)) {}

bool ServerRoute::canBeTarget(const ServerEntry& entry) noexcept {
    return entry.has(ServerRole::account) && entry.connect() && entry.key().has_value();
}

// The constructor repeats its checks for each port, so an unfit entry with ports throws. An entry
// without account ports gives an empty result.
std::vector<ServerRoute> ServerRoute::routes(const ServerEntry& entry) {
    std::vector<ServerRoute> out;
    for (std::uint16_t port : entry.accountPorts()) out.emplace_back(entry, port);
    return out;
}

// Builds a walk that may contain repeats, then keeps the first of each. With candidates A, B, C,
// last good C and order B, X, C, the walk is C, B, C, A, B, C and the result C, B, A.
std::vector<ServerEntry> ServerRoute::targets(const EffectiveList& list, const std::optional<std::string>& lastGood,
                                              const std::vector<std::string>& order) {
    std::vector<const ServerEntry*> candidates;
    for (const ServerEntry& entry : list.servers()) {
        if (canBeTarget(entry) && entry.neutral()) candidates.push_back(&entry);
    }
    std::vector<std::string> names;
    if (lastGood) names.push_back(*lastGood);
    names.insert(names.end(), order.begin(), order.end());
    std::vector<const ServerEntry*> walk;
    for (const std::string& name : names) {
        const auto found = std::find_if(candidates.begin(), candidates.end(),
                                        [&](const ServerEntry* entry) { return entry->id() == name; });
        // Names without a matching candidate are skipped, so a remembered server that has left the
        // list or is no longer eligible does no harm.
        if (found != candidates.end()) walk.push_back(*found);
    }
    walk.insert(walk.end(), candidates.begin(), candidates.end());
    std::vector<ServerEntry> kept;
    for (const ServerEntry* entry : walk) {
        // Entries with different ids but the same host and ports also count as seen, which avoids
        // dialling one endpoint twice. The earlier one wins, so preference order decides which id
        // survives.
        const bool seen = std::any_of(kept.begin(), kept.end(), [&](const ServerEntry& other) {
            return other.id() == entry->id() ||
                   (other.host() == entry->host() && other.accountPorts() == entry->accountPorts());
        });
        if (!seen) kept.push_back(*entry);
    }
    return kept;
}

AccountTLSConfiguration ServerRoute::configuration(AccountTLSTrust trust, double connectTimeout,
                                                   double ioTimeout) const {
    return AccountTLSConfiguration(host_, port_, std::move(trust), pins_, connectTimeout, ioTimeout, std::nullopt,
                                   false, false);
}

Bytes ServerRoute::acceptTransport(std::string_view negotiatedTLS, std::string_view leafSPKIPin) const {
    if (negotiatedTLS != tlsVersion) throw WireError::tls;
    // The pin is parsed before it is looked up, so malformed text gives the reader's format error
    // rather than tls.
    Bytes digest = Pin::digest(leafSPKIPin);
    if (std::find(pins_.begin(), pins_.end(), leafSPKIPin) == pins_.end()) throw WireError::tls;
    return digest;
}

namespace ServerSwitch {

const std::set<std::string, std::less<>>& movingCodes() {
    static const std::set<std::string, std::less<>> codes{"busy", "catching_up", "unavailable"};
    return codes;
}

bool movesOn(std::string_view code) { return movingCodes().contains(code); }

// The order of the tests matters: moving codes win over everything, "full" depends only on the
// operation, and scope and retryAfter count only for "limit".
RefusalAction refusal(std::string_view code, std::string_view operation, const std::optional<std::string>& scope,
                      std::optional<std::int64_t> retryAfter) {
    const auto waiting = [&] {
        // A missing delay means wait. A delay of 600 still waits, while 601 moves to the next
        // server.
        return !retryAfter || *retryAfter <= ownShareWait ? RefusalAction::wait : RefusalAction::nextServer;
    };
    if (movesOn(code)) return RefusalAction::nextServer;
    if (code == "full") {
        return operation == "send" || operation == "blob_begin" ? RefusalAction::nextServer
                                                                : RefusalAction::operationSpecific;
    }
    if (code != "limit") return RefusalAction::operationSpecific;
    if (!scope) return waiting();
    if (*scope == "server") return RefusalAction::nextServer;
    // For a login limited by scope "login" the delay is ignored: even 3600 gives wait. Other
    // scopes, apart from "server" above, go by the delay.
    if (operation == "login") return *scope == "login" ? RefusalAction::wait : waiting();
    if (*scope == "login" || *scope == "device") return waiting();
    return RefusalAction::operationSpecific;
}

void checkClocks(std::int64_t serverAt, std::int64_t deviceAt) {
    if (serverAt < 0 || serverAt > Canonical::maxInteger) throw WireError::format;
    std::int64_t difference = 0;
    // Overflow is tested first, so difference is compared only when it is valid; serverAt 0 with
    // the lowest 64-bit deviceAt would overflow. A gap of exactly 900 in either direction passes
    // and 901 throws.
    if (__builtin_sub_overflow(serverAt, deviceAt, &difference) || difference > clockTolerance ||
        difference < -clockTolerance) {
        throw OperationTimeError(OperationTimeError::Code::clockSkew);
    }
}

std::string notConfirmed(std::string_view server, std::string_view via) {
    return "Сервер " + std::string(server) + " не подтвердил свой ключ — подключились через " + std::string(via);
}

}  // namespace ServerSwitch

}  // namespace qel
