/*
 * Starts a TLS session and hands it on in two forms: its greeting, copied into the start value,
 * and the session itself, wrapped as the transport a channel reads and writes.
 */
#include "QELChannel/Transport.h"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <chrono>
#include <system_error>

namespace qel {

asio::awaitable<ChannelSessionStart> TLSConnectionLink::openSession() {
    auto session = co_await connection_->startSession();
    std::shared_ptr<ChannelTransport> transport = std::make_shared<TLSSessionTransport>(session);
    ChannelSessionStart start(session->greeting(), std::move(transport));
    co_return start;
}

}  // namespace qel
