// Pairing messages from the air into both roles of the exchange. The input
// is a sequence of (kind, length, body) records handed to an accepting side
// and to an inviting side that has sent its offer. Properties: only pairing
// refusals are thrown; a refused message leaves the phase where it was; no
// record is finished without its final proof.
#include "../QELWire/FuzzCheck.h"
#include "QELClassicMessaging/Mesh/Crypto/MeshPairError.h"
#include "QELClassicMessaging/Mesh/Crypto/MeshPairExchange.h"

#include <cstddef>
#include <cstdint>
#include <set>

using qel::Bytes;
using qel::MeshPairExchange;

namespace {

const qel::MeshDeviceIdentity& identity() {
    static const qel::MeshDeviceIdentity id = qel::MeshDeviceIdentity::generate();
    return id;
}

void feed(MeshPairExchange& exchange, std::uint8_t kind, const Bytes& body, std::set<Bytes>& used) {
    const auto before = exchange.phase();
    try {
        exchange.receive(
            kind, body, [](const std::string&) { return nullptr; },
            [&](qel::ByteView pid) { return used.count(Bytes(pid.begin(), pid.end())) != 0; },
            [&](qel::ByteView pid) { used.insert(Bytes(pid.begin(), pid.end())); });
    } catch (const qel::MeshPairError&) {
        QEL_FUZZ_CHECK(exchange.phase() == before);
    }
    QEL_FUZZ_CHECK(exchange.result().has_value() == (exchange.phase() == MeshPairExchange::Phase::done));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    MeshPairExchange accepting(false, identity().copy(), "Б");
    MeshPairExchange inviting(true, identity().copy(), "А");
    (void)inviting.start();
    std::set<Bytes> used;
    std::size_t at = 0;
    while (at + 3 <= size) {
        const std::uint8_t kind = static_cast<std::uint8_t>(16 + data[at] % 10);
        const std::size_t length = (std::size_t{data[at + 1]} << 8 | data[at + 2]) % 2000;
        at += 3;
        const std::size_t take = std::min(length, size - at);
        Bytes body(data + at, data + at + take);
        at += take;
        // Exact sizes are what the link lets through; pad short bodies up.
        static constexpr std::size_t sizes[] = {2, 2, 1648, 1632, 32, 32, 0, 48, 1};
        if (kind >= 16 && kind <= 24 && kind != 22) body.resize(sizes[kind - 16], 0);
        feed(accepting, kind, body, used);
        feed(inviting, kind, body, used);
    }
    return 0;
}
