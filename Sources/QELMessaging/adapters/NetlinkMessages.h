#pragma once

#include "QELMessaging/core/NetworkPathState.h"
#include "QELWire/Bytes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qel {

// What the kernel's routing socket reports about the network, as far as
// the path source needs it.
struct NetSnapshot {
    struct Link {
        int index = 0;
        std::string name;
        std::uint16_t type = 0;  // ARPHRD_*
        std::uint32_t flags = 0; // IFF_*
        bool wireless = false;
        friend bool operator==(const Link&, const Link&) = default;
    };
    struct Address {
        int index = 0;
        int family = 0;
        bool loopback = false;  // 127.0.0.0/8 or ::1
        friend bool operator==(const Address&, const Address&) = default;
    };

    std::vector<Link> links;
    std::vector<Address> addresses;
    std::vector<int> defaultRoutes;  // interface indexes of default routes, IPv4 first

    friend bool operator==(const NetSnapshot&, const NetSnapshot&) = default;
};

// Reads rtnetlink dump replies. Malformed or truncated messages end the
// reading of that datagram; nothing is thrown.
namespace NetlinkMessages {

// Adds the links, addresses and default routes one datagram carries; true
// when it ends the dump (NLMSG_DONE or NLMSG_ERROR).
bool read(ByteView datagram, NetSnapshot& into);

// The kind of a link in the words the core compares: "wifi", "cellular",
// "wiredEthernet", "loopback" or "other".
std::string kind(const NetSnapshot::Link& link);

// Available when a non-loopback link is up and holds a non-loopback
// address; the signature is the kind of the link holding the default
// route, "none" when no usable link holds one.
NetworkPathState pathState(const NetSnapshot& snapshot);

}  // namespace NetlinkMessages

}  // namespace qel
