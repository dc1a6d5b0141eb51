// Any routing-socket datagram reads the same twice, names only positive
// interface indexes, and gives a path state in the fixed words.

#include "QELMessaging/adapters/NetlinkMessages.h"

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const qel::ByteView bytes(data, size);
    qel::NetSnapshot first;
    qel::NetSnapshot second;
    const bool ended = qel::NetlinkMessages::read(bytes, first);
    if (qel::NetlinkMessages::read(bytes, second) != ended || !(first == second)) std::abort();
    for (const auto& link : first.links) {
        if (link.index <= 0) std::abort();
    }
    for (const auto& address : first.addresses) {
        if (address.index <= 0) std::abort();
    }
    for (int index : first.defaultRoutes) {
        if (index <= 0) std::abort();
    }
    static const std::set<std::string> words{"wifi", "cellular", "wiredEthernet", "loopback", "other", "none"};
    if (!words.count(qel::NetlinkMessages::pathState(first).signature)) std::abort();
    return 0;
}
