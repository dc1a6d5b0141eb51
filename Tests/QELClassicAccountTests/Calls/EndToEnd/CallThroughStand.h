#pragma once

// Calls set up the way the phones set them up, through a real qel-stand over
// loopback TLS: the caller's "call" rings the callee, the callee waits on the
// relay and answers, the caller connects, both meetings are paired; the
// tunnel runs over the paired streams with each side's persona expecting the
// other's (a tunnel only opens over the hybrid post-quantum group, which the
// handshake itself insists on); each side opens its UDP path from its grant.
// Then audio engines with WAV devices on both sides, ticked by the test in
// lockstep: every tick waits, for a bounded time, until the packet of that
// tick has reached the other side by whichever path it took.

#include "../Wire/WireTestSupport.h"

#include "../../../StandPartiesTests/PartiesClient.h"
#include "QELActor/ChannelClock.h"
#include "QELClassicAccount/Audio/ClassicVoiceMedia.h"
#include "QELClassicAccount/Calls/Meeting/ClassicVoiceMeeting.h"
#include "QELClassicAccount/Calls/Tunnel/ClassicVoiceTunnel.h"
#include "QELClassicAccount/Calls/UDP/ClassicVoiceUDP.h"
#include "QELClassicAccount/Calls/UDP/VoiceUDPSocket.h"
#include "QELClassicAccount/Calls/Voice/ClassicRelayProof.h"
#include "WaveVoiceDevice.h"

#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace qel::testing {

// One phone's half of a call through the stand.
struct CallSide {
    std::shared_ptr<ClassicVoiceMeeting> meeting;
    std::shared_ptr<ClassicVoiceTunnel> line;
    std::shared_ptr<ClassicVoiceUDP> udp;  // none without a usable grant

    void close() {
        if (udp) udp->close();
        if (line) line->close();
        if (meeting) meeting->close();
    }
};

struct CallEnds {
    CallSide callee;  // waited on the relay, TLS server
    CallSide caller;  // connected, TLS client
};

inline asio::awaitable<VoiceProofSignatures> signAs(Bytes vault, VoiceTranscript transcript, bool server) {
    co_return VoiceVaultIdentity::sign(vault, transcript, server);
}

inline VoiceProofExchange::Signer personaSigner(const TestPersona& persona, bool server) {
    Bytes vault = persona.vault;
    return [vault, server](VoiceTranscript t) { return signAs(vault, std::move(t), server); };
}

// Runs `first` beside the calling coroutine's `second`; both results once
// both ended, the first failure rethrown.
template <class A, class B>
asio::awaitable<std::pair<A, B>> together(asio::awaitable<A> first, asio::awaitable<B> second) {
    auto executor = co_await asio::this_coro::executor;
    struct Held {
        std::optional<A> value;
        std::exception_ptr error;
        bool done = false;
    };
    auto held = std::make_shared<Held>();
    auto ended = std::make_shared<asio::steady_timer>(executor, std::chrono::steady_clock::time_point::max());
    asio::co_spawn(executor, std::move(first), [held, ended](std::exception_ptr e, A value) {
        held->done = true;
        held->error = e;
        if (!e) held->value = std::move(value);
        ended->cancel();
    });
    std::exception_ptr secondError;
    std::optional<B> other;
    try {
        other = co_await std::move(second);
    } catch (...) {
        secondError = std::current_exception();
    }
    if (!held->done) {
        asio::error_code ignored;
        co_await ended->async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    }
    if (held->error) std::rethrow_exception(held->error);
    if (secondError) std::rethrow_exception(secondError);
    co_return std::pair<A, B>(std::move(*held->value), std::move(*other));
}

