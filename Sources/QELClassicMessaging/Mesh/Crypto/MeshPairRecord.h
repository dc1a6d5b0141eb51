#pragma once

#include "QELWire/Bytes.h"
#include "QELWire/Secret.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

namespace qel {

struct MeshPairKeys;

// A message key passed over without a message, with the time (seconds since
// 1970) it was derived or last re-derived.
struct MeshSkipKey {
    Secret key;
    std::uint32_t time = 0;
    MeshSkipKey copy() const { return {key.copy(), time}; }
};

using MeshSkipKeys = std::map<std::uint32_t, MeshSkipKey>;

// Bounds the key-derivation work a stranger can force. Shared by every copy
// of a record, so a charge made while opening on a discarded copy stays.
class MeshWorkBudget {
public:
    static constexpr long long full = 491520;

    struct Candidate {
        Bytes header;  // the 39 checked header bytes
        std::uint32_t counter = 0;
        long long until = 0;
        Secret key;    // message key of `counter`
        Secret after;  // chain key of `counter` + 1
        MeshSkipKeys skipped;
    };

    // Refills 8,192 units a second up to `full`, then takes 60 units a step;
    // throws MeshPairError budget when they are not there.
    void charge(long long steps, std::uint32_t now);

    long long units = full;
    std::optional<std::uint32_t> last;
    std::map<std::uint32_t, Secret> ladder;
    std::deque<Candidate> recent;  // at most 8, oldest first
};

// What opening an envelope gives.
struct MeshOpened {
    std::uint8_t kind = 0;
    std::uint32_t at = 0;
    Bytes id;  // 16 bytes
    Bytes payload;
    bool largeGap = false;
    std::uint32_t counter = 0;
};

// The per-contact state envelopes are sealed with and opened by: the keys
// fixed at pairing, one forward-only chain per direction, skipped message
// keys, the identifiers already opened and two work budgets.
//
// An envelope is 55 + bucket bytes: "ZM" 1 0, the hop byte, a 16-byte eid, a
// 4-byte recipient tag, the masked (generation, counter), an 8-byte header
// tag, then the AES-GCM body and tag. Times are seconds since 1970.
class MeshPairRecord {
public:
    static constexpr std::size_t headerSize = 39;
    static constexpr std::uint32_t skipLife = 98100;
    static constexpr std::size_t seenLimit = 256;

    MeshPairRecord() = default;
    MeshPairRecord(Bytes fingerprint, std::string legacyID, std::string name, std::uint16_t generation,
                   const MeshPairKeys& keys, bool roleA);
    MeshPairRecord(MeshPairRecord&&) noexcept = default;
    MeshPairRecord& operator=(MeshPairRecord&&) noexcept = default;
    // The copy shares the budgets.
    MeshPairRecord copy() const;

    Bytes seal(std::uint8_t kind, ByteView id, ByteView payload, std::uint32_t at, std::uint32_t now);
    Bytes seal(std::uint8_t kind, ByteView id, ByteView payload, std::uint32_t at, std::uint32_t now, ByteView eid);
    // Changes the record only on success; the budgets may change either way.
    MeshOpened open(ByteView envelope, std::uint32_t now);
    bool resyncWanted(ByteView envelope) const;
    static bool wellFormed(ByteView envelope);
    bool expireSkipped(std::uint32_t now);
    // (hdr with the hop byte zeroed, eid, counter); throws malformed or headerMismatch.
    std::tuple<Bytes, Bytes, std::uint32_t> checkedHeader(ByteView envelope) const;
    void rememberEID(ByteView eid);
    // The first 4 bytes of mac(key, "rtag", window as 8 bytes big-endian).
    static Bytes recipientTag(ByteView tagKey, std::uint64_t window);
    // The bucket for a payload length, if any holds it.
    static std::optional<std::size_t> bucketFor(std::size_t payloadLength);
    // The inner kind table.
    static bool allowed(std::uint8_t kind, ByteView id, ByteView payload);

    // In wiping storage: it holds every key of the record.
    PlainBytes encodeJSON() const;
    // Needs all 15 keys; anything else throws MeshPairError malformed.
    static MeshPairRecord decodeJSON(ByteView json);

    Bytes fingerprint;
    std::string legacyID;
    std::string name;
    std::uint16_t generation = 0;
    Secret header;
    Secret outgoingTag;
    Secret incomingTag;
    Secret outgoingChain;
    Secret incomingChain;
    std::uint32_t outCounter = 0;
    std::uint32_t inCounter = 0;
    std::uint32_t acknowledged = 0;
    MeshSkipKeys skipped;
    std::deque<Bytes> seenPrefixes;
    bool stopped = false;
    std::shared_ptr<MeshWorkBudget> sendBudget = std::make_shared<MeshWorkBudget>();
    std::shared_ptr<MeshWorkBudget> receiveBudget = std::make_shared<MeshWorkBudget>();

private:
    Bytes mask(ByteView eid) const;
    void noteNext(std::uint32_t next, std::uint32_t now);
};

}  // namespace qel
