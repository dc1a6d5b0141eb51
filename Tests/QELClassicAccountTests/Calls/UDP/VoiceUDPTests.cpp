/*
 * Drives the UDP voice path against a fake socket and a fake network, so that readiness, send
 * completions, arrivals and the passing of time happen when a test calls for them. An opening is
 * spawned on the io_context, driven until it waits, and then fed socket states by hand; posted
 * work runs in FakeNetwork::run and timers fire in advance. After such an event a test must call
 * drive before it reads the outcome of an opening. Separate tests cover the sorting of datagrams
 * by form, the mapping from an interface to a link, and one real asio socket on loopback.
 */
#include "../Wire/WireTestSupport.h"

#include "QELClassicAccount/Calls/UDP/ClassicVoiceUDP.h"
#include "QELClassicAccount/Calls/UDP/VoiceUDPSocket.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include <algorithm>
#include <deque>
#include <string>

namespace qel {
namespace {

using testing::drive;
using testing::spawn;

// Nanoseconds in a millisecond. The network counts its timers in nanoseconds, so 1499 * ms is
// 1,499,000,000.
constexpr std::uint64_t ms = 1'000'000ULL;

// Keeps every completion and the outstanding receive until the test fires them, so sends stay in
// flight for as long as a test needs. cancel only sets a flag and runs no pending callback, which
// lets a test deliver late events to a socket that was already replaced.
struct FakeSocket : VoiceUDPSocket {
    void start(Handlers h) override {
        handlers = std::move(h);
        started = true;
    }
    void send(Bytes datagram, std::function<void(Error)> done) override {
        sent.push_back(std::move(datagram));
        pending.push_back(std::move(done));
    }
    // There is one slot: the path has to ask again after each datagram, or the next arrive fails
    // its assertion.
    void receive(std::function<void(std::optional<Bytes>, Error)> done) override { receiver = std::move(done); }
    void cancel() override { cancelled = true; }
    ClassicVoiceTrace::Link link() const override { return ClassicVoiceTrace::Link::wifi; }

    // Completes the oldest `count` sends.
    void complete(std::size_t count = 1, Error error = std::nullopt) {
        // Asking for more than is outstanding is not an error; the loop stops when the queue is
        // empty.
        for (std::size_t i = 0; i < count && !pending.empty(); ++i) {
            // Taken out of the queue before it is called, because the callback may send again and
            // push a new entry while it runs.
            auto done = std::move(pending.front());
            pending.pop_front();
            done(error);
        }
    }
    void arrive(Bytes datagram) {
        auto done = std::move(receiver);
        // Cleared before the call: the callback may install the next receive at once, and clearing
        // afterwards would erase it.
        receiver = nullptr;
        ASSERT_TRUE(done) << "no receive outstanding";
        done(std::move(datagram), std::nullopt);
    }

    Handlers handlers;
    bool started = false;
    bool cancelled = false;
    std::vector<Bytes> sent;
    std::deque<std::function<void(Error)>> pending;
    std::function<void(std::optional<Bytes>, Error)> receiver;
};

struct FakeNetwork : VoiceUDPNetwork {
    std::shared_ptr<VoiceUDPSocket> connect(const std::string& host, std::uint16_t port) override {
        // The address and port must be the ones route() put into the grant.
        EXPECT_EQ(host, "192.0.2.9");
        EXPECT_EQ(port, 3478);
        sockets.push_back(std::make_shared<FakeSocket>());
        return sockets.back();
    }
    void post(std::function<void()> work) override { posted.push_back(std::move(work)); }
    void after(std::uint64_t nanoseconds, std::function<void()> work) override {
        timers.emplace_back(now + nanoseconds, std::move(work));
    }
    void run() {
        // Work posted by running work is executed in the same call, so the queue is empty on
        // return.
        while (!posted.empty()) {
            auto work = std::move(posted.front());
            posted.pop_front();
            work();
        }
    }
    void advance(std::uint64_t nanoseconds) {
        // The clock jumps to the end first, and due timers then run in the order they were added,
        // not by deadline. A timer armed by such work counts from the new time: after advance(1000
        // * ms) from zero, a new 500 ms timer is due at 1500 ms and does not fire in this call.
        now += nanoseconds;
        for (;;) {
            // The search starts over each round, since the work just run may have added timers and
            // invalidated iterators.
            auto due = std::find_if(timers.begin(), timers.end(), [&](const auto& t) { return t.first <= now; });
            if (due == timers.end()) break;
            // Moved out and erased before the call, because the work may append to `timers` and
            // leave `due` dangling.
            auto work = std::move(due->second);
            timers.erase(due);
            work();
            run();
        }
    }

