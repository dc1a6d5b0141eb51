/*
 * Builds and opens the encrypted packets that each carry one fragment of a video frame, and
 * derives the key and salt they need from the call's shared values. derive gives one Direction per
 * direction and stream name, and callTag gives the short mark that ties a packet to its call.
 * sealInto writes the header and encrypts the fragment behind it; openInto checks the header,
 * decrypts and returns the parsed fields. Both build the nonce from the sequence bytes in the
 * packet and the salt, so the two ends must agree on the byte layout.
 */
#include "QELClassicAccount/Calls/Video/ClassicVideoChunk.h"

#include "QELClassicAccount/Calls/Video/ClassicVideoPacketError.h"

#include "CQELCrypto/qel_crypto.h"

#include <memory>
#include <stdexcept>
#include <string>

namespace qel {

// The switch has no default; a code outside the enum falls through to the general text.
const char* ClassicVideoPacketError::what() const noexcept {
    switch (code_) {
    case Code::invalidFrame: return "invalidFrame";
    case Code::sequenceExhausted: return "sequenceExhausted";
    }
    return "ClassicVideoPacketError";
}

namespace video_chunk {
namespace {

struct ContextFree {
    void operator()(qel_crypto_ctx* c) const { qel_crypto_destroy(c); }
};

// One handle per thread: the calls may run on any thread at the same time.
qel_crypto_ctx* context() {
    // Created on a thread's first call and destroyed when that thread ends, so the pointer must
    // not be handed to another thread. If creation fails, the null handle stays and later calls on
    // that thread throw as well.
    thread_local std::unique_ptr<qel_crypto_ctx, ContextFree> handle(qel_crypto_create());
    if (!handle) throw std::runtime_error("crypto library unavailable");
    return handle.get();
}

// Writes big-endian and keeps only the low count bytes: 300 in two bytes becomes 01 2c, and get
// turns that back into 300. Larger values are cut silently, so callers check ranges first.
void put(std::uint8_t* out, std::uint64_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
        out[i] = static_cast<std::uint8_t>(value & 0xff);
        value >>= 8;
    }
}

std::uint64_t get(const std::uint8_t* in, int count) {
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 8) | in[i];
    return value;
}

// The six sequence bytes come first and the salt follows. AES-GCM needs a nonce that is never
// repeated under one key, so a sequence number must not be used twice with the same Direction.
std::array<std::uint8_t, 12> nonceOf(const std::uint8_t* sequence, const Salt& salt) {
    std::array<std::uint8_t, 12> nonce{};
    std::copy(sequence, sequence + 6, nonce.begin());
    std::copy(salt.begin(), salt.end(), nonce.begin() + 6);
    return nonce;
}

}  // namespace

bool validKeyMaterial(ByteView callID, ByteView callerShare, ByteView calleeShare) {
    return callID.size() == 16 && callerShare.size() == 32 && calleeShare.size() == 32;
}

// The tag is the first 8 bytes of the SHA-256 of the call ID.
CallTag callTag(ByteView callID) {
    std::array<std::uint8_t, 32> digest{};
    if (qel_crypto_sha256(context(), callID.data(), callID.size(), digest.data()) != 1) {
        throw std::runtime_error("call tag digest failed");
    }
    CallTag tag{};
    std::copy(digest.begin(), digest.begin() + 8, tag.begin());
    return tag;
}

// Both peers must pass the caller's share first, whichever side they are on, and the same
// direction and stream strings; any difference yields another key. Key and salt come from two HKDF
// runs over the same input, kept apart by the "|nonce" suffix on the second info string.
Direction derive(ByteView callID, ByteView callerShare, ByteView calleeShare, std::string_view direction,
                 std::string_view stream) {
    if (!validKeyMaterial(callID, callerShare, calleeShare)) {
        throw ClassicVideoPacketError(ClassicVideoPacketError::Code::invalidFrame);
    }
    Bytes ikm(callerShare.begin(), callerShare.end());
    ikm.insert(ikm.end(), calleeShare.begin(), calleeShare.end());
    const Secret material = Secret::consume(ikm);
    std::string info = "yelto-screen-1|";
    info += direction;
    info += '|';
    info += stream;
    std::array<std::uint8_t, 32> key{};
    Direction result;
    int ok = qel_crypto_hkdf_sha256(context(), material.data(), material.count(), callID.data(), callID.size(),
                                    reinterpret_cast<const std::uint8_t*>(info.data()), info.size(), key.data(),
                                    key.size());
    info += "|nonce";
    if (ok == 1) {
        ok = qel_crypto_hkdf_sha256(context(), material.data(), material.count(), callID.data(), callID.size(),
                                    reinterpret_cast<const std::uint8_t*>(info.data()), info.size(),
                                    result.salt.data(), result.salt.size());
    }
    result.key = Secret(ByteView(key));
    // The plain copy on the stack is wiped before the result is checked, so the failure path
    // clears it too.
    qel_crypto_cleanse(key.data(), key.size());
    if (ok != 1) throw std::runtime_error("call video key derivation failed");
    return result;
}

