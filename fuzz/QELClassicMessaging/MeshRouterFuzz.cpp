// Router frames from three neighbours. The input is a sequence of
// (link, kind, length, payload) records. Properties: nothing is delivered
// twice; no envelope reaches the node that is not well-formed; every frame
// the router sends has the shape of its kind.
#include "../QELWire/FuzzCheck.h"
#include "QELClassicMessaging/Mesh/Crypto/MeshPairRecord.h"
#include "QELClassicMessaging/Mesh/Router/MeshNodeRouter.h"

#include <cstddef>
#include <cstdint>
#include <set>

using qel::Bytes;
using qel::MeshLinkID;
using qel::MeshNodeRouter;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::set<MeshNodeRouter::Digest> delivered;
    MeshNodeRouter router(
        true,
        [](const MeshLinkID&, std::uint8_t kind, const Bytes& payload) {
            switch (kind) {
            case 8: QEL_FUZZ_CHECK(payload.empty()); break;
            case 4: QEL_FUZZ_CHECK(!payload.empty() && payload.size() == 1 + 16 * std::size_t{payload[0]}); break;
            case 5: QEL_FUZZ_CHECK(!payload.empty() && payload.size() == 1 + 2 * std::size_t{payload[0]}); break;
            case 6: QEL_FUZZ_CHECK(qel::MeshPairRecord::wellFormed(payload)); break;
            default: QEL_FUZZ_CHECK(false);
            }
            return true;
        },
        [] { return 0.5; });
    router.deliver = [&](const MeshLinkID&, const Bytes& envelope) {
        QEL_FUZZ_CHECK(qel::MeshPairRecord::wellFormed(envelope));
        QEL_FUZZ_CHECK(delivered.insert(MeshNodeRouter::digest(envelope)).second);
    };
    double now = 0;
    for (std::uint64_t i = 1; i <= 3; ++i) router.add(MeshLinkID::of(i), now);
    std::size_t at = 0;
    while (at + 4 <= size) {
        const MeshLinkID link = MeshLinkID::of(1 + data[at] % 4);
        const std::uint8_t kind = data[at + 1];
        const std::size_t length = (std::size_t{data[at + 2]} << 8 | data[at + 3]) % 3200;
        at += 4;
        const std::size_t take = std::min(length, size - at);
        const Bytes payload(data + at, data + at + take);
        at += take;
        now += 0.7;
        if (kind == 0xff) {
            router.tick(now);
        } else {
            router.receive(kind, payload, link, now);
        }
    }
    router.tick(now + 3);
    return 0;
}