    std::uint64_t now = 0;
    std::vector<std::shared_ptr<FakeSocket>> sockets;
    std::deque<std::function<void()>> posted;
    std::vector<std::pair<std::uint64_t, std::function<void()>>> timers;
};

// Sixteen bytes of one value, easy to recognise at the head of a datagram. Their length is also
// what separates a packet limit of 1000 from a camera limit of 984.
const Bytes token(16, 0xAB);

// 674 is the largest size that sorts as audio, and the fill keeps the first bytes from reading as
// "QE".
Bytes audio(std::size_t size = 674, std::uint8_t fill = 0x11) { return Bytes(size, fill); }

// Builds a chunk with the header the sorting looks at: "QE", 0x01, then the kind, 0x03 for camera
// and 0x01 for screen. `size` must be at least 4, as the header bytes are written without a check.
Bytes video(std::uint8_t kind, std::size_t size) {
    Bytes chunk(size, 0);
    chunk[0] = 'Q';
    chunk[1] = 'E';
    chunk[2] = 0x01;
    chunk[3] = kind;
    return chunk;
}

class UDPPath : public ::testing::Test {
protected:
    std::shared_ptr<ClassicVoiceRelayRoute> route(std::int64_t maxPacket = 1000) {
        return std::make_shared<ClassicVoiceRelayRoute>("192.0.2.9", 3478, maxPacket, token);
    }

    // Opens a path and registers its first socket.
    std::shared_ptr<ClassicVoiceUDP> opened(std::int64_t maxPacket = 1000) {
        // Counted relative to what exists already, so that a test can open a second path after an
        // earlier attempt.
        const std::size_t before = network->sockets.size();
        auto outcome = spawn(io, ClassicVoiceUDP::open(route(maxPacket), trace, network));
        drive(io);
        network->run();
        EXPECT_EQ(network->sockets.size(), before + 1);
        socket()->handlers.state(VoiceUDPSocket::State::ready, std::nullopt);
        // Finishes the registration send, so `pending` is empty on return and a later complete(1)
        // reaches the first datagram the test itself sent.
        socket()->complete();
        drive(io);
        EXPECT_TRUE(outcome->value && *outcome->value);
        return outcome->value ? *outcome->value : nullptr;
    }
    // The newest socket, which changes after a reconnect; a test that still needs the old one must
    // keep its own pointer. Valid only once connect has run, since back() needs a non-empty
    // vector.
    std::shared_ptr<FakeSocket> socket() { return network->sockets.back(); }

