#pragma once

#include "QELWire/Bytes.h"
#include "QELWire/Secret.h"
#include "QELWire/SecretText.h"

#include <cstdint>
#include <string>

namespace qel {

// What both sides of a pairing know once A's nonce is revealed: the
// transcript hash that binds every later message, the session key and the
// 8-digit comparison code the users read to each other.
struct MeshPairSession {
    Bytes transcript;  // 32 bytes
    Secret session;    // 32 bytes
    SecretText sas;    // eight decimal digits

    // offer 1,648 bytes, answer 1,632 bytes, reveal 32 bytes.
    MeshPairSession(const Secret& secret, ByteView offer, ByteView answer, ByteView reveal);

    // Three zero bytes, 0 for A or 1 for B, the counter as 8 bytes big-endian.
    static Bytes nonce(bool senderA, std::uint64_t counter);
    // prefix ‖ "pair|id" ‖ 'A' or 'B' ‖ transcript: what each side signs.
    static Bytes idTranscript(ByteView transcript, bool senderA);
    // The code of a code key: its first four bytes big-endian modulo 10^8,
    // eight digits with leading zeros.
    static SecretText codeOf(ByteView codeKey);
};

// The six keys of a new contact, equal on both sides.
struct MeshPairKeys {
    Secret header;
    Secret tagA2B;
    Secret tagB2A;
    Secret chainA2B;
    Secret chainB2A;
    Secret done;

    // a and b are A's and B's fingerprints whichever side calls.
    MeshPairKeys(const Secret& secret, ByteView pid, std::uint16_t gen, ByteView a, ByteView b, ByteView p1,
                 ByteView p2);
};

}  // namespace qel
