/*
 * Builds the byte string that a persona signature covers. Lengths are checked first, then the
 * fields follow in a fixed server-then-client order, so both ends get the same bytes for a given
 * role. Certificates and keys enter as SHA-256 digests, which leaves the Finished data as the one
 * part of varying length.
 */
#include "QELClassicAccount/Calls/Proof/VoiceTranscript.h"

#include "QELClassicAccount/Calls/Wire/VoiceWireError.h"
#include "QELWire/WireHash.h"

#include <string_view>

namespace qel {

namespace {

// The explicit length 24 keeps the trailing NUL, which a plain literal conversion would cut off.
constexpr std::string_view label{"Yelto-P2P-v3-dual-proof\0", 24};

void append(Bytes& out, ByteView bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

}  // namespace

Bytes VoiceTranscript::material(bool server) const {
    const auto within = [](const Bytes& field, std::size_t min, std::size_t max) {
        return field.size() >= min && field.size() <= max;
    };
    if (!within(serverNonce, nonceLength, nonceLength) || !within(clientNonce, nonceLength, nonceLength) ||
        !within(serverCert, 1, maxCert) || !within(clientCert, 1, maxCert) ||
        !within(serverPQ, pqLength, pqLength) || !within(clientPQ, pqLength, pqLength) ||
        !within(finished, 1, maxFinished)) {
        throw VoiceWireError(VoiceWireError::Code::identity);
    }
    Bytes out(label.begin(), label.end());
    // 225 is label 24, role 7, nonces 64, four digests 128 and length prefix 2.
    out.reserve(225 + finished.size());
    // The role makes the two sides' material differ, so one side's signature does not verify as
    // the other's.
    const std::string_view role = server ? std::string_view("server\0", 7) : std::string_view("client\0", 7);
    for (const char c : role) out.push_back(static_cast<std::uint8_t>(c));
    append(out, serverNonce);
    append(out, clientNonce);
    append(out, WireHash::sha256(serverCert));
    append(out, WireHash::sha256(clientCert));
    append(out, WireHash::sha256(serverPQ));
    append(out, WireHash::sha256(clientPQ));
    // Big-endian length: 300 becomes 01 2C. maxFinished is the largest value two bytes hold.
    out.push_back(static_cast<std::uint8_t>(finished.size() >> 8));
    out.push_back(static_cast<std::uint8_t>(finished.size()));
    append(out, finished);
    return out;
}

}  // namespace qel
