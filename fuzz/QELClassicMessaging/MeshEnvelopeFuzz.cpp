// Envelopes from the air through a fixed pair record. Properties: only the
// record's own refusals are thrown; a refused envelope leaves the record as
// it was (its budgets aside); a header that passes the check came from a
// well-formed envelope; and, for inputs that start with 1, an envelope this
// fuzzer seals from the rest opens to the same payload unless a byte other
// than the hop byte was changed on the way.
#include "../QELWire/FuzzCheck.h"
#include "QELClassicMessaging/Mesh/Crypto/MeshPairError.h"
#include "QELClassicMessaging/Mesh/Crypto/MeshPairRecord.h"
#include "QELClassicMessaging/Mesh/Crypto/MeshPairSecrets.h"

#include <cstddef>
#include <cstdint>

namespace {

using qel::Bytes;
using qel::MeshPairError;
using qel::MeshPairRecord;

struct Records {
    MeshPairRecord sender, receiver;
    Records() {
        Bytes raw(64, 0x33);
        const qel::Secret secret = qel::Secret::consume(raw);
        const qel::MeshPairKeys keys(secret, Bytes(16, 1), 1, Bytes(32, 0xa), Bytes(32, 0xb), Bytes(1648, 1),
                                     Bytes(1632, 2));
        sender = MeshPairRecord(Bytes(32, 0xb), "b", "b", 1, keys, true);
        receiver = MeshPairRecord(Bytes(32, 0xa), "a", "a", 1, keys, false);
    }
};

const Records& records() {
    static const Records r;
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const qel::ByteView input(data, size);
    MeshPairRecord receiver = records().receiver.copy();
    receiver.receiveBudget = std::make_shared<qel::MeshWorkBudget>();
    const qel::PlainBytes before = receiver.encodeJSON();
    Bytes envelope(input.begin(), input.end());
    std::optional<Bytes> sealedPayload;
    bool changed = false;
    if (size >= 3 && data[0] == 1) {
        MeshPairRecord sender = records().sender.copy();
        const std::size_t flip = (std::size_t{data[1]} << 8) | data[2];
        const Bytes payload(input.begin() + 3, input.end());
        try {
            envelope = sender.seal(1, Bytes(16, 7), payload, 5, 1'800'000'000, Bytes(16, 9));
            sealedPayload = payload;
        } catch (const MeshPairError&) {
            return 0;
        }
        if (flip < envelope.size()) {
            envelope[flip] ^= 0x01;
            changed = flip != 4;
        }
    }
    try {
        const auto [hdr, eid, ctr] = receiver.checkedHeader(envelope);
        QEL_FUZZ_CHECK(MeshPairRecord::wellFormed(envelope));
        QEL_FUZZ_CHECK(hdr.size() == 39 && eid.size() == 16);
    } catch (const MeshPairError&) {
    }
    try {
        const qel::MeshOpened opened = receiver.open(envelope, 1'800'000'000);
        QEL_FUZZ_CHECK(MeshPairRecord::allowed(opened.kind, opened.id, opened.payload));
        if (sealedPayload) QEL_FUZZ_CHECK(!changed && opened.payload == *sealedPayload);
    } catch (const MeshPairError&) {
        QEL_FUZZ_CHECK(receiver.encodeJSON() == before);
        QEL_FUZZ_CHECK(!sealedPayload || changed);
    }
    return 0;
}
