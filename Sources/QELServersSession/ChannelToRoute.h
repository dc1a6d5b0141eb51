#pragma once

#include "QELAccountTLS/Configuration.h"
#include "QELActor/ChannelClock.h"
#include "QELChannel/FrameChannel.h"
#include "QELChannel/OpenedChannel.h"
#include "QELChannel/Transport.h"
#include "QELServersSession/ServerRoute.h"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <memory>

namespace qel {

// A whole channel to one route of the server list: pinned TLS to the
// route, the route's own check of the negotiated connection, the account
// session start, the servers feature, then the framed channel and what its
// greeting line said.
namespace ChannelToRoute {

// Dials the route (connect timeout and greeting timeout from the options)
// and continues as below over the connection. Configuration and connection
// errors (AccountTLSError) are thrown as they are.
asio::awaitable<OpenedChannel> open(asio::any_io_executor executor, ServerRoute route, AccountTLSTrust trust,
                                    ChannelOptions options);

// The same over a link that is already connected. Whenever a step fails the
// link is closed before its error leaves: WireError::tls from the route's
// check, the session start's own error, WireError::unsupported without
// "servers-1".
asio::awaitable<OpenedChannel> open(asio::any_io_executor executor, ServerRoute route,
                                    std::shared_ptr<ChannelLink> link, std::shared_ptr<ChannelClock> clock,
                                    ChannelOptions options);

}  // namespace ChannelToRoute

}  // namespace qel
