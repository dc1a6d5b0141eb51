/*
 * Decodes the kernel's routing messages into a NetSnapshot and derives the network state from it.
 * read() walks the messages of one datagram and hands each payload to a reader for links,
 * addresses or routes, which in turn walks its attributes. Several calls add to the same snapshot,
 * and pathState() then joins its three lists by interface index. Lengths are checked against the
 * bytes that remain before anything is read, and structures are copied out because the buffer need
 * not be aligned for them.
 */
#include "QELMessaging/adapters/NetlinkMessages.h"

#include <net/if.h>  // before the kernel headers, which it would clash with
#include <linux/if_arp.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

namespace qel {

namespace {

// Netlink pads messages and attributes to 4 bytes but leaves the padding out of their length
// fields: 7 becomes 8, and 8 stays 8.
constexpr std::size_t align4(std::size_t n) { return (n + 3) & ~std::size_t(3); }

template <typename T>
bool take(ByteView bytes, std::size_t at, T& out) {
    // The offset is tested first because the unsigned subtraction would otherwise wrap to a huge
    // size and let the copy run past the end.
    if (at > bytes.size() || bytes.size() - at < sizeof(T)) return false;
    std::memcpy(&out, bytes.data() + at, sizeof(T));
    return true;
}

// Calls `visit(type, payload)` for each attribute of an attribute area.
template <typename Visit>
void attributes(ByteView area, Visit&& visit) {
    std::size_t at = 0;
    // `at` never passes the end, as the loop returns when a step would reach it, so this
    // subtraction cannot wrap.
    while (area.size() - at >= sizeof(rtattr)) {
        rtattr attribute;
        std::memcpy(&attribute, area.data() + at, sizeof attribute);
        // A length below the header size would make the payload size wrap, and a length of 0 would
        // also keep the loop in place forever.
        if (attribute.rta_len < sizeof(rtattr) || attribute.rta_len > area.size() - at) return;
        visit(attribute.rta_type, area.subspan(at + sizeof(rtattr), attribute.rta_len - sizeof(rtattr)));
        const std::size_t step = align4(attribute.rta_len);
        if (step >= area.size() - at) return;
        at += step;
    }
}

void readLink(ByteView payload, NetSnapshot& into) {
    ifinfomsg info;
    if (!take(payload, 0, info)) return;
    NetSnapshot::Link link;
    link.index = info.ifi_index;
    link.type = info.ifi_type;
    link.flags = info.ifi_flags;
    const std::size_t head = align4(sizeof(ifinfomsg));
    if (payload.size() < head) return;
    attributes(payload.subspan(head), [&](unsigned short type, ByteView value) {
        if (type == IFLA_IFNAME) {
            // The name arrives with a terminating zero, which must not become part of the string;
            // without one the whole value is taken.
            const auto end = std::find(value.begin(), value.end(), std::uint8_t(0));
            link.name.assign(value.begin(), end);
        } else if (type == IFLA_WIRELESS) {
            link.wireless = true;
        }
    });
    if (link.index <= 0) return;
    // A later message about the same interface replaces the earlier one, so an index occurs once
    // among the links.
    std::erase_if(into.links, [&](const NetSnapshot::Link& l) { return l.index == link.index; });
    into.links.push_back(std::move(link));
}

void readAddress(ByteView payload, NetSnapshot& into) {
    ifaddrmsg info;
    if (!take(payload, 0, info)) return;
    const std::size_t head = align4(sizeof(ifaddrmsg));
    if (payload.size() < head) return;
    bool found = false;
    bool loopback = false;
    attributes(payload.subspan(head), [&](unsigned short type, ByteView value) {
        // Other attributes are passed over, and a value whose size does not fit the family is
        // ignored. If both kinds are present, the later one decides `loopback`.
        if (type != IFA_ADDRESS && type != IFA_LOCAL) return;
        if (info.ifa_family == AF_INET && value.size() == 4) {
            found = true;
            loopback = value[0] == 127;
        } else if (info.ifa_family == AF_INET6 && value.size() == 16) {
            static const std::uint8_t one[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
            found = true;
            loopback = std::equal(value.begin(), value.end(), one);
        }
    });
    const int index = static_cast<int>(info.ifa_index);
    if (!found || index <= 0) return;
    into.addresses.push_back({index, info.ifa_family, loopback});
}

void readRoute(ByteView payload, NetSnapshot& into) {
    rtmsg info;
    if (!take(payload, 0, info)) return;
    // A destination length of 0 marks a default route. Requiring unicast leaves out entries that
    // only reject or drop traffic, and the next line leaves out routes of other tables.
    if (info.rtm_dst_len != 0 || info.rtm_type != RTN_UNICAST) return;
    if (info.rtm_table != RT_TABLE_MAIN) return;
    const std::size_t head = align4(sizeof(rtmsg));
    if (payload.size() < head) return;
    int index = 0;
    attributes(payload.subspan(head), [&](unsigned short type, ByteView value) {
        std::int32_t oif = 0;
        if (type == RTA_OIF && take(value, 0, oif)) index = oif;
    });
    // A route without an output interface attribute keeps index 0 and is dropped.
    if (index <= 0) return;
    if (std::find(into.defaultRoutes.begin(), into.defaultRoutes.end(), index) == into.defaultRoutes.end()) {
        into.defaultRoutes.push_back(index);
    }
}

// IFF_UP says the interface is switched on, IFF_RUNNING that it is operational; an Ethernet port
// without a cable can have the first without the second.
bool usable(const NetSnapshot::Link& link) {
    return (link.flags & IFF_UP) && (link.flags & IFF_RUNNING) && !(link.flags & IFF_LOOPBACK);
}

}  // namespace

bool NetlinkMessages::read(ByteView datagram, NetSnapshot& into) {
    std::size_t at = 0;
    while (datagram.size() - at >= sizeof(nlmsghdr)) {
        nlmsghdr header;
        std::memcpy(&header, datagram.data() + at, sizeof header);
        if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > datagram.size() - at) return false;
        // An error ends the dump as well, so the caller stops waiting for further replies.
        if (header.nlmsg_type == NLMSG_DONE || header.nlmsg_type == NLMSG_ERROR) return true;
        const ByteView payload = datagram.subspan(at + sizeof(nlmsghdr), header.nlmsg_len - sizeof(nlmsghdr));
        switch (header.nlmsg_type) {
        case RTM_NEWLINK:
            readLink(payload, into);
            break;
        case RTM_NEWADDR:
            readAddress(payload, into);
            break;
        case RTM_NEWROUTE:
            readRoute(payload, into);
            break;
        default:
            break;
        }
        const std::size_t step = align4(header.nlmsg_len);
        // The last message has been read without an end marker, so the caller has to receive
        // another datagram.
        if (step >= datagram.size() - at) return false;
        at += step;
    }
    return false;
}

std::string NetlinkMessages::kind(const NetSnapshot::Link& link) {
    if (link.flags & IFF_LOOPBACK || link.type == ARPHRD_LOOPBACK) return "loopback";
    // Tested before ARPHRD_ETHER because wireless interfaces commonly report the Ethernet type and
    // would pass for wired.
    if (link.wireless || link.type == ARPHRD_IEEE80211 || link.name.starts_with("wl")) return "wifi";
    if (link.name.starts_with("wwan") || link.name.starts_with("rmnet") || link.name.starts_with("ccmni")) {
        return "cellular";
    }
    if (link.type == ARPHRD_ETHER) return "wiredEthernet";
    return "other";
}

NetworkPathState NetlinkMessages::pathState(const NetSnapshot& snapshot) {
    const auto linkOf = [&](int index) -> const NetSnapshot::Link* {
        for (const NetSnapshot::Link& link : snapshot.links) {
            if (link.index == index) return &link;
        }
        return nullptr;
    };
    const auto hasAddress = [&](int index) {
        return std::any_of(snapshot.addresses.begin(), snapshot.addresses.end(),
                           [&](const NetSnapshot::Address& a) { return a.index == index && !a.loopback; });
    };
    NetworkPathState state;
    // Default routes play no part here, so a link with an address but no route gives an available
    // state with the signature "none".
    state.available = std::any_of(snapshot.links.begin(), snapshot.links.end(), [&](const NetSnapshot::Link& link) {
        return usable(link) && hasAddress(link.index);
    });
    state.signature = "none";
    // The first default route on a usable link decides. With routes over 3, which is down, and 4,
    // a running wwan0, the result is "cellular".
    for (int index : snapshot.defaultRoutes) {
        const NetSnapshot::Link* link = linkOf(index);
        if (link && usable(*link)) {
            state.signature = kind(*link);
            break;
        }
    }
    return state;
}

}  // namespace qel
