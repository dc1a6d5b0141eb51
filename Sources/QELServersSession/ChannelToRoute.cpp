/*
 * Opens a channel in a fixed order: connect, check the peer against the route, start the session,
 * require the servers feature, start framing. The first overload supplies a TLS link and a system
 * clock and hands over to the second, which does the checking.
 */
#include "QELServersSession/ChannelToRoute.h"

#include "QELAccountTLS/Connection.h"
#include "QELServersSession/Greeting.h"

#include <exception>
#include <optional>
#include <utility>

namespace qel::ChannelToRoute {

asio::awaitable<OpenedChannel> open(asio::any_io_executor executor, ServerRoute route, AccountTLSTrust trust,
                                    ChannelOptions options) {
    // Reads the route before it is moved into the second overload further down.
    AccountTLSConfiguration configuration =
        route.configuration(std::move(trust), options.connectTimeout, options.greetingTimeout);
    auto connecting = AccountTLSConnection::connect(executor, std::move(configuration));
    std::shared_ptr<AccountTLSConnection> connection = co_await std::move(connecting);
    std::shared_ptr<ChannelLink> link = std::make_shared<TLSConnectionLink>(std::move(connection));
    std::shared_ptr<ChannelClock> clock = std::make_shared<SystemChannelClock>();
    auto opening = open(executor, std::move(route), std::move(link), std::move(clock), options);
    co_return co_await std::move(opening);
}

asio::awaitable<OpenedChannel> open(asio::any_io_executor executor, ServerRoute route,
                                    std::shared_ptr<ChannelLink> link, std::shared_ptr<ChannelClock> clock,
                                    ChannelOptions options) {
    // Optional because it is filled inside the try and read after it; past the rethrow below it
    // holds a value.
    std::optional<ChannelSessionStart> start;
    AccountTLSPeer peer;
    Bytes tls;
    std::exception_ptr failure;
    try {
        auto asking = link->verifiedPeer();
        peer = co_await std::move(asking);
        // Runs before openSession, so no session is started with a peer the route refuses. The
        // result leaves in OpenedChannel.
        tls = route.acceptTransport(peer.negotiatedTLS, peer.leafSPKIPin);
        auto starting = link->openSession();
        start.emplace(co_await std::move(starting));
        Hello::requireServers1(start->features);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        link->close();
        std::rethrow_exception(failure);
    }
    auto channelStart = FrameChannel::start(executor, start->transport, std::move(clock), options);
    std::shared_ptr<FrameChannel> channel = co_await std::move(channelStart);
    ChannelGreeting greeting(*start);
    co_return OpenedChannel{std::move(channel), std::move(greeting), std::move(peer.negotiatedTLS), std::move(tls)};
}

}  // namespace qel::ChannelToRoute
