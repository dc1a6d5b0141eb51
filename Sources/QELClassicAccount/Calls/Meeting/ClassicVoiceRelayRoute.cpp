/*
 * Turns the UDP members of a pairing reply into a route that prefixes outgoing payloads with the
 * relay's token. make() checks the untrusted members and gives null instead of throwing for a bad
 * grant, so a call can go on without UDP. The token is shared state under lock_: datagram() copies
 * it, and close(), also run by the destructor, wipes and empties it.
 */
#include "QELClassicAccount/Calls/Meeting/ClassicVoiceRelayRoute.h"

#include "QELAccountKeys/Vault.h"
#include "QELWire/Binary.h"

#include <asio/ip/address.hpp>

#include <charconv>
#include <exception>
#include <limits>

namespace qel {

namespace {

// The value of a number member written in plain decimal (no sign, no
// leading zero, no fraction), within `max`.
std::optional<std::uint64_t> plainDecimal(const StrictJSONObject& fields, std::string_view key, std::uint64_t max) {
    const StrictJSONValue* value = fields.find(key);
    if (!value || !value->numberText()) return std::nullopt;
    const std::string& text = *value->numberText();
    std::uint64_t parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // Parsing must consume the whole text: "1e3" stops at the "e" and is refused.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    // Writing the number back exposes other spellings: "0443" parses to 443, whose text differs.
    if (std::to_string(parsed) != text || parsed > max) return std::nullopt;
    return parsed;
}

bool isAddress(const std::string& host) {
    // Only parses a literal; a host name gives an error and is not looked up.
    std::error_code error;
    (void)asio::ip::make_address(host, error);
    return !error;
}

}  // namespace

std::shared_ptr<ClassicVoiceRelayRoute> ClassicVoiceRelayRoute::make(const std::optional<std::string>& host,
                                                                     const StrictJSONObject& fields) {
    if (!host) return nullptr;
    const auto port = plainDecimal(fields, "udp_port", std::numeric_limits<std::uint16_t>::max());
    if (!port || *port == 0) return nullptr;
    const StrictJSONValue* token = fields.find("udp_token");
    if (!token || !token->stringValue()) return nullptr;
    Bytes tokenBytes;
    try {
        // The text must decode to exactly 16 bytes, which is 32 hex digits.
        tokenBytes = Hex::decode(*token->stringValue(), tokenLength);
    } catch (const std::exception&) {
        return nullptr;
    }
    if (!isAddress(*host)) {
        // The token is already decoded at this point, so this way out has to wipe it.
        AccountKey::wipeCopy(tokenBytes);
        return nullptr;
    }
    // A missing, malformed or out-of-range "udp_max" keeps the default instead of being clamped:
    // 1400 is taken, but 1401 gives 1000.
    std::int64_t maxPacket = defaultMaxPacket;
    if (const auto given = plainDecimal(fields, "udp_max", std::numeric_limits<std::uint64_t>::max());
        given && *given >= static_cast<std::uint64_t>(smallestMaxPacket) &&
        *given <= static_cast<std::uint64_t>(largestMaxPacket)) {
        maxPacket = static_cast<std::int64_t>(*given);
    }
    return std::make_shared<ClassicVoiceRelayRoute>(*host, static_cast<std::uint16_t>(*port), maxPacket,
                                                    std::move(tokenBytes));
}

ClassicVoiceRelayRoute::ClassicVoiceRelayRoute(std::string host, std::uint16_t port, std::int64_t maxPacket,
                                               Bytes token)
    : host_(std::move(host)), port_(port), maxPacket_(maxPacket), token_(std::move(token)) {}

ClassicVoiceRelayRoute::~ClassicVoiceRelayRoute() { close(); }

std::optional<Bytes> ClassicVoiceRelayRoute::datagram(ByteView payload) const {
    std::lock_guard guard(lock_);
    // The limit counts the payload alone, so a 1000-byte payload makes a 1016-byte datagram. A
    // closed route fails the token length test.
    if (token_.size() != tokenLength || payload.size() > static_cast<std::size_t>(maxPacket_)) return std::nullopt;
    Bytes out;
    out.reserve(tokenLength + payload.size());
    out.insert(out.end(), token_.begin(), token_.end());
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

void ClassicVoiceRelayRoute::close() {
    std::lock_guard guard(lock_);
    AccountKey::wipeCopy(token_);
    // The empty token is what marks the route as closed for datagram(); calling close() again
    // changes nothing.
    token_.clear();
}

}  // namespace qel
