#pragma once

#include "QELChannel/ChannelGreeting.h"
#include "QELChannel/FrameChannel.h"
#include "QELWire/Bytes.h"

#include <memory>
#include <string>

namespace qel {

// A channel opened to one server route: the running channel, what its
// greeting line said, the TLS version the connection reported and the
// 32-byte digest of the leaf pin the route accepted.
struct OpenedChannel {
    std::shared_ptr<FrameChannel> channel;
    ChannelGreeting greeting;
    std::string negotiatedTLS;
    Bytes tls;
};

}  // namespace qel