// Reads fixed offsets without a length check, so the caller must have checked the size. Bytes 0 to
// 3 hold the mark, version and kind, 4 the flags, 5 to 12 the call tag, 13 to 18 the sequence, 19
// to 22 the frame id, 23 and 24 the index, 25 and 26 the count.
Header readHeader(ByteView packet) {
    Header h;
    h.flags = packet[4];
    h.sequence = get(packet.data() + 13, 6);
    h.frameID = static_cast<std::uint32_t>(get(packet.data() + 19, 4));
    h.index = static_cast<int>(get(packet.data() + 23, 2));
    h.count = static_cast<int>(get(packet.data() + 25, 2));
    return h;
}

std::optional<Opened> open(ByteView packet, std::uint8_t kind, const CallTag& tag, const Direction& incoming) {
    Opened opened;
    auto header = openInto(packet, kind, tag, incoming, opened.plain);
    if (!header) return std::nullopt;
    opened.header = *header;
    return opened;
}

// Cheap header checks come before the decryption, so foreign or malformed packets cost little.
// Every refusal returns none and leaves plain empty; its storage can be reused from call to call.
std::optional<Header> openInto(ByteView packet, std::uint8_t kind, const CallTag& tag, const Direction& incoming,
                               Bytes& plain) {
    plain.clear();
    if (packet.size() < minPacket || packet.size() > maxPacket) return std::nullopt;
    if (packet[0] != 'Q' || packet[1] != 'E' || packet[2] != version || packet[3] != kind) return std::nullopt;
    if (!std::equal(tag.begin(), tag.end(), packet.begin() + 5)) return std::nullopt;
    const Header h = readHeader(packet);
    // Also refuses a count of zero, since no index is below it.
    if (h.index >= h.count) return std::nullopt;
    // The last flag must agree with the position: with a count of 5 it has to be set on index 4
    // and clear on 0 to 3.
    if (((h.flags & flagLast) != 0) != (h.index == h.count - 1)) return std::nullopt;
    if (incoming.key.count() != 32) return std::nullopt;
    const auto nonce = nonceOf(packet.data() + 13, incoming.salt);
    const std::size_t sealedSize = packet.size() - headerSize;
    plain.resize(sealedSize - tagSize);
    // The header bytes are passed along with the sealed part, so a changed header fails the tag
    // check as well. The parsed fields are returned only once this succeeds.
    if (qel_crypto_aes256gcm_open(context(), incoming.key.data(), nonce.data(), packet.data(), headerSize,
                                  packet.data() + headerSize, sealedSize, plain.data()) != 1) {
        plain.clear();
        return std::nullopt;
    }
    return h;
}

Bytes seal(std::uint8_t kind, const CallTag& tag, const Direction& outgoing, const Header& header,
           ByteView fragment) {
    Bytes packet;
    sealInto(kind, tag, outgoing, header, fragment, packet);
    return packet;
}

// Each call needs a fresh sequence number from the caller, as none is tracked here. The fragment
// must not point into packet, which is resized and overwritten before the fragment is read.
void sealInto(std::uint8_t kind, const CallTag& tag, const Direction& outgoing, const Header& header,
              ByteView fragment, Bytes& packet) {
    if (fragment.empty() || fragment.size() > maxPacket - overhead || header.count < 1 || header.count > 0xffff ||
        header.index < 0 || header.index >= header.count || header.sequence >= sequenceSpace ||
        outgoing.key.count() != 32) {
        throw ClassicVideoPacketError(ClassicVideoPacketError::Code::invalidFrame);
    }
    packet.resize(headerSize + fragment.size() + tagSize);
    std::uint8_t* p = packet.data();
    p[0] = 'Q';
    p[1] = 'E';
    p[2] = version;
    p[3] = kind;
    // Only the key and repeat flags are taken from the caller; the last flag is worked out from
    // index and count, which keeps it in line with the check in openInto.
    std::uint8_t flags = header.flags & (flagKey | flagRepeat);
    if (header.index == header.count - 1) flags |= flagLast;
    p[4] = flags;
    std::copy(tag.begin(), tag.end(), p + 5);
    put(p + 13, header.sequence, 6);
    put(p + 19, header.frameID, 4);
    put(p + 23, static_cast<std::uint64_t>(header.index), 2);
    put(p + 25, static_cast<std::uint64_t>(header.count), 2);
    const auto nonce = nonceOf(p + 13, outgoing.salt);
    // The header must be fully written by now, because it is authenticated together with the
    // fragment and supplies the sequence bytes of the nonce.
    if (qel_crypto_aes256gcm_seal(context(), outgoing.key.data(), nonce.data(), p, headerSize, fragment.data(),
                                  fragment.size(), p + headerSize) != 1) {
        throw std::runtime_error("call video seal failed");
    }
}

}  // namespace video_chunk
}  // namespace qel
