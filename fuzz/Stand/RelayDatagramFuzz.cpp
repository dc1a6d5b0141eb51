// What reaches the UDP relay through its sorter: a registration is exactly a
// token and 0x00; a payload is the datagram less its first 16 bytes, never
// empty and never past the largest grant; everything else is refused. The
// loss pattern drops exactly its share of every hundred.

#include "Calls/RelayDatagrams.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using qel::stand::RelayDatagram;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const RelayDatagram sorted = qel::stand::sortRelayDatagram(bytes);
    const bool fits = size > RelayDatagram::tokenSize && size <= RelayDatagram::tokenSize + RelayDatagram::maxPayload;
    require((sorted.kind == RelayDatagram::Kind::refused) == !fits);
    if (sorted.kind == RelayDatagram::Kind::refused) {
        require(sorted.token.empty() && sorted.payload.empty());
    } else {
        require(sorted.token == bytes.substr(0, RelayDatagram::tokenSize));
    }
    if (sorted.kind == RelayDatagram::Kind::registration) {
        require(size == 17 && bytes[16] == '\0' && sorted.payload.empty());
    }
    if (sorted.kind == RelayDatagram::Kind::payload) {
        require(!sorted.payload.empty() && sorted.payload == bytes.substr(RelayDatagram::tokenSize));
        require(!(size == 17 && bytes[16] == '\0'));
    }
    if (size > 0) {
        const int percent = data[0] % 101;
        qel::stand::LossPattern loss(percent);
        int dropped = 0;
        for (int k = 0; k < 100; ++k) dropped += loss.drop() ? 1 : 0;
        require(dropped == percent);
    }
    return 0;
}