// The whole set-up of one call: `caller` rings `calleeLogin` (whose session
// is `callee`), meets, opens both tunnels and both UDP paths.
inline asio::awaitable<CallEnds> callThrough(std::shared_ptr<FrameChannel> caller, std::shared_ptr<FrameChannel> callee,
                                             std::string calleeLogin, AccountTLSConfiguration config,
                                             TestPersona callerPersona, TestPersona calleePersona,
                                             std::shared_ptr<ChannelClock> clock) {
    auto executor = co_await asio::this_coro::executor;
    auto ringing = caller->request(ChannelRequest("call", {{"to", CanonicalValue(calleeLogin)}}), std::nullopt, 4096,
                                   ChannelPriority::service);
    const Reply rung = co_await std::move(ringing);
    const std::string pair = member(rung.fields, "pair");
    const std::string secret = member(rung.fields, "secret");

    CallEnds ends;
    auto waiting = ClassicVoiceMeeting::open(executor, config);
    ends.callee.meeting = co_await std::move(waiting);
    auto entering = ends.callee.meeting->enter(pair, secret, true);
    co_await std::move(entering);
    auto answering = callee->request(
        ChannelRequest("call_answer", {{"pair", CanonicalValue(pair)}, {"state", CanonicalValue("ready")}}),
        std::nullopt, 4096, ChannelPriority::service);
    co_await std::move(answering);
    auto connecting = ClassicVoiceMeeting::open(executor, config);
    ends.caller.meeting = co_await std::move(connecting);
    auto connected = ends.caller.meeting->enter(pair, secret, false);
    co_await std::move(connected);
    auto pairing = ends.callee.meeting->paired(true);
    co_await std::move(pairing);

    auto serverSide = ClassicVoiceTunnel::establish(
        executor, ends.callee.meeting, VoiceVaultIdentity::make(calleePersona.vault, true), true, callerPersona.bundle,
        {"call-audio-1", "call-relay-1", "call-udp-retry-1"}, {}, personaSigner(calleePersona, true), clock);
    auto clientSide = ClassicVoiceTunnel::establish(
        executor, ends.caller.meeting, VoiceVaultIdentity::make(callerPersona.vault, false), false, calleePersona.bundle,
        {"call-audio-1", "call-relay-1", "call-udp-retry-1"}, {}, personaSigner(callerPersona, false), clock);
    auto opening = together(std::move(serverSide), std::move(clientSide));
    auto [server, client] = co_await std::move(opening);
    ends.callee.line = server;
    ends.caller.line = client;

    auto network = makeAsioVoiceUDPNetwork(executor);
    if (auto route = ends.callee.meeting->relay()) {
        auto registering = ClassicVoiceUDP::open(route, nullptr, network);
        ends.callee.udp = co_await std::move(registering);
    }
    if (auto route = ends.caller.meeting->relay()) {
        auto registering = ClassicVoiceUDP::open(route, nullptr, network);
        ends.caller.udp = co_await std::move(registering);
    }
    co_return ends;
}

// A UDP path that counts the audio packets it hands to the engine in
// `count` and in `heard`, and those the engine gives it to send in `sent`
// (proof packets pass uncounted).
class CountingEndpoint : public VoiceDatagramEndpoint {
public:
    CountingEndpoint(std::shared_ptr<VoiceDatagramEndpoint> inner, std::shared_ptr<std::atomic<int>> count,
                     std::shared_ptr<std::atomic<int>> heard = std::make_shared<std::atomic<int>>(0),
                     std::shared_ptr<std::atomic<int>> sent = std::make_shared<std::atomic<int>>(0))
        : inner_(std::move(inner)), count_(std::move(count)), heard_(std::move(heard)), sent_(std::move(sent)) {}
    void send(ByteView packet, bool proof) override {
        if (isAudio(packet)) ++*sent_;
        inner_->send(packet, proof);
    }
    void listenForPackets(PacketListener packet, DownListener down) override {
        auto count = count_;
        auto heard = heard_;
        inner_->listenForPackets(
            [packet = std::move(packet), count, heard](ByteView datagram) {
                if (isAudio(datagram)) {
                    ++*count;
                    ++*heard;
                }
                if (packet) packet(datagram);
            },
            std::move(down));
    }
    void restart() override { inner_->restart(); }
    void close() override { inner_->close(); }

private:
    static bool isAudio(ByteView datagram) {
        const auto sequence = ClassicVoicePackets::sequence(datagram);
        return sequence && *sequence < ClassicRelayProof::challengeBase;
    }

    std::shared_ptr<VoiceDatagramEndpoint> inner_;
    std::shared_ptr<std::atomic<int>> count_;
    std::shared_ptr<std::atomic<int>> heard_;
    std::shared_ptr<std::atomic<int>> sent_;
};

