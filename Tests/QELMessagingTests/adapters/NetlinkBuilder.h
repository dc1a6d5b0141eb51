/*
 * Assembles rtnetlink messages in one buffer, so the parser can be tested without a socket. The
 * link, address and route calls fill a zeroed kernel struct, add an attribute and pass the payload
 * to message(), which appends it behind a header. Calls chain, and messages keep the order of the
 * calls.
 */
#pragma once

// Rtnetlink datagrams built byte by byte, as the kernel would send them.

#include "QELWire/Bytes.h"

#include <net/if.h>  // before the kernel headers, which it would clash with
#include <linux/if_arp.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>

#include <cstring>
#include <string>
#include <vector>

namespace qel::test {

class NetlinkBuilder {
public:
    NetlinkBuilder& link(int index, const std::string& name, std::uint16_t type, std::uint32_t flags) {
        ifinfomsg info{};
        info.ifi_index = index;
        info.ifi_type = type;
        info.ifi_flags = flags;
        Bytes payload = raw(info);
        // Interface names travel with a closing zero: "eth0" becomes five value bytes and an
        // rta_len of 9.
        attribute(payload, IFLA_IFNAME, Bytes(name.begin(), name.end()), true);
        return message(RTM_NEWLINK, payload);
    }
    NetlinkBuilder& address(int index, Bytes ipv4) {
        ifaddrmsg info{};
        info.ifa_family = AF_INET;
        // The kernel field is unsigned, so a negative index turns into a value above the largest
        // int.
        info.ifa_index = static_cast<std::uint32_t>(index);
        Bytes payload = raw(info);
        attribute(payload, IFA_ADDRESS, std::move(ipv4));
        return message(RTM_NEWADDR, payload);
    }
    NetlinkBuilder& defaultRoute(int index) {
        rtmsg info{};
        info.rtm_family = AF_INET;
        info.rtm_table = RT_TABLE_MAIN;
        info.rtm_type = RTN_UNICAST;
        Bytes payload = raw(info);
        std::int32_t oif = index;
        Bytes value(sizeof oif);
        std::memcpy(value.data(), &oif, sizeof oif);
        attribute(payload, RTA_OIF, value);
        return message(RTM_NEWROUTE, payload);
    }
    NetlinkBuilder& done() { return message(NLMSG_DONE, Bytes(4, 0)); }

    const Bytes& bytes() const { return bytes_; }

private:
    template <typename T>
    static Bytes raw(const T& value) {
        Bytes out(sizeof(T));
        std::memcpy(out.data(), &value, sizeof(T));
        return out;
    }
    static void pad(Bytes& bytes) {
        while (bytes.size() % 4) bytes.push_back(0);
    }
    // Padding goes in front of the next attribute, not into rta_len, which counts only the header
    // and the value.
    static void attribute(Bytes& payload, unsigned short type, Bytes value, bool terminate = false) {
        if (terminate) value.push_back(0);
        pad(payload);
        rtattr header{};
        header.rta_len = static_cast<unsigned short>(sizeof(rtattr) + value.size());
        header.rta_type = type;
        const Bytes head = raw(header);
        payload.insert(payload.end(), head.begin(), head.end());
        payload.insert(payload.end(), value.begin(), value.end());
    }
    // nlmsg_len leaves out padding as well. A link named "eth0" takes 16 + 16 + 9 = 41 bytes, and
    // the next message then starts at offset 44, as netlink's four-byte alignment requires.
    NetlinkBuilder& message(std::uint16_t type, const Bytes& payload) {
        pad(bytes_);
        nlmsghdr header{};
        header.nlmsg_len = static_cast<std::uint32_t>(sizeof(nlmsghdr) + payload.size());
        header.nlmsg_type = type;
        const Bytes head = raw(header);
        bytes_.insert(bytes_.end(), head.begin(), head.end());
        bytes_.insert(bytes_.end(), payload.begin(), payload.end());
        return *this;
    }

    Bytes bytes_;
};

}  // namespace qel::test
