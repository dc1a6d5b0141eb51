// Runs a script of audio datagrams between the two sides of one call: the
// caller seals frames and proofs, and the callee opens what the script hands
// it — sealed datagrams as they are, with a bit flipped, or bytes from the
// input itself. Only what the caller sealed, unchanged, opens, each audio
// datagram once and to the frame that was sealed; proofs authenticate only
// as sealed; the sequence reader agrees with the datagram's shape.

#include "QELClassicAccount/Audio/ClassicVoiceError.h"
#include "QELClassicAccount/Calls/Voice/ClassicVoicePackets.h"

#include "../QELWire/FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace {

qel::Bytes filled(std::size_t n, std::uint8_t start) {
    qel::Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(start + i);
    return out;
}

struct Sealed {
    std::uint64_t sequence;
    qel::Bytes frame;
    bool proof;
};

// Reads the script's bytes; 0 once they are spent.
struct Script {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    bool more() const { return at < size; }
    std::uint8_t byte() { return at < size ? data[at++] : 0; }
    qel::Bytes take(std::size_t n) {
        qel::Bytes out(n, 0);
        for (std::size_t i = 0; i < n && at < size; ++i) out[i] = data[at++];
        return out;
    }
};

// Whether a fresh caller with the same keys seals `frame` at `sequence` to
// exactly `datagram` (sequences far beyond what a run reaches never do).
bool sealsTo(const qel::Bytes& datagram, std::uint64_t sequence, const qel::Bytes& frame) {
    qel::ClassicVoicePackets again(filled(16, 1), filled(32, 40), filled(32, 90), true);
    if (sequence < again.next() || sequence > again.next() + 4096) return false;
    while (again.next() < sequence) again.seal(qel::Bytes{});
    return again.seal(frame) == datagram;
}

void check(qel::ClassicVoicePackets& callee, const qel::Bytes& datagram, const std::map<qel::Bytes, Sealed>& sealed,
           std::set<qel::Bytes>& opened) {
    const auto sequence = qel::ClassicVoicePackets::sequence(datagram);
    const bool shaped = (datagram.size() == 34 || datagram.size() == 674) && datagram[0] == 'Z' &&
                        datagram[1] == 'C' && datagram[2] == 1;
    QEL_FUZZ_CHECK(sequence.has_value() == shaped);
    const auto found = sealed.find(datagram);
    const auto proven = callee.authenticatedProof(datagram);
    if (proven) {
        QEL_FUZZ_CHECK(found != sealed.end() && found->second.proof && *proven == found->second.sequence);
    }
    const auto result = callee.open(datagram);
    if (!result) return;
    if (found == sealed.end()) {
        // Sealing is deterministic under the fixed keys, so the input may
        // spell a datagram the caller has not sealed yet in this run: it
        // must be exactly what the caller's keys give for its sequence.
        QEL_FUZZ_CHECK(sealsTo(datagram, result->sequence, result->frame));
        QEL_FUZZ_CHECK(opened.insert(datagram).second);
        return;
    }
    QEL_FUZZ_CHECK(result->sequence == found->second.sequence);
    QEL_FUZZ_CHECK(result->frame == found->second.frame);
    if (!found->second.proof) QEL_FUZZ_CHECK(opened.insert(datagram).second);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 65536) return 0;
    Script script{data, size};
    qel::ClassicVoicePackets caller(filled(16, 1), filled(32, 40), filled(32, 90), true);
    qel::ClassicVoicePackets callee(filled(16, 1), filled(32, 40), filled(32, 90), false);
    if (script.byte() & 1U) {
        caller.setRetry();
        callee.setRetry();
    }
    std::map<qel::Bytes, Sealed> sealed;
    std::vector<qel::Bytes> order;
    std::set<qel::Bytes> opened;
    for (int steps = 0; script.more() && steps < 256; ++steps) {
        const std::uint8_t op = script.byte();
        switch (op % 5) {
        case 0: {
            // A frame of audio, or an empty one.
            qel::Bytes frame = (op & 0x80U) ? qel::Bytes{} : script.take(640);
            const std::uint64_t sequence = caller.next();
            qel::Bytes datagram = caller.seal(frame);
            QEL_FUZZ_CHECK(datagram.size() == (frame.empty() ? 34u : 674u));
            sealed[datagram] = {sequence, frame, false};
            order.push_back(std::move(datagram));
            break;
        }
        case 1: {
            // A challenge or an answer the script numbers.
            const std::uint64_t base = (op & 0x80U) ? qel::ClassicVoicePackets::responseBase
                                                    : qel::ClassicVoicePackets::proofBase;
            const std::uint64_t s = base + 1 + script.byte();
            try {
                qel::Bytes datagram = caller.sealProof(s);
                QEL_FUZZ_CHECK(caller.retry() && datagram.size() == 674);
                sealed[datagram] = {s, {}, true};
                order.push_back(std::move(datagram));
            } catch (const qel::ClassicVoiceError& error) {
                QEL_FUZZ_CHECK(error.code() == qel::ClassicVoiceError::Code::invalidFrame);
            }
            break;
        }
        case 2:
            if (!order.empty()) check(callee, order[script.byte() % order.size()], sealed, opened);
            break;
        case 3:
            if (!order.empty()) {
                qel::Bytes bent = order[script.byte() % order.size()];
                const std::size_t bit = (static_cast<std::size_t>(script.byte()) << 8 | script.byte()) % (bent.size() * 8);
                bent[bit / 8] ^= static_cast<std::uint8_t>(1U << (bit % 8));
                check(callee, bent, sealed, opened);
            }
            break;
        case 4: {
            // Bytes from the input, sized like a datagram or not.
            const std::size_t lengths[] = {34, 674, 33, 675, 0, 18};
            qel::Bytes forged = script.take(lengths[script.byte() % 6]);
            if (!forged.empty() && (op & 0x80U)) {
                forged[0] = 'Z';
                if (forged.size() > 2) {
                    forged[1] = 'C';
                    forged[2] = 1;
                }
            }
            check(callee, forged, sealed, opened);
            break;
        }
        }
    }
    return 0;
}
