#include "Calls/RelayDatagrams.h"

namespace qel::stand {

RelayDatagram sortRelayDatagram(std::string_view datagram) {
    constexpr auto kToken = RelayDatagram::tokenSize;
    if (datagram.size() <= kToken || datagram.size() > kToken + RelayDatagram::maxPayload) return {};
    RelayDatagram out;
    out.token = datagram.substr(0, kToken);
    out.payload = datagram.substr(kToken);
    const bool registration = out.payload.size() == 1 && out.payload[0] == '\0';
    out.kind = registration ? RelayDatagram::Kind::registration : RelayDatagram::Kind::payload;
    if (registration) out.payload = {};
    return out;
}

}  // namespace qel::stand
