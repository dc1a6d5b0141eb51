#pragma once

#include "QELChannel/Transport.h"
#include "QELWire/Bytes.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qel {

// What a channel learned from the server's greeting line: the line itself,
// its feature words in byte order, the wire-integer members of its "limits"
// object, and the mail flag.
struct ChannelGreeting {
    // An empty greeting, for holders that fill one in later.
    ChannelGreeting() = default;
    // Never fails: a line that cannot be read, or "limits" that are not an
    // object, give empty limits; members of "limits" that are not wire
    // integers are skipped.
    explicit ChannelGreeting(const ChannelSessionStart& start);

    Bytes line;
    std::vector<std::string> features;
    std::map<std::string, std::int64_t, std::less<>> limits;
    bool mailAvailable = false;

    friend bool operator==(const ChannelGreeting&, const ChannelGreeting&) = default;
};

}  // namespace qel
