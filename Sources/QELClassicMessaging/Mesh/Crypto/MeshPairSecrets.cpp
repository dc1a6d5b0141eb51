/*
 * Derives the keys of a pairing from one shared secret. A session hashes the three handshake
 * messages into a transcript, salts the session key with it and takes the comparison code from a
 * key below that, so the code depends on the messages as well as the secret. The contact keys come
 * separately: a root key bound to both fingerprints, pid, generation and key material, with a
 * labelled key under it for each use.
 */
#include "QELClassicMessaging/Mesh/Crypto/MeshPairSecrets.h"

#include "QELClassicMessaging/Mesh/Crypto/MeshBytes.h"
#include "QELClassicMessaging/Mesh/Crypto/MeshPairError.h"

#include <cstdio>
#include <string_view>

namespace qel {

namespace {

Secret derived(ByteView key, std::string_view label, ByteView salt = {}) {
    Bytes out = MeshBytes::derive(key, label, salt);
    return Secret::consume(out);
}

void append(Bytes& out, ByteView part) { out.insert(out.end(), part.begin(), part.end()); }

}  // namespace

MeshPairSession::MeshPairSession(const Secret& secret, ByteView offer, ByteView answer, ByteView reveal) {
    // The leading 2 keeps this input apart from the contact-key context, which starts with 1. The
    // parts go in without lengths, so their order matters.
    Bytes input{0x02};
    append(input, offer);
    append(input, answer);
    append(input, reveal);
    transcript = MeshBytes::sha256(input);
    session = derived(secret.view(), "pair|session", transcript);
    Bytes codeKey = MeshBytes::derive(session.view(), "pair|sas");
    sas = codeOf(codeKey);
    Secret::wipe(codeKey);
}

SecretText MeshPairSession::codeOf(ByteView codeKey) {
    if (codeKey.size() < 4) throw MeshPairError(MeshPairError::Code::malformed);
    const std::uint32_t n = (std::uint32_t{codeKey[0]} << 24) | (std::uint32_t{codeKey[1]} << 16) |
                            (std::uint32_t{codeKey[2]} << 8) | std::uint32_t{codeKey[3]};
    char text[16];
    // Bytes 00 00 00 2a give 42 and the text "00000042"; ff ff ff ff gives 4294967295 and
    // "94967295".
    std::snprintf(text, sizeof text, "%08u", static_cast<unsigned>(n % 100000000u));
    SecretText code(std::string_view(text, 8));
    qel_crypto_cleanse(text, sizeof text);
    return code;
}

Bytes MeshPairSession::nonce(bool senderA, std::uint64_t counter) {
    Bytes out(12, 0);
    // This byte lets A and B use equal counters under one key without repeating a nonce.
    out[3] = senderA ? 0x00 : 0x01;
    for (int i = 0; i < 8; ++i) out[4 + i] = static_cast<std::uint8_t>(counter >> (56 - 8 * i));
    return out;
}

Bytes MeshPairSession::idTranscript(ByteView transcript, bool senderA) {
    Bytes out(MeshBytes::label().begin(), MeshBytes::label().end());
    append(out, bytesOf("pair|id"));
    out.push_back(senderA ? 0x41 : 0x42);
    append(out, transcript);
    return out;
}

MeshPairKeys::MeshPairKeys(const Secret& secret, ByteView pid, std::uint16_t gen, ByteView a, ByteView b,
                           ByteView p1, ByteView p2) {
    // These minimums cover the slices below: p1 gives bytes 16 to 1615, p2 bytes 0 to 1599.
    if (p1.size() < 1616 || p2.size() < 1600) throw MeshPairError(MeshPairError::Code::malformed);
    Bytes context{0x01, static_cast<std::uint8_t>(gen >> 8), static_cast<std::uint8_t>(gen)};
    append(context, a);
    append(context, b);
    append(context, pid);
    append(context, p1.subspan(16, 1600));
    append(context, p2.subspan(0, 1600));
    const std::string rootLabel = "root|" + MeshBytes::hex(MeshBytes::sha256(context));
    const Secret root = derived(secret.view(), rootLabel, pid);
    header = derived(root.view(), "hdr");
    tagA2B = derived(root.view(), "tag|a2b");
    tagB2A = derived(root.view(), "tag|b2a");
    chainA2B = derived(root.view(), "chain|a2b");
    chainB2A = derived(root.view(), "chain|b2a");
    done = derived(root.view(), "pair|done");
}

}  // namespace qel