// The test's speech: frame f of a source is recognisable from its first
// sample, and no frame equals another or half of another.
inline constexpr std::size_t kFrameSamples = VoiceDevice::frameSamples;

inline std::vector<std::int16_t> sourceFrame(std::size_t f) {
    std::vector<std::int16_t> out(kFrameSamples);
    out[0] = static_cast<std::int16_t>(20000 + f);
    for (std::size_t i = 1; i < kFrameSamples; ++i) {
        out[i] = static_cast<std::int16_t>(1000 + (f * 7919 + i * 104729) % 28000);
    }
    return out;
}

inline std::vector<std::int16_t> sourceOf(std::size_t frames) {
    std::vector<std::int16_t> out;
    for (std::size_t f = 0; f < frames; ++f) {
        const auto frame = sourceFrame(f);
        out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
}

// What a played recording is made of, frame by frame: source frames (by
// number), the playout's cover-ups (the frame before at half its amplitude,
// up to three in a row) and silence. Anything else is a fault. When every
// frame a device captured is a source frame, each tick after the first
// source frame that is not one is a tick the playout found nothing for.
struct Heard {
    std::vector<std::size_t> frames;  // the source frames, in the order played
    int concealed = 0;
    int silentAfterStart = 0;         // silent ticks after the first source frame
    std::vector<std::string> faults;
};

inline Heard hear(const std::vector<std::int16_t>& played, std::size_t sourceFrames) {
    Heard out;
    std::vector<std::int16_t> previous(kFrameSamples, 0);
    int coverUps = 0;
    int silentRun = 0;
    for (std::size_t at = 0; at + kFrameSamples <= played.size(); at += kFrameSamples) {
        const std::vector<std::int16_t> frame(played.begin() + static_cast<std::ptrdiff_t>(at),
                                              played.begin() + static_cast<std::ptrdiff_t>(at + kFrameSamples));
        const bool silent = std::all_of(frame.begin(), frame.end(), [](std::int16_t s) { return s == 0; });
        std::vector<std::int16_t> halved(kFrameSamples);
        for (std::size_t i = 0; i < kFrameSamples; ++i) halved[i] = static_cast<std::int16_t>(previous[i] >> 1);
        const long number = static_cast<long>(frame[0]) - 20000;
        if (silent) {
            if (!out.frames.empty()) ++silentRun;
            coverUps = 0;
        } else if (number >= 0 && static_cast<std::size_t>(number) < sourceFrames &&
                   frame == sourceFrame(static_cast<std::size_t>(number))) {
            if (!out.frames.empty() && static_cast<std::size_t>(number) <= out.frames.back()) {
                out.faults.push_back("frame " + std::to_string(number) + " after frame " +
                                     std::to_string(out.frames.back()));
            }
            out.frames.push_back(static_cast<std::size_t>(number));
            out.silentAfterStart += silentRun;
            silentRun = 0;
            coverUps = 0;
        } else if (frame == halved && coverUps < 3 && !out.frames.empty()) {
            ++coverUps;
            ++out.concealed;
        } else {
            out.faults.push_back("an unexplained frame at " + std::to_string(at / kFrameSamples));
        }
        previous = frame;
    }
    out.silentAfterStart += silentRun;
    return out;
}

// "TCP a, UDP b" and the gap count of a trace's report.
struct TraceCounts {
    int tcp = -1;
    int udp = -1;
    int gaps = -1;
};

inline TraceCounts countsOf(const ClassicVoiceTrace& trace) {
    static const std::regex line(R"(TCP (\d+), UDP (\d+)\. [^:]+: (\d+)\.)");
    std::smatch found;
    const std::string summary = trace.summary();
    TraceCounts out;
    if (std::regex_search(summary, found, line)) {
        out.tcp = std::stoi(found[1]);
        out.udp = std::stoi(found[2]);
        out.gaps = std::stoi(found[3]);
    }
    return out;
}

// One audio engine of a call on a WAV device moved by the test, its audio
// sent through the tunnel or the UDP path, what reached it counted.
struct VoiceEnd {
    std::shared_ptr<WaveVoiceDevice> device;
    std::shared_ptr<ClassicVoiceMedia> engine;
    std::shared_ptr<ClassicVoiceTrace> trace;
    std::shared_ptr<std::atomic<int>> arrived = std::make_shared<std::atomic<int>>(0);
    // Audio packets this end's UDP path was given to send, and those it
    // brought in.
    std::shared_ptr<std::atomic<int>> sentUDP = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> heardUDP = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> failures = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::exception_ptr> readerEnd = std::make_shared<std::exception_ptr>();
    int expected = 0;  // packets this end waits for
};

inline Bytes sharedBytes(std::size_t n, std::uint8_t seed) {
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(seed + 13 * i);
    return out;
}

// The engine of `side` of a call, speaking `source`, with its route (proof
// mode with `retry`, else legacy) over the side's UDP path if it has one,
// and a reader that hands every tunnel frame to the engine.
inline VoiceEnd startVoice(asio::io_context& io, const CallSide& side, bool isCaller, const Bytes& callID,
                           const std::vector<std::int16_t>& source, std::shared_ptr<std::uint64_t> now, bool retry) {
    VoiceEnd end;
    end.device = std::make_shared<WaveVoiceDevice>(waveFile(source), 1600, false);
    auto device = end.device;
    end.engine = ClassicVoiceMedia::make(
        io.get_executor(), callID, sharedBytes(32, 40), sharedBytes(32, 90), isCaller, false, [now] { return *now; },
        [device]() -> std::shared_ptr<VoiceDevice> { return device; });
    end.engine->setAside([&io](std::function<void()> work) { asio::post(io, std::move(work)); });
    end.trace = std::make_shared<ClassicVoiceTrace>(!isCaller, [now] { return *now; });
    end.engine->record(end.trace);
    if (side.udp) {
        end.engine->configureRoute(
            std::make_shared<CountingEndpoint>(side.udp, end.arrived, end.heardUDP, end.sentUDP), retry, true,
            nullptr, nullptr);
    }
    auto line = side.line;
    auto failures = end.failures;
    end.engine->start(
        true,
        [line](Bytes packet) -> asio::awaitable<void> {
            auto sending = line->send(std::move(packet));
            co_await std::move(sending);
        },
        [failures] { ++*failures; });
    std::weak_ptr<ClassicVoiceMedia> engine = end.engine;
    auto arrived = end.arrived;
    auto readerEnd = end.readerEnd;
    asio::co_spawn(
        io,
        [line, engine, arrived]() -> asio::awaitable<void> {
            for (;;) {
                auto reading = line->read();
                Bytes packet = co_await std::move(reading);
                auto alive = engine.lock();
                if (!alive) co_return;
                if (alive->receive(packet)) ++*arrived;
            }
        },
        [readerEnd](std::exception_ptr e) { *readerEnd = e; });
    return end;
}

// Runs `io` until `ready` or `limit` has passed.
template <class Ready>
bool pumpUntil(asio::io_context& io, Ready ready, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        io.restart();
        io.run_one_for(std::chrono::milliseconds(2));
    }
    return true;
}

// One 20 ms tick of every engine in lockstep: the devices move, the engines
// play and send, and then the test waits (at most `limit`) until each end
// has had the packet of this tick. An end whose packet was lost on the way
// waits out the limit once and is not waited for again.
inline void tickAll(asio::io_context& io, const std::vector<VoiceEnd*>& ends, std::uint64_t& now,
                    std::chrono::milliseconds limit = std::chrono::milliseconds(1000)) {
    now += ClassicVoiceMedia::tickNanos;
    for (VoiceEnd* end : ends) end->device->step();
    for (VoiceEnd* end : ends) {
        end->engine->advance();
        ++end->expected;
    }
    const bool all = pumpUntil(
        io,
        [&ends] {
            return std::all_of(ends.begin(), ends.end(), [](VoiceEnd* end) { return *end->arrived >= end->expected; });
        },
        limit);
    if (!all) {
        for (VoiceEnd* end : ends) end->expected = std::min(end->expected, end->arrived->load());
    }
}

// Moves what the last tick played from each device's output into what it
// played.
inline void flushPlayed(const std::vector<VoiceEnd*>& ends) {
    for (VoiceEnd* end : ends) end->device->step();
}

}  // namespace qel::testing
