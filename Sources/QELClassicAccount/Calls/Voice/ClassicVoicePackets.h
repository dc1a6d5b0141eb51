#pragma once

#include "QELWire/Bytes.h"
#include "QELWire/Secret.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

namespace qel {

// The audio packet codec of one call. From the call identifier and the two
// key shares it derives per direction an AES-256-GCM key and a 6-byte nonce
// salt, plus the 8-byte call tag; it seals 20 ms frames into fixed-size
// datagrams ("ZC", version 1, flags, tag, 48-bit sequence, ciphertext, GCM
// tag: 34 bytes without audio, 674 with), opens the peer's through a
// 64-packet replay window, and seals and recognises the proof packets of the
// audio route. Not thread-safe: one owner uses it. Plain functions, no
// coroutines, so the fuzz build links it.
class ClassicVoicePackets {
public:
    static constexpr std::size_t frameBytes = 640;
    static constexpr std::size_t headerBytes = 18;
    static constexpr std::size_t emptyBytes = 34;
    static constexpr std::size_t fullBytes = 674;
    static constexpr std::uint64_t proofBase = 0x800000000000ULL;
    static constexpr std::uint64_t responseBase = 0xC00000000000ULL;
    static constexpr std::uint64_t sequenceMax = 0xFFFFFFFFFFFFULL;

    struct Opened {
        std::uint64_t sequence;
        // 640 bytes, or empty for a packet without audio.
        Bytes frame;
    };

    // Throws ClassicVoiceError invalidFrame unless the call identifier is 16
    // bytes and each share 32; the same three inputs on both sides, only
    // `isCaller` differs.
    ClassicVoicePackets(ByteView callID, ByteView callerShare, ByteView calleeShare, bool isCaller);
    ~ClassicVoicePackets();
    ClassicVoicePackets(ClassicVoicePackets&&) noexcept;
    ClassicVoicePackets& operator=(ClassicVoicePackets&&) noexcept;
    ClassicVoicePackets(const ClassicVoicePackets&) = delete;
    ClassicVoicePackets& operator=(const ClassicVoicePackets&) = delete;

    // A frame of 640 bytes or none (empty) → its datagram. Throws
    // ClassicVoiceError invalidFrame for another size (the counter stays),
    // sequenceExhausted when the numbers are used up, audio when the cipher
    // fails.
    Bytes seal(ByteView frame);
    // The peer's datagram → its sequence and frame, or none for anything
    // malformed, foreign, forged, repeated or too old.
    std::optional<Opened> open(ByteView datagram);
    // The sequence of a well-formed datagram, without cryptography.
    static std::optional<std::uint64_t> sequence(ByteView datagram);

    // A challenge (proof base + k) or response (response base + k) packet;
    // throws invalidFrame with the proof scheme off, outside the proof range
    // or not above the last number of its kind.
    Bytes sealProof(std::uint64_t sequence);
    // The number of a received proof packet that authenticates, or none.
    std::optional<std::uint64_t> authenticatedProof(ByteView datagram) const;

    // Switches the proof scheme on (before audio starts; never off again).
    void setRetry() { retry_ = true; }
    bool retry() const { return retry_; }
    std::uint64_t next() const { return next_; }
    // Tests start the counter near its end.
    void setNextForTesting(std::uint64_t next) { next_ = next; }

private:
    Bytes sealAt(std::uint64_t sequence, std::uint8_t flags, ByteView frame) const;
    std::optional<std::pair<std::uint8_t, Bytes>> decrypt(ByteView datagram) const;
    bool admit(std::uint64_t sequence);

    std::array<std::uint8_t, 8> tag_{};
    Secret outgoing_;
    Secret incoming_;
    std::array<std::uint8_t, 6> outgoingSalt_{};
    std::array<std::uint8_t, 6> incomingSalt_{};
    std::uint64_t next_ = 0;
    std::optional<std::uint64_t> highest_;
    std::uint64_t seen_ = 0;
    bool retry_ = false;
    std::uint64_t lastChallenge_ = proofBase;
    std::uint64_t lastResponse_ = responseBase;
};

}  // namespace qel
