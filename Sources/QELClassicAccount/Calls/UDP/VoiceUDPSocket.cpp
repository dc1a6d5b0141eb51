/*
 * Carries datagrams over asio UDP sockets that share one strand, which serves as the serial queue
 * for socket work, completions and timers. The network object creates the strand and hands it to
 * each socket it makes, so callbacks of different sockets do not overlap. A socket's start, send,
 * receive and cancel only post to the strand: they return at once and take effect in the order
 * they were made. Two free functions work out the link kind, one finding the interface that holds
 * a local address and the other classing that interface.
 */
#include "QELClassicAccount/Calls/UDP/VoiceUDPSocket.h"

#include <asio/ip/address.hpp>
#include <asio/ip/udp.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>

namespace qel {

namespace {

// Larger than the biggest UDP payload, so a datagram is not cut short by the receive buffer.
constexpr std::size_t largestDatagram = 65536;

class AsioVoiceUDPSocket : public VoiceUDPSocket, public std::enable_shared_from_this<AsioVoiceUDPSocket> {
public:
    AsioVoiceUDPSocket(asio::strand<asio::any_io_executor> strand, std::string host, std::uint16_t port)
        : strand_(std::move(strand)), socket_(strand_), host_(std::move(host)), port_(port) {}

    // Reports either failed with the system code or ready, once per start. UDP connect exchanges
    // no packets, so ready means the socket has an address and a route, not that the relay
    // answered.
    void start(Handlers handlers) override {
        auto self = shared_from_this();
        asio::post(strand_, [self, handlers = std::move(handlers)]() mutable {
            self->handlers_ = std::move(handlers);
            std::error_code error;
            // make_address parses numeric addresses only and does no name lookup. Its error skips
            // the open and the connect below.
            const auto address = asio::ip::make_address(self->host_, error);
            const asio::ip::udp::endpoint relay(address, self->port_);
            if (!error) self->socket_.open(relay.protocol(), error);
            // Connecting fixes the peer, so plain sends need no address and datagrams from other
            // senders are filtered out. It also selects the local address that link() reads.
            if (!error) self->socket_.connect(relay, error);
            if (error) {
                if (self->handlers_.state) self->handlers_.state(State::failed, error.value());
                return;
            }
            if (self->handlers_.state) self->handlers_.state(State::ready, std::nullopt);
        });
    }

    void send(Bytes datagram, std::function<void(Error)> done) override {
        auto self = shared_from_this();
        // asio buffers do not own their bytes; the shared pointer travels into the completion so
        // that the data outlives the send.
        auto data = std::make_shared<Bytes>(std::move(datagram));
        asio::post(strand_, [self, data, done = std::move(done)]() mutable {
            // The socket's own executor is the strand: completions run there.
            self->socket_.async_send(asio::buffer(*data),
                                     [self, data, done = std::move(done)](std::error_code error, std::size_t) {
                                         done(error ? Error(error.value()) : std::nullopt);
                                     });
        });
    }

    // Delivers one datagram per call, so the caller must ask again for the next one.
    void receive(std::function<void(std::optional<Bytes>, Error)> done) override {
        auto self = shared_from_this();
        asio::post(strand_, [self, done = std::move(done)]() mutable {
            auto buffer = std::make_shared<Bytes>(largestDatagram);
            self->socket_.async_receive(
                asio::buffer(*buffer),
                [self, buffer, done = std::move(done)](std::error_code error, std::size_t n) {
                    // Closing the socket also ends here: a pending receive completes with the
                    // aborted code.
                    if (error) {
                        done(std::nullopt, error.value());
                        return;
                    }
                    // Trims the buffer to the datagram's real length; an empty datagram arrives as
                    // empty bytes, not as an error.
                    buffer->resize(n);
                    done(std::move(*buffer), std::nullopt);
                });
        });
    }

    void cancel() override {
        auto self = shared_from_this();
        asio::post(strand_, [self] {
            std::error_code ignored;
            // Operations still pending complete with an error, so their callbacks run after a
            // cancel. The state handler is not called for it.
            self->socket_.close(ignored);
        });
    }