    asio::io_context io;
    // No test moves this clock; timeouts are driven by FakeNetwork::now instead.
    std::uint64_t clockNow = 0;
    std::shared_ptr<ClassicVoiceTrace> trace =
        std::make_shared<ClassicVoiceTrace>(false, [this] { return clockNow; });
    std::shared_ptr<FakeNetwork> network = std::make_shared<FakeNetwork>();
};

bool mentions(const ClassicVoiceTrace& trace, const std::string& text) {
    return trace.summary().find(text) != std::string::npos;
}

TEST_F(UDPPath, WithoutAUsableGrantThereIsNoPath) {
    auto none = spawn(io, ClassicVoiceUDP::open(nullptr, trace, network));
    drive(io);
    ASSERT_TRUE(none->value);
    EXPECT_FALSE(*none->value);
    EXPECT_TRUE(mentions(*trace, "Реле не дало UDP"));
    // The largest audio datagram with the token in front takes 674 + 16 = 690 bytes, more than a
    // grant of 600 lets through.
    auto small = spawn(io, ClassicVoiceUDP::open(route(600), trace, network));
    drive(io);
    ASSERT_TRUE(small->value);
    EXPECT_FALSE(*small->value);
    EXPECT_TRUE(mentions(*trace, "Реле не пропускает пакеты нужного размера"));
    EXPECT_TRUE(network->sockets.empty());
}

TEST_F(UDPPath, TheRegistrationIsTheTokenAndOneZeroByte) {
    auto path = opened();
    ASSERT_TRUE(path);
    // 17 bytes in all: the 16 of the token, then the zero.
    Bytes expected = token;
    expected.push_back(0x00);
    ASSERT_FALSE(socket()->sent.empty());
    EXPECT_EQ(socket()->sent.front(), expected);
    EXPECT_TRUE(mentions(*trace, "UDP открыт: Wi-Fi"));
}

TEST_F(UDPPath, ASocketThatNeverBecomesReadyEndsTheOpeningAfterOneAndAHalfSeconds) {
    auto outcome = spawn(io, ClassicVoiceUDP::open(route(), trace, network));
    drive(io);
    network->run();
    // One millisecond short of the limit the opening must still be waiting; the next advance
    // reaches exactly 1500 ms and ends it.
    network->advance(1499 * ms);
    drive(io);
    EXPECT_FALSE(outcome->done);
    network->advance(1 * ms);
    drive(io);
    ASSERT_TRUE(outcome->value);
    EXPECT_FALSE(*outcome->value);
    EXPECT_TRUE(socket()->cancelled);
    EXPECT_TRUE(mentions(*trace, "UDP не открылся за 1,5 с"));
}

TEST_F(UDPPath, AFirstSocketThatFailsEndsTheOpening) {
    auto outcome = spawn(io, ClassicVoiceUDP::open(route(), trace, network));
    drive(io);
    network->run();
    socket()->handlers.state(VoiceUDPSocket::State::failed, 61);
    drive(io);
    ASSERT_TRUE(outcome->value);
    EXPECT_FALSE(*outcome->value);
    EXPECT_TRUE(mentions(*trace, "UDP потерян: соединение отказало, код 61, Wi-Fi"));
    // Twice the half second after which a registered path would connect again.
    network->advance(1000 * ms);
    EXPECT_EQ(network->sockets.size(), 1u);  // no reconnect for a path never registered
}

TEST(UDPLink, TheInterfaceNamesTheNetwork) {
    using Link = ClassicVoiceTrace::Link;
    struct Case {
        const char* name;
        std::optional<VoiceLinkInterface> interface;
        Link expected;
    };
    // The fields after the name are `running` and `wireless`. An interface that is down gives none
    // even when it is wireless, and either the flag or a name such as wlan0 is enough for Wi-Fi.
    // Names of modem interfaces give cellular, and a running interface that matches nothing gives
    // other.
    const Case cases[] = {
        {"no interface", std::nullopt, Link::none},
        {"down", VoiceLinkInterface{"wlan0", false, true}, Link::none},
        {"wireless", VoiceLinkInterface{"wlp2s0", true, true}, Link::wifi},
        {"wireless by name", VoiceLinkInterface{"wlan0", true, false}, Link::wifi},
        {"wireless under another name", VoiceLinkInterface{"radio0", true, true}, Link::wifi},
        {"modem", VoiceLinkInterface{"wwan0", true, false}, Link::cellular},
        {"rmnet", VoiceLinkInterface{"rmnet_data0", true, false}, Link::cellular},
        {"ccmni", VoiceLinkInterface{"ccmni1", true, false}, Link::cellular},
        {"wired", VoiceLinkInterface{"enp3s0", true, false}, Link::other},
        {"loopback", VoiceLinkInterface{"lo", true, false}, Link::other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(voiceLinkOf(c.interface), c.expected);
    }
}

// The production socket reads its network from the interface of its local
// address: none before it is connected, the loopback's (other) once it is.
TEST(UDPLink, TheProductionSocketLooksAtItsInterface) {
    EXPECT_FALSE(voiceInterfaceOf("192.0.2.77"));  // an address no interface here holds
    EXPECT_FALSE(voiceInterfaceOf("not an address"));
    const std::optional<VoiceLinkInterface> loopback = voiceInterfaceOf("127.0.0.1");
    ASSERT_TRUE(loopback);
    EXPECT_TRUE(loopback->running);
    EXPECT_FALSE(loopback->wireless);

    asio::io_context io;
    const std::shared_ptr<VoiceUDPNetwork> network = makeAsioVoiceUDPNetwork(io.get_executor());
    // Connecting a UDP socket sends no packet, so nothing has to listen on port 9.
    const std::shared_ptr<VoiceUDPSocket> socket = network->connect("127.0.0.1", 9);
    EXPECT_EQ(socket->link(), ClassicVoiceTrace::Link::none);
    std::optional<VoiceUDPSocket::State> state;
    socket->start({[&](VoiceUDPSocket::State s, VoiceUDPSocket::Error) { state = s; }, nullptr});
    io.run();
    ASSERT_EQ(state, VoiceUDPSocket::State::ready);
    EXPECT_EQ(socket->link(), ClassicVoiceTrace::Link::other);
    socket->cancel();
    // run() left the context stopped when it ran out of work; without restart the next run() would
    // return at once and handle nothing.
    io.restart();
    io.run();
    EXPECT_EQ(socket->link(), ClassicVoiceTrace::Link::none);
}

TEST(UDPSorting, DatagramsAreSortedByTheirForm) {
    struct Case {
        const char* name;
        Bytes datagram;
        VoiceUDPKind kind;
    };
    // The rows sit on both sides of each limit: audio is 34 to 674 bytes, camera 43 to 1200, and
    // screen starts at 44. Out-of-range data without the prefix is refused, while anything that
    // starts with "QE" and does not fit is dropped. The 674-byte "QE" row shows that the prefix
    // counts before the audio size.
    const std::vector<Case> cases = {
        {"empty", {}, VoiceUDPKind::refused},
        {"audio 674", audio(674), VoiceUDPKind::audio},
        {"audio 34", audio(34), VoiceUDPKind::audio},
        {"675 bytes", audio(675), VoiceUDPKind::refused},
        {"33 bytes", audio(33), VoiceUDPKind::refused},
        {"camera 42", video(0x03, 42), VoiceUDPKind::dropped},
        {"camera 43", video(0x03, 43), VoiceUDPKind::camera},
        {"camera 1200", video(0x03, 1200), VoiceUDPKind::camera},
        {"camera 1201", video(0x03, 1201), VoiceUDPKind::dropped},
        {"screen 43", video(0x01, 43), VoiceUDPKind::dropped},
        {"screen 44", video(0x01, 44), VoiceUDPKind::screen},
        {"other kind", video(0x02, 100), VoiceUDPKind::dropped},
        {"QE of 674", video(0x07, 674), VoiceUDPKind::dropped},
        {"just QE", Bytes{'Q', 'E'}, VoiceUDPKind::dropped},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sortVoiceDatagram(c.datagram), c.kind);
    }
    EXPECT_TRUE(ClassicVoiceUDP::isCameraDatagram(video(0x03, 43)));
    // 43 bytes is enough for camera but one short for screen, and the kind byte differs as well.
    EXPECT_FALSE(ClassicVoiceUDP::isCameraDatagram(video(0x01, 43)));
    EXPECT_TRUE(ClassicVoiceUDP::isScreenDatagram(video(0x01, 1200)));
}

TEST_F(UDPPath, ReceivedDatagramsReachTheirListeners) {
    auto path = opened();
    std::vector<Bytes> packets, cameras, screens;
    path->listenForPackets([&](ByteView d) { packets.emplace_back(d.begin(), d.end()); }, [] {});
    path->listenForCamera([&](ByteView d) { cameras.emplace_back(d.begin(), d.end()); });
    path->listenForScreen([&](ByteView d) { screens.emplace_back(d.begin(), d.end()); });
    // Four of the six should arrive: the 675-byte datagram is refused and the 42-byte camera chunk
    // dropped. Each arrive needs an outstanding receive, so the loop also shows that the path goes
    // on reading after data it discards.
    for (const Bytes& d : {audio(674), audio(675), video(0x03, 500), video(0x01, 600), video(0x03, 42), audio(34)}) {
        socket()->arrive(d);
    }
    EXPECT_EQ(packets, (std::vector<Bytes>{audio(674), audio(34)}));
    EXPECT_EQ(cameras, std::vector<Bytes>{video(0x03, 500)});
    EXPECT_EQ(screens, std::vector<Bytes>{video(0x01, 600)});
    // A null listener switches camera delivery off; the next chunk is taken from the socket but
    // reaches nobody.
    path->listenForCamera(nullptr);
    socket()->arrive(video(0x03, 500));
    EXPECT_EQ(cameras.size(), 1u);
}

TEST_F(UDPPath, InFlightCapsDropWhatCannotGoNow) {
    auto path = opened();
    const std::size_t registration = socket()->sent.size();
    // Nothing completes here, so the ninth send finds eight in flight and is dropped, not queued.
    for (int i = 0; i < 9; ++i) path->send(audio(), false);
    EXPECT_EQ(socket()->sent.size(), registration + 8);
    // Sends flagged true still find room with those eight waiting: four of the five go out.
    for (int i = 0; i < 5; ++i) path->send(audio(674, 0x22), true);
    EXPECT_EQ(socket()->sent.size(), registration + 12);
    EXPECT_EQ(Bytes(socket()->sent.back().begin(), socket()->sent.back().begin() + 16), token);
    // Completions run oldest first, so this one belongs to a send made with false.
    socket()->complete(1);  // one audio datagram done: room for one more
    path->send(audio(), false);
    EXPECT_EQ(socket()->sent.size(), registration + 13);

    EXPECT_EQ(path->cameraMTU(), 984);
    EXPECT_FALSE(path->sendCamera(video(0x03, 985)));
    // Camera chunks still go while twelve audio datagrams are in flight. The fifth is refused at
    // only 100 bytes, so it is the number in flight that stops it, not the size.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(path->sendCamera(video(0x03, 984)));
    EXPECT_FALSE(path->sendCamera(video(0x03, 100)));
}

TEST_F(UDPPath, CameraChunkLimitFollowsTheGrant) {
    // The token's 16 bytes come off first, and the result is then stepped: 1216 - 16 = 1200 is
    // used whole, but 1215 - 16 = 1199 falls to 1000. Up to 1000 the remainder is used as it is
    // (700 gives 684), and 1400 stays at 1200.
    for (const auto& [maxPacket, mtu] : {std::pair<std::int64_t, std::int64_t>{1000, 984}, {1215, 1000},
                                         {1216, 1200}, {1400, 1200}, {700, 684}}) {
        ClassicVoiceUDP path(route(maxPacket), nullptr, network);
        EXPECT_EQ(path.cameraMTU(), mtu) << maxPacket;
    }
}

TEST_F(UDPPath, ALostSocketIsReplacedHalfASecondLaterAndRegistersAgain) {
    auto path = opened();
    int downs = 0;
    path->listenForPackets([](ByteView) {}, [&] { ++downs; });
    EXPECT_EQ(downs, 0);
    // Fills the cap and leaves all eight uncompleted, so a count carried over to the next socket
    // would block its sends.
    for (int i = 0; i < 8; ++i) path->send(audio(), false);
    auto first = socket();
    // Waiting is treated as a loss too, not only failed: the socket is cancelled and the listener
    // is told once.
    first->handlers.state(VoiceUDPSocket::State::waiting, 50);
    EXPECT_EQ(downs, 1);
    EXPECT_TRUE(first->cancelled);
    EXPECT_TRUE(mentions(*trace, "UDP потерян: нет пути, код 50, Wi-Fi"));
    // Meanwhile nothing goes out, and a listener installed now hears "down" at once.
    path->send(audio(), true);
    // One registration and eight audio datagrams; the send made while the path was down added
    // nothing.
    EXPECT_EQ(first->sent.size(), 9u);
    int lateDowns = 0;
    path->listenForPackets([](ByteView) {}, [&] { ++lateDowns; });
    EXPECT_EQ(lateDowns, 1);
    network->advance(499 * ms);
    EXPECT_EQ(network->sockets.size(), 1u);
    network->advance(1 * ms);
    ASSERT_EQ(network->sockets.size(), 2u);
    auto second = socket();
    second->handlers.state(VoiceUDPSocket::State::ready, std::nullopt);
    Bytes registration = token;
    registration.push_back(0);
    ASSERT_EQ(second->sent.size(), 1u);
    EXPECT_EQ(second->sent.front(), registration);
    second->complete();
    // The counts started again from zero on the new socket.
    for (int i = 0; i < 8; ++i) path->send(audio(), false);
    EXPECT_EQ(second->sent.size(), 9u);
    // Late events of the old socket change nothing.
    first->complete(8, 5);
    first->handlers.state(VoiceUDPSocket::State::failed, 1);
    EXPECT_EQ(lateDowns, 1);
    EXPECT_FALSE(second->cancelled);
    // A restart asks for a fresh socket the same way.
    path->restart();
    network->run();
    EXPECT_TRUE(second->cancelled);
    EXPECT_TRUE(mentions(*trace, "давно ничего не слышно"));
    network->advance(500 * ms);
    EXPECT_EQ(network->sockets.size(), 3u);
}

TEST_F(UDPPath, CloseEndsAnOpeningAndIsHarmlessTwice) {
    auto outcome = spawn(io, ClassicVoiceUDP::open(route(), trace, network));
    drive(io);
    network->run();
    auto pending = socket();
    // The opening waits; closing the path through its socket's loss ends it.
    pending->handlers.state(VoiceUDPSocket::State::cancelled, std::nullopt);
    drive(io);
    ASSERT_TRUE(outcome->value);
    EXPECT_FALSE(*outcome->value);

    auto path = opened();
    ASSERT_TRUE(path);
    path->close();
    path->close();
    int downs = 0;
    path->listenForPackets([](ByteView) {}, [&] { ++downs; });
    // A listener installed after close hears "down" at once, as it does on a path that has lost
    // its socket.
    EXPECT_EQ(downs, 1);
    const std::size_t sent = socket()->sent.size();
    path->send(audio(), false);
    EXPECT_FALSE(path->sendCamera(video(0x03, 100)));
    EXPECT_EQ(socket()->sent.size(), sent);
    // Ten times the reconnect delay. The two sockets are the one from the abandoned opening and
    // the one from opened(), so the closed path made no third.
    network->advance(5000 * ms);
    EXPECT_EQ(network->sockets.size(), 2u);
}

}  // namespace
}  // namespace qel
