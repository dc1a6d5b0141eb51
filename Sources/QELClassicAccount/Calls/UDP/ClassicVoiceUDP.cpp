/*
 * Keeps a UDP path to the call's relay, one socket at a time, and sorts what arrives to the audio,
 * camera and screen listeners. A socket counts as ready once its one-byte registration has been
 * sent without error. Losing a socket before the first registration closes the path; after it, a
 * new socket is tried after a delay until close(). lock_ guards the socket, listeners and
 * counters, while listeners are called without it. Callbacks hold weak pointers and compare their
 * socket with socket_, so reports from a replaced socket are ignored.
 */
#include "QELClassicAccount/Calls/UDP/ClassicVoiceUDP.h"

#include "QELActor/Actor.h"

#include <asio/cancellation_state.hpp>
#include <asio/this_coro.hpp>
#include "QELClassicAccount/Calls/Voice/ClassicVoicePackets.h"

#include <algorithm>
#include <utility>

namespace qel {

namespace {

// True for sequences with bit 47 set, bit 46 clear and some lower bit set: 0x800000000001 passes,
// 0x800000000000 and 0xC00000000000 don't. A packet without a readable sequence is no probe.
bool probeRequest(ByteView packet) {
    const auto sequence = ClassicVoicePackets::sequence(packet);
    return sequence && *sequence >= 0x800000000001ULL && *sequence <= 0xBFFFFFFFFFFFULL;
}

}  // namespace

// Failure to open is a null result with the cause noted in the trace where one is given, so a
// caller can go on without UDP.
asio::awaitable<std::shared_ptr<ClassicVoiceUDP>> ClassicVoiceUDP::open(std::shared_ptr<ClassicVoiceRelayRoute> route,
                                                                        std::shared_ptr<ClassicVoiceTrace> trace,
                                                                        std::shared_ptr<VoiceUDPNetwork> network) {
    if (!route) {
        if (trace) trace->note(ClassicVoiceTrace::Reason::of(ClassicVoiceTrace::Reason::Kind::noRoute));
        co_return nullptr;
    }
    if (route->maxPacket() < audioPacket) {
        if (trace) trace->note(ClassicVoiceTrace::Reason::of(ClassicVoiceTrace::Reason::Kind::smallRoute));
        co_return nullptr;
    }
    auto path = std::make_shared<ClassicVoiceUDP>(std::move(route), std::move(trace), std::move(network));
    auto install = [path](Continuation<bool> continuation) {
        path->begin([continuation](bool ok) { continuation.resume(ok); });
    };
    // close() answers with false if begin has stored its callback; the direct resume covers a
    // cancel that comes before that.
    auto onCancel = [path](Continuation<bool>& continuation) {
        path->close();
        continuation.resume(false);
    };
    auto waiting = suspend<bool>(std::move(install), std::move(onCancel));
    const bool ok = co_await std::move(waiting);
    // A cancel can arrive just after the path reported success. The path is then closed here,
    // since the cancelled caller would not take it over.
    const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    if (!ok || state.cancelled() != asio::cancellation_type::none) {
        path->close();
        co_return nullptr;
    }
    co_return path;
}

ClassicVoiceUDP::ClassicVoiceUDP(std::shared_ptr<ClassicVoiceRelayRoute> route,
                                 std::shared_ptr<ClassicVoiceTrace> trace, std::shared_ptr<VoiceUDPNetwork> network)
    : route_(std::move(route)), trace_(std::move(trace)), network_(std::move(network)) {}

ClassicVoiceUDP::~ClassicVoiceUDP() {
    if (socket_) socket_->cancel();
}

void ClassicVoiceUDP::begin(std::function<void(bool)> opened) {
    {
        std::unique_lock guard(lock_);
        // A cancel may have closed the path before begin ran. Storing the callback then would
        // leave it unanswered, as close() has already passed.
        if (closed_) {
            guard.unlock();
            opened(false);
            return;
        }
        opened_ = std::move(opened);
    }
    std::weak_ptr<ClassicVoiceUDP> weak = shared_from_this();
    network_->post([weak] {
        if (auto self = weak.lock()) self->connect();
    });
    // This timer is not withdrawn on success. An empty opened_ tells it that the opening was
    // already answered, so it does nothing; otherwise close() delivers the false.
    network_->after(openNanoseconds, [weak] {
        auto self = weak.lock();
        if (!self) return;
        bool waiting = false;
        {
            std::lock_guard guard(self->lock_);
            waiting = self->opened_ != nullptr;
        }
        if (!waiting) return;
        if (self->trace_) self->trace_->note(ClassicVoiceTrace::Reason::of(ClassicVoiceTrace::Reason::Kind::openTimeout));
        self->close();
    });
}

// Runs for the first attempt and for each reconnect. If the path closed or another attempt
// installed a socket meanwhile, the new connection is dropped before it is started.
void ClassicVoiceUDP::connect() {
    auto connection = network_->connect(route_->host(), route_->port());
    {
        std::lock_guard guard(lock_);
        if (closed_ || socket_) return;
        socket_ = connection;
    }
    std::weak_ptr<ClassicVoiceUDP> weakSelf = shared_from_this();
    // The connection keeps these handlers, so a strong pointer to it inside them would form a
    // cycle and neither would be freed.
    std::weak_ptr<VoiceUDPSocket> weakConnection = connection;
    VoiceUDPSocket::Handlers handlers;
    handlers.state = [weakSelf, weakConnection](VoiceUDPSocket::State state, VoiceUDPSocket::Error error) {
        auto self = weakSelf.lock();
        auto socket = weakConnection.lock();
        if (!self || !socket) return;
        switch (state) {
            case VoiceUDPSocket::State::ready: self->registerSocket(socket); break;
            // Waiting counts as a loss: the path replaces the socket instead of hoping that this
            // one recovers.
            case VoiceUDPSocket::State::waiting: self->lost(socket, ClassicVoiceTrace::Loss::waiting, error); break;
            case VoiceUDPSocket::State::failed: self->lost(socket, ClassicVoiceTrace::Loss::failed, error); break;
            // Cancels made by lost() and close() don't get further than lost()'s check, because
            // both clear socket_ first.
            case VoiceUDPSocket::State::cancelled:
                self->lost(socket, ClassicVoiceTrace::Loss::failed, std::nullopt);
                break;
        }
    };
    handlers.viability = [weakSelf, weakConnection](bool viable) {
        auto self = weakSelf.lock();
        auto socket = weakConnection.lock();
        if (!self || !socket || viable) return;
        {
            std::lock_guard guard(self->lock_);
            // Before registration a non-viable report is ignored; the socket's state and the
            // opening timer decide then.
            if (!self->ready_ || self->socket_ != socket) return;
        }
        self->lost(socket, ClassicVoiceTrace::Loss::viability, std::nullopt);
    };
    connection->start(std::move(handlers));
}

void ClassicVoiceUDP::registerSocket(const std::shared_ptr<VoiceUDPSocket>& connection) {
    std::unique_lock guard(lock_);
    if (closed_ || socket_ != connection) return;
    const std::uint8_t zero = 0x00;
    auto registration = route_->datagram(ByteView(&zero, 1));
    // Without a registration datagram the path can't become ready, so it closes instead of
    // retrying. The lock is released first because close() takes it.
    if (!registration) {
        guard.unlock();
        close();
        return;
    }
    std::weak_ptr<ClassicVoiceUDP> weakSelf = shared_from_this();
    std::weak_ptr<VoiceUDPSocket> weakConnection = connection;
    connection->send(std::move(*registration), [weakSelf, weakConnection](VoiceUDPSocket::Error error) {
        auto self = weakSelf.lock();
        auto socket = weakConnection.lock();
        if (!self || !socket) return;
        if (error) {
            self->lost(socket, ClassicVoiceTrace::Loss::send, error);
            return;
        }
        std::function<void(bool)> opened;
        {
            std::lock_guard held(self->lock_);
            if (self->closed_ || self->socket_ != socket) return;
            self->ready_ = true;
            // ready_ falls with each loss, but everReady_ stays set; lost() uses it to choose
            // between reconnecting and giving up.
            self->everReady_ = true;
            if (self->trace_) {
                self->trace_->mark(ClassicVoiceTrace::Event::registered);
                self->trace_->note(ClassicVoiceTrace::Reason::ready(socket->link()));
            }
            // Taking the callback out under the lock lets just one of success, timeout and close
            // answer the opener. Reconnects find it empty. The explicit null matters because a
            // moved-from std::function has no specified state.
            opened = std::move(self->opened_);
            self->opened_ = nullptr;
        }
        if (opened) opened(true);
        self->receiveOn(socket);
    });
}

// One receive is outstanding at a time; the next is requested after the datagram has been handled,
// so a slow listener delays later datagrams.
void ClassicVoiceUDP::receiveOn(const std::shared_ptr<VoiceUDPSocket>& connection) {
    std::weak_ptr<ClassicVoiceUDP> weakSelf = shared_from_this();
    std::weak_ptr<VoiceUDPSocket> weakConnection = connection;
    connection->receive([weakSelf, weakConnection](std::optional<Bytes> datagram, VoiceUDPSocket::Error error) {
        auto self = weakSelf.lock();
        auto socket = weakConnection.lock();
        if (!self || !socket) return;
        if (error) {
            self->lost(socket, ClassicVoiceTrace::Loss::receive, error);
            return;
        }
        PacketListener packet;
        ClassicCameraDatagrams::Listener camera;
        ClassicScreenDatagrams::Listener screen;
        {
            std::lock_guard guard(self->lock_);
            if (self->closed_ || self->socket_ != socket) return;
            // Copies are called outside the lock, so a listener may call back into the path. A
            // copy taken here can still run once after the listener was replaced or the path
            // closed.
            packet = self->receivePacket_;
            camera = self->receiveVideo_;
            screen = self->receiveScreen_;
        }
        const Bytes bytes = datagram ? std::move(*datagram) : Bytes{};
        switch (sortVoiceDatagram(bytes)) {
            case VoiceUDPKind::refused:
                // Refused datagrams are counted just while an audio listener is installed.
                if (packet && self->trace_) self->trace_->count(ClassicVoiceTrace::Counter::udpBad);
                break;
            case VoiceUDPKind::camera:
                if (camera) camera(bytes);
                break;
            case VoiceUDPKind::screen:
                if (screen) screen(bytes);
                break;
            case VoiceUDPKind::audio:
                if (packet) packet(bytes);
                break;
            case VoiceUDPKind::dropped: break;
        }
        self->receiveOn(socket);
    });
}

// One failure can be reported by state, viability, send and receive alike. The first report clears
// socket_, and the rest stop at the check, so listeners hear of each loss once.
void ClassicVoiceUDP::lost(const std::shared_ptr<VoiceUDPSocket>& connection, ClassicVoiceTrace::Loss loss,
                           VoiceUDPSocket::Error error) {
    bool wasReady = false;
    DownListener down;
    {
        std::lock_guard guard(lock_);
        if (closed_ || socket_ != connection) return;
        socket_ = nullptr;
        ready_ = false;
        // Completions from the old socket no longer reach the counters. Without the reset, three
        // unfinished audio sends would take three slots from the next socket for good.
        audioInFlight_ = 0;
        proofInFlight_ = 0;
        videoInFlight_ = 0;
        wasReady = everReady_;
        down = down_;
    }
    if (trace_) trace_->note(ClassicVoiceTrace::Reason::lost(loss, error, connection->link()));
    connection->cancel();
    if (down) down();
    if (wasReady) {
        std::weak_ptr<ClassicVoiceUDP> weak = shared_from_this();
        // A failed reconnect comes back through lost() with everReady_ still set, so attempts
        // repeat at this interval until the path closes.
        network_->after(reconnectNanoseconds, [weak] {
            if (auto self = weak.lock()) self->connect();
        });
    } else {
        close();
    }
}

void ClassicVoiceUDP::sent(const std::weak_ptr<VoiceUDPSocket>& weakConnection, Kind kind, bool probe,
                           VoiceUDPSocket::Error error) {
    auto socket = weakConnection.lock();
    if (!socket) return;
    {
        std::lock_guard guard(lock_);
        if (socket_ != socket) return;
        int& inFlight = kind == Kind::audio ? audioInFlight_ : kind == Kind::proof ? proofInFlight_ : videoInFlight_;
        if (inFlight > 0) --inFlight;
        // Camera completions just free their slot: a failed camera send does not bring the path
        // down, while a failed audio or proof send does.
        if (kind == Kind::video) return;
        if (!error && trace_) {
            trace_->mark(kind == Kind::audio ? ClassicVoiceTrace::Event::udpOut : ClassicVoiceTrace::Event::proofOut);
            if (probe) trace_->count(ClassicVoiceTrace::Counter::probeOut);
        }
    }
    if (error) lost(socket, ClassicVoiceTrace::Loss::send, error);
}

void ClassicVoiceUDP::send(ByteView packet, bool proof) {
    const bool probe = proof && probeRequest(packet);
    std::unique_lock guard(lock_);
    // Audio and proof packets have separate limits, so a backlog of one can't block the other.
    int& inFlight = proof ? proofInFlight_ : audioInFlight_;
    const bool room = proof ? inFlight < maxProofInFlight : inFlight < maxAudioInFlight;
    std::optional<Bytes> datagram;
    if (ready_ && !closed_ && socket_ && room) datagram = route_->datagram(packet);
    if (!datagram) {
        // Sorts the refusal for the counters, and must be read before unlocking. A registered path
        // with all proof slots taken gives proofDropped; no socket, or a datagram the route would
        // not build despite a free slot, gives proofUnready. Refused audio is dropped without a
        // count.
        const bool unready = !ready_ || closed_ || !socket_ || proofInFlight_ < maxProofInFlight;
        guard.unlock();
        if (proof && trace_) {
            trace_->count(unready ? ClassicVoiceTrace::Counter::proofUnready : ClassicVoiceTrace::Counter::proofDropped);
        }
        return;
    }
    // The slot is taken under the lock that sent() needs, so a quick completion can't release it
    // before it is counted.
    ++inFlight;
    std::weak_ptr<ClassicVoiceUDP> weakSelf = shared_from_this();
    std::weak_ptr<VoiceUDPSocket> weakConnection = socket_;
    const Kind kind = proof ? Kind::proof : Kind::audio;
    socket_->send(std::move(*datagram), [weakSelf, weakConnection, kind, probe](VoiceUDPSocket::Error error) {
        if (auto self = weakSelf.lock()) self->sent(weakConnection, kind, probe, error);
    });
}

// A maxPacket of 1215 caps camera datagrams at 1000 bytes, one of 1216 at 1200. The second bound
// leaves room for tokenLength bytes and wins when it is smaller.
std::int64_t ClassicVoiceUDP::cameraMTU() const {
    const std::int64_t cap = route_->maxPacket() < 1216 ? 1000 : 1200;
    return std::min(cap, route_->maxPacket() - static_cast<std::int64_t>(ClassicVoiceRelayRoute::tokenLength));
}

// True means the datagram was handed to the socket, not that it was delivered. A missing socket, a
// full queue and an oversized chunk all count as videoRefused.
bool ClassicVoiceUDP::sendCamera(ByteView chunk) {
    std::unique_lock guard(lock_);
    std::optional<Bytes> datagram;
    if (ready_ && !closed_ && socket_ && videoInFlight_ < maxVideoInFlight &&
        static_cast<std::int64_t>(chunk.size()) <= cameraMTU()) {
        datagram = route_->datagram(chunk);
    }
    if (!datagram) {
        guard.unlock();
        if (trace_) trace_->count(ClassicVoiceTrace::Counter::videoRefused);
        return false;
    }
    ++videoInFlight_;
    if (trace_) trace_->count(ClassicVoiceTrace::Counter::videoOut);
    std::weak_ptr<ClassicVoiceUDP> weakSelf = shared_from_this();
    std::weak_ptr<VoiceUDPSocket> weakConnection = socket_;
    socket_->send(std::move(*datagram), [weakSelf, weakConnection](VoiceUDPSocket::Error error) {
        if (auto self = weakSelf.lock()) self->sent(weakConnection, Kind::video, false, error);
    });
    return true;
}

void ClassicVoiceUDP::listenForPackets(PacketListener packet, DownListener down) {
    std::unique_lock guard(lock_);
    if (closed_) {
        guard.unlock();
        if (down) down();
        return;
    }
    receivePacket_ = std::move(packet);
    down_ = down;
    const bool registered = ready_;
    guard.unlock();
    // A caller that installs its listeners while the path is down is told at once, as it would
    // otherwise miss a loss that had already happened. The listeners stay installed and serve the
    // next socket.
    if (!registered && down) down();
}

void ClassicVoiceUDP::listenForCamera(ClassicCameraDatagrams::Listener listener) {
    std::lock_guard guard(lock_);
    // close() has already emptied the listeners; storing one afterwards would keep its captured
    // objects alive for no use.
    if (!closed_) receiveVideo_ = std::move(listener);
}

void ClassicVoiceUDP::listenForScreen(ClassicScreenDatagrams::Listener listener) {
    std::lock_guard guard(lock_);
    if (!closed_) receiveScreen_ = std::move(listener);
}

// Treats the current socket as lost, so a path that was once ready reconnects after the usual
// delay and one that never was closes. With a reconnect already pending there is no socket and
// nothing happens.
void ClassicVoiceUDP::restart() {
    std::weak_ptr<ClassicVoiceUDP> weak = shared_from_this();
    network_->post([weak] {
        auto self = weak.lock();
        if (!self) return;
        std::shared_ptr<VoiceUDPSocket> connection;
        {
            std::lock_guard guard(self->lock_);
            connection = self->socket_;
        }
        if (connection) self->lost(connection, ClassicVoiceTrace::Loss::watchdog, std::nullopt);
    });
}

// Final and repeatable: closed_ is not reset, and a second call finds no socket or callback left.
// The down listener is removed without being called, so whoever closes the path must not wait for
// it.
void ClassicVoiceUDP::close() {
    std::shared_ptr<VoiceUDPSocket> connection;
    std::function<void(bool)> opened;
    {
        std::lock_guard guard(lock_);
        closed_ = true;
        ready_ = false;
        connection = std::move(socket_);
        socket_ = nullptr;
        opened = std::move(opened_);
        opened_ = nullptr;
        receivePacket_ = nullptr;
        receiveVideo_ = nullptr;
        receiveScreen_ = nullptr;
        down_ = nullptr;
    }
    if (connection) connection->cancel();
    if (opened) opened(false);
}

}  // namespace qel