    // The interface of the socket's local address: an unconnected socket, or
    // one whose address no running interface holds any more, has no network.
    ClassicVoiceTrace::Link link() const override {
        std::error_code error;
        const asio::ip::udp::endpoint local = socket_.is_open() ? socket_.local_endpoint(error) : asio::ip::udp::endpoint();
        if (!socket_.is_open() || error || local.address().is_unspecified()) return ClassicVoiceTrace::Link::none;
        return voiceLinkOf(voiceInterfaceOf(local.address().to_string()));
    }

private:
    asio::strand<asio::any_io_executor> strand_;
    asio::ip::udp::socket socket_;
    std::string host_;
    std::uint16_t port_;
    Handlers handlers_;
};

class AsioVoiceUDPNetwork : public VoiceUDPNetwork {
public:
    explicit AsioVoiceUDPNetwork(asio::any_io_executor executor) : strand_(asio::make_strand(std::move(executor))) {}

    std::shared_ptr<VoiceUDPSocket> connect(const std::string& host, std::uint16_t port) override {
        return std::make_shared<AsioVoiceUDPSocket>(strand_, host, port);
    }

    void post(std::function<void()> work) override { asio::post(strand_, std::move(work)); }

    void after(std::uint64_t nanoseconds, std::function<void()> work) override {
        // The handler holds the timer, because destroying a steady_timer cancels its wait.
        auto timer = std::make_shared<asio::steady_timer>(strand_, std::chrono::nanoseconds(nanoseconds));
        timer->async_wait([timer, work = std::move(work)](std::error_code error) {
            if (!error) work();
        });
    }

private:
    asio::strand<asio::any_io_executor> strand_;
};

}  // namespace

// The running check comes first, so a stopped Wi-Fi interface is none. By name alone, wlan0 gives
// wifi, rmnet0 gives cellular and eth0 gives other.
ClassicVoiceTrace::Link voiceLinkOf(const std::optional<VoiceLinkInterface>& interface) {
    if (!interface || !interface->running) return ClassicVoiceTrace::Link::none;
    const std::string& name = interface->name;
    if (interface->wireless || name.starts_with("wl")) return ClassicVoiceTrace::Link::wifi;
    if (name.starts_with("wwan") || name.starts_with("rmnet") || name.starts_with("ccmni")) {
        return ClassicVoiceTrace::Link::cellular;
    }
    return ClassicVoiceTrace::Link::other;
}

std::optional<VoiceLinkInterface> voiceInterfaceOf(const std::string& local) {
    std::error_code error;
    const asio::ip::address wanted = asio::ip::make_address(local, error);
    if (error) return std::nullopt;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return std::nullopt;
    std::optional<VoiceLinkInterface> found;
    // The loop ends through its condition once a match is found, so the list is freed in one
    // place; a return inside it would leak the list.
    for (const ifaddrs* entry = list; entry && !found; entry = entry->ifa_next) {
        // getifaddrs gives a null address for an interface that has none.
        if (!entry->ifa_addr || !entry->ifa_name) continue;
        asio::ip::address address;
        if (entry->ifa_addr->sa_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
            asio::ip::address_v4::bytes_type bytes;
            // sin_addr is already in network byte order, which is the order address_v4 takes its
            // bytes in.
            std::memcpy(bytes.data(), &in->sin_addr, bytes.size());
            address = asio::ip::address_v4(bytes);
        } else if (entry->ifa_addr->sa_family == AF_INET6) {
            const auto* in = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
            asio::ip::address_v6::bytes_type bytes;
            std::memcpy(bytes.data(), &in->sin6_addr, bytes.size());
            address = asio::ip::address_v6(bytes, in->sin6_scope_id);
        } else {
            continue;
        }
        // IPv6 is matched on its 16 bytes alone. asio's equality also compares scope ids, so
        // fe80::1 with scope 3 would not equal the same address written without a scope.
        const bool same = address.is_v6() && wanted.is_v6()
                              ? address.to_v6().to_bytes() == wanted.to_v6().to_bytes()
                              : address == wanted;
        if (!same) continue;
        VoiceLinkInterface interface;
        interface.name = entry->ifa_name;
        interface.running = (entry->ifa_flags & IFF_UP) && (entry->ifa_flags & IFF_RUNNING);
        struct stat info {};
        // Existence of either sysfs entry is enough. When neither can be read, wireless stays
        // false and voiceLinkOf still has the name prefix to go by.
        interface.wireless = ::stat(("/sys/class/net/" + interface.name + "/wireless").c_str(), &info) == 0 ||
                             ::stat(("/sys/class/net/" + interface.name + "/phy80211").c_str(), &info) == 0;
        found = std::move(interface);
    }
    ::freeifaddrs(list);
    return found;
}

std::shared_ptr<VoiceUDPNetwork> makeAsioVoiceUDPNetwork(asio::any_io_executor executor) {
    return std::make_shared<AsioVoiceUDPNetwork>(std::move(executor));
}

}  // namespace qel
