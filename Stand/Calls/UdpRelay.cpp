#include "Calls/UdpRelay.h"

#include <asio/buffer.hpp>
#include <asio/co_spawn.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include <iostream>

#include <sys/socket.h>

namespace qel::stand {

namespace {

using asio::ip::udp;

// Room for any datagram the relay takes and then some: a longer one is
// seen as longer than the largest payload and refused.
constexpr std::size_t kReceive = 2048;
// Room for about a third of a second of every meeting's audio at once.
constexpr int kSocketBuffer = 4 << 20;

}  // namespace

UdpRelay::UdpRelay(const std::string& host, std::uint16_t port, bool anyPort, UdpRelaySettings settings)
    : socket_(io_), settings_(settings) {
    const auto address = asio::ip::make_address(host);
    udp::endpoint endpoint(address, port);
    socket_.open(endpoint.protocol());
    asio::error_code taken;
    socket_.bind(endpoint, taken);
    if (taken && anyPort) socket_.bind(udp::endpoint(address, 0), taken);
    if (taken) throw asio::system_error(taken, "udp relay bind");
    // Every call's ticks reach the one socket at about the same moment: the
    // system's default buffers hold fewer datagrams than a hundred ends send
    // in one 20 ms tick, and what does not fit is dropped unseen. The
    // system grants a receive buffer only up to its net.core.rmem_max unless
    // the stand may go past it (root, or CAP_NET_ADMIN); a refusal keeps
    // its default.
    asio::error_code ignored;
    const int asked = kSocketBuffer;
    if (settings_.receiveBuffer > 0) {
        socket_.set_option(asio::socket_base::receive_buffer_size(settings_.receiveBuffer), ignored);
    } else if (::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVBUFFORCE, &asked, sizeof asked) != 0) {
        socket_.set_option(asio::socket_base::receive_buffer_size(kSocketBuffer), ignored);
    }
    socket_.set_option(asio::socket_base::send_buffer_size(kSocketBuffer), ignored);
    socket_.non_blocking(true);
    port_ = socket_.local_endpoint().port();
}

UdpRelay::~UdpRelay() {
    io_.stop();
    if (thread_.joinable()) thread_.join();
}

void UdpRelay::start() {
    if (thread_.joinable()) return;
    asio::co_spawn(io_, [this]() { return receive(); }, [](std::exception_ptr error) {
        if (!error) return;
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            std::cerr << "qel-stand: udp relay stopped: " << e.what() << std::endl;
        }
    });
    thread_ = std::thread([this] { io_.run(); });
}

void UdpRelay::admit(const Tokens& tokens, std::size_t maxPayload) {
    auto lane = std::make_shared<Lane>();
    lane->tokens = tokens;
    lane->maxPayload = maxPayload;
    lane->loss = {LossPattern(settings_.lossPercent), LossPattern(settings_.lossPercent)};
    const std::lock_guard hold(lock_);
    for (const auto& token : tokens) lanes_[token] = lane;
}

void UdpRelay::forget(const Tokens& tokens) {
    const std::lock_guard hold(lock_);
    for (const auto& token : tokens) lanes_.erase(token);
}

bool UdpRelay::setDropped(const std::string& token, bool dropped) {
    const std::lock_guard hold(lock_);
    const auto found = lanes_.find(token);
    if (found == lanes_.end()) return false;
    found->second->dropped = dropped;
    return true;
}

bool UdpRelay::inject(const std::string& token, std::string_view payload) {
    udp::endpoint to;
    {
        const std::lock_guard hold(lock_);
        const auto found = lanes_.find(token);
        if (found == lanes_.end()) return false;
        const Lane& lane = *found->second;
        const std::size_t side = lane.tokens[0] == token ? 0 : 1;
        if (!lane.bound[side]) return false;
        to = lane.peers[side];
    }
    asio::error_code ignored;
    socket_.send_to(asio::buffer(payload.data(), payload.size()), to, 0, ignored);
    return true;
}

asio::awaitable<void> UdpRelay::receive() {
    std::array<char, kReceive> buffer{};
    for (;;) {
        asio::error_code failed;
        co_await socket_.async_wait(udp::socket::wait_read, asio::redirect_error(asio::use_awaitable, failed));
        if (failed == asio::error::operation_aborted) co_return;
        // Everything the socket holds is passed on before the next wait.
        for (;;) {
            udp::endpoint from;
            const std::size_t n = socket_.receive_from(asio::buffer(buffer), from, 0, failed);
            if (failed == asio::error::would_block || failed == asio::error::try_again) break;
            if (failed == asio::error::operation_aborted || failed == asio::error::bad_descriptor) co_return;
            // A refused earlier send (an ICMP answer) or a vanished sender.
            if (failed) continue;
            sort(std::string_view(buffer.data(), n), from);
        }
    }
}

void UdpRelay::sort(std::string_view datagram, const udp::endpoint& from) {
    const RelayDatagram sorted = sortRelayDatagram(datagram);
    if (sorted.kind == RelayDatagram::Kind::refused) return;
    udp::endpoint to;
    {
        const std::lock_guard hold(lock_);
        const auto found = lanes_.find(sorted.token);
        if (found == lanes_.end()) return;
        Lane& lane = *found->second;
        const std::size_t side = lane.tokens[0] == sorted.token ? 0 : 1;
        if (sorted.kind == RelayDatagram::Kind::registration) {
            lane.peers[side] = from;
            lane.bound[side] = true;
            return;
        }
        const std::size_t other = 1 - side;
        if (sorted.payload.size() > lane.maxPayload || !lane.bound[other] || settings_.dropAll || lane.dropped) return;
        if (lane.loss[side].drop()) return;
        to = lane.peers[other];
    }
    asio::error_code ignored;
    socket_.send_to(asio::buffer(sorted.payload.data(), sorted.payload.size()), to, 0, ignored);
}

}  // namespace qel::stand
