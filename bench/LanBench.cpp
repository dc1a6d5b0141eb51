// The LAN link's frames on the wire.
//
// lan_wire/qel: 256 frames of 1,024 bytes written by one VoiceWireIO and
// read by another over an in-memory transport (length prefix, TLS records,
// the engines' strands and the transport's hand-over).
// lan_wire/raw: the same 256 frames through the TLS engine called directly:
// write, drain, feed and read of the same bytes.
//
// Each figure's two sides are timed in alternation, round after round, and
// each reports the median of its rounds.
#include "CQELCrypto/qel_crypto.h"
#include "CQELCrypto/qel_voice.h"
#include "QELClassicAccount/Calls/Wire/VoiceWireIO.h"
#include "QELClassicAccount/Lan/LanIdentity.h"
#include "QELClassicAccountTests/Calls/Wire/WireTestSupport.h"

#include <asio/io_context.hpp>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace {

constexpr std::size_t frames = 256;
constexpr std::size_t frameSize = 1024;

struct Paired {
    double subject = 0;
    double floor = 0;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

Paired interleaved(const std::function<double()>& subject, const std::function<double()>& floor, int rounds = 15) {
    std::vector<double> s;
    std::vector<double> f;
    for (int i = 0; i < rounds; ++i) {
        if (i % 2 == 0) {
            s.push_back(subject());
            f.push_back(floor());
        } else {
            f.push_back(floor());
            s.push_back(subject());
        }
    }
    return {median(s), median(f)};
}

double timed(const std::function<void()>& block) {
    const auto start = std::chrono::steady_clock::now();
    block();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / frames;
}

// Two engines joined by hand: the client's output is the server's input.
struct RawPair {
    RawPair(const qel::LanIdentity& a, const qel::LanIdentity& b) : client(a.tlsCore(false)), server(b.tlsCore(true)) {
        std::vector<std::uint8_t> buffer(QEL_VOICE_BUFFER_MAX);
        for (int step = 0; step < 16 && !(clientDone && serverDone); ++step) {
            if (!clientDone) clientDone = qel_voice_handshake(client->handle()) == 1;
            move(client->handle(), server->handle(), buffer);
            if (!serverDone) serverDone = qel_voice_handshake(server->handle()) == 1;
            move(server->handle(), client->handle(), buffer);
        }
    }
    static bool move(qel_voice_handle* from, qel_voice_handle* to, std::vector<std::uint8_t>& buffer) {
        bool ok = true;
        for (int n; (n = qel_voice_drain(from, buffer.data(), buffer.size())) > 0;) {
            ok &= qel_voice_feed(to, buffer.data(), static_cast<std::size_t>(n)) == 1;
        }
        return ok;
    }
    std::shared_ptr<qel::VoiceTLSCore> client;
    std::shared_ptr<qel::VoiceTLSCore> server;
    bool clientDone = false;
    bool serverDone = false;
};

const Paired& wireFigure() {
    static const Paired figure = [] {
        const qel::LanIdentity a = qel::LanIdentity::generate();
        const qel::LanIdentity b = qel::LanIdentity::generate();
        const qel::Bytes body(frameSize, 0x5a);
        bool failed = false;

        asio::io_context io;
        auto pipe = qel::testing::Pipe::make();
        auto writer = qel::VoiceWireIO::make(io.get_executor(), a.tlsCore(false), pipe->end(0), [] {});
        auto reader = qel::VoiceWireIO::make(io.get_executor(), b.tlsCore(true), pipe->end(1), [] {});
        auto clientShake = qel::testing::spawn(io, writer->handshake(false));
        auto serverShake = qel::testing::spawn(io, reader->handshake(true));
        qel::testing::drive(io);
        failed |= !clientShake->value || !serverShake->value;

        RawPair raw(a, b);
        failed |= !raw.clientDone || !raw.serverDone;
        std::vector<std::uint8_t> buffer(QEL_VOICE_BUFFER_MAX);
        std::vector<std::uint8_t> framed(4 + frameSize, 0x5a);
        framed[0] = 0;
        framed[1] = 0;
        framed[2] = static_cast<std::uint8_t>(frameSize >> 8);
        framed[3] = static_cast<std::uint8_t>(frameSize & 0xff);
        std::vector<std::uint8_t> plain(framed.size());

        const Paired p = interleaved(
            [&] {
                return timed([&] {
                    // The writer and the reader run at once, as on a link.
                    auto writing = [&]() -> asio::awaitable<void> {
                        for (std::size_t i = 0; i < frames; ++i) {
                            auto sending = writer->send(body);
                            co_await std::move(sending);
                        }
                    };
                    auto reading = [&]() -> asio::awaitable<void> {
                        for (std::size_t i = 0; i < frames; ++i) {
                            auto next = reader->read();
                            const qel::Bytes got = co_await std::move(next);
                            failed |= got.size() != frameSize;
                        }
                    };
                    auto wrote = qel::testing::spawn(io, writing());
                    auto read = qel::testing::spawn(io, reading());
                    qel::testing::drive(io);
                    failed |= !wrote->value || !read->value;
                });
            },
            [&] {
                return timed([&] {
                    for (std::size_t i = 0; i < frames; ++i) {
                        failed |= qel_voice_write(raw.client->handle(), framed.data(), framed.size()) != 1;
                        failed |= !RawPair::move(raw.client->handle(), raw.server->handle(), buffer);
                        std::size_t got = 0;
                        while (got < framed.size()) {
                            const int n = qel_voice_read(raw.server->handle(), plain.data() + got, plain.size() - got);
                            if (n <= 0) {
                                failed = true;
                                break;
                            }
                            got += static_cast<std::size_t>(n);
                        }
                        benchmark::DoNotOptimize(plain.data());
                    }
                });
            });
        pipe->closeAll();
        qel::testing::drive(io);
        return failed ? Paired{} : p;
    }();
    return figure;
}

void report(benchmark::State& state, double seconds) {
    if (seconds <= 0) return state.SkipWithError("an operation failed");
    for (auto _ : state) state.SetIterationTime(seconds);
}

void lanWireQel(benchmark::State& state) { report(state, wireFigure().subject); }
void lanWireRaw(benchmark::State& state) { report(state, wireFigure().floor); }

}  // namespace

BENCHMARK(lanWireQel)->Name("lan_wire/qel")->Iterations(1)->UseManualTime();
BENCHMARK(lanWireRaw)->Name("lan_wire/raw")->Iterations(1)->UseManualTime();
