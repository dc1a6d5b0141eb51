// The LAN link's frames on the wire.
//
// lan_wire/qel: 256 frames of 1,024 bytes written by the link's wire
// (LanWire) on one side and read by it on the other over an in-memory
// transport (length prefix, TLS records, the coroutines and the transport's
// hand-over), as the link's reader takes them: at once when already
// received, else awaited, into a buffer it keeps.
// lan_wire/raw: the same 256 frames through the TLS engine called directly:
// write, drain, feed and read of the same bytes.
//
// lan_file/qel: taking a file chunk frame as the receiving link does: the
// frame body read strictly, its 32,768 bytes decoded, hashed into the
// running digest and written to the partial file.
// lan_file/raw: Base64 decode, SHA-256 update and write of the same bytes.
//
// Each figure's two sides are timed in alternation, round after round
// (Interleaved.h).
#include "CQELCrypto/qel_crypto.h"
#include "CQELCrypto/qel_voice.h"
#include "QELClassicAccount/Calls/Wire/VoiceWireIO.h"
#include "CQELCrypto/qel_sha256.h"
#include "Interleaved.h"
#include "QELClassicAccount/Lan/LanFileNames.h"
#include "QELClassicAccount/Lan/LanFrames.h"
#include "QELClassicAccount/Lan/LanIdentity.h"
#include "QELClassicAccount/Lan/LanLink.h"
#include "QELClassicAccount/Lan/LanWire.h"
#include "QELWire/Binary.h"
#include "QELClassicAccountTests/Calls/Wire/WireTestSupport.h"

#include <asio/io_context.hpp>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <span>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

// Frames in one block, and the divisor in timed(): a block that takes 2.56 ms is reported as 10
// microseconds per frame. Both sides have to send exactly this many, or their figures no longer
// compare.
constexpr std::size_t frames = 256;
constexpr std::size_t frameSize = 1024;

using qel::bench::Paired;

// Runs 31 rounds instead of the default 101. The count is odd, so the median is the true middle
// value, index 15, and the subject goes first in 16 rounds and second in 15.
Paired interleaved(const std::function<double()>& subject, const std::function<double()>& floor) {
    return qel::bench::interleaved(subject, floor, 31);
}

double timed(const std::function<void()>& block) { return qel::bench::perOperation(frames, block); }

// Two engines joined by hand: the client's output is the server's input.
struct RawPair {
    // Completes a handshake in memory. Each step lets one end advance and carries its output to
    // the other, client first because a TLS client speaks first. The bytes are moved even when an
    // end has just finished, since its last messages still have to reach the peer. After 16 steps
    // the loop gives up and leaves a flag false, which the caller has to check.
    RawPair(const qel::LanIdentity& a, const qel::LanIdentity& b) : client(a.tlsCore(false)), server(b.tlsCore(true)) {
        std::vector<std::uint8_t> buffer(QEL_VOICE_BUFFER_MAX);
        for (int step = 0; step < 16 && !(clientDone && serverDone); ++step) {
            if (!clientDone) clientDone = qel_voice_handshake(client->handle()) == 1;
            move(client->handle(), server->handle(), buffer);
            if (!serverDone) serverDone = qel_voice_handshake(server->handle()) == 1;
            move(server->handle(), client->handle(), buffer);
        }
    }
    // Drains until the engine has no more output, as one drain returns at most a buffer full. A
    // feed that does not give 1 makes the result false, but the draining goes on. The caller lends
    // the buffer, so the timed loop need not allocate one.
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

// The static local runs the whole measurement once, on the first call, and both lan_wire
// benchmarks read that one result. Measuring for each benchmark would break the pairing, because
// the two figures would come from different rounds.
const Paired& wireFigure() {
    static const Paired figure = [] {
        const qel::LanIdentity a = qel::LanIdentity::generate();
        const qel::LanIdentity b = qel::LanIdentity::generate();
        const qel::Bytes body(frameSize, 0x5a);
        bool failed = false;

        asio::io_context io;
        auto pipe = qel::testing::Pipe::make();
        pipe->recording_ = false;  // hand the bytes on, keep no copy
        auto writer = qel::LanWire::make(a.tlsCore(false), pipe->end(0));
        auto reader = qel::LanWire::make(b.tlsCore(true), pipe->end(1));
        // Both handshakes are started before the context is driven, because each waits for bytes
        // from the other.
        auto clientShake = qel::testing::spawn(io, writer->handshake(false));
        auto serverShake = qel::testing::spawn(io, reader->handshake(true));
        qel::testing::drive(io);
        failed |= !clientShake->value || !serverShake->value;

        RawPair raw(a, b);
        failed |= !raw.clientDone || !raw.serverDone;
        std::vector<std::uint8_t> buffer(QEL_VOICE_BUFFER_MAX);
        // The frame as it travels inside TLS: a four-byte big-endian length, then the body, 1,028
        // bytes in all. For 1,024 the length bytes are 0, 0, 4, 0, since 1024 >> 8 is 4 and 1024 &
        // 0xff is 0. Only the low two bytes are filled in, so frameSize has to stay below 65,536.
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
                            auto sending = writer->send(std::span<const std::uint8_t>(body));
                            co_await std::move(sending);
                        }
                    };
                    auto reading = [&]() -> asio::awaitable<void> {
                        qel::Bytes got;
                        for (std::size_t i = 0; i < frames; ++i) {
                            if (!reader->tryRead(got)) {
                                auto next = reader->read(got);
                                co_await std::move(next);
                            }
                            failed |= got.size() != frameSize;
                        }
                    };
                    // A coroutine lambda keeps its captures in the closure object, not in the
                    // coroutine's frame. The closures are therefore named locals that live until
                    // drive() has returned; temporaries here would leave the coroutines with
                    // dangling captures.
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
                        // One read may return only part of the frame, so reading goes on until all
                        // 1,028 bytes are in. A result of zero or less ends this frame's loop and
                        // voids the whole figure through failed.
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
        // The context is driven once more while the writer and the reader still exist, so that
        // whatever the close wakes can run before they are destroyed.
        pipe->closeAll();
        qel::testing::drive(io);
        return failed ? Paired{} : p;
    }();
    return figure;
}

constexpr std::size_t chunks = 64;

// A file that takes writes and starts over at every block.
struct Sink {
    // The tag and the process id in the name keep the two sinks apart, and two runs at the same
    // time as well. path has to stay declared before fd, because members are initialised in that
    // order and the open needs the finished path.
    explicit Sink(const char* tag)
        : path(std::filesystem::temp_directory_path() / (std::string("qel-lan-bench-") + tag + std::to_string(::getpid()))),
          fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)) {}
    ~Sink() {
        if (fd >= 0) ::close(fd);
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    // Both calls are needed: truncating alone leaves the offset at the old end, and the next write
    // would start there behind a hole. The blocks call this before the clock starts. A sink whose
    // open failed has fd -1 and aborts here.
    void rewind() const {
        if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) std::abort();
    }
    std::filesystem::path path;
    int fd;
};

const Paired& fileFigure() {
    static const Paired figure = [] {
        qel::Bytes bytes(qel::LanFileName::chunk);
        // Gives 7, 138, 13 and so on, modulo 256. As 131 is odd, each run of 256 bytes holds every
        // byte value once.
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + 7);
        const std::string encoded = qel::Base64::encode(bytes);
        const std::string text =
            nlohmann::json({{"type", "file_chunk"}, {"id", "3f2504e0-4f89-41d3-9a0c-0305e82c3301"}, {"data", encoded}})
                .dump();
        const qel::Bytes body(text.begin(), text.end());
        bool failed = false;
        Sink subjectSink("qel");
        Sink floorSink("raw");
        qel_crypto_ctx* ctx = qel_crypto_create();
        const auto perChunk = [](const std::function<void()>& block) { return qel::bench::perOperation(chunks, block); };
        const Paired p = qel::bench::interleaved(
            [&] {
                subjectSink.rewind();
                return perChunk([&] {
                    qel::LanDigest digest;
                    // The duplicate shares its file offset with subjectSink.fd, so the rewind
                    // above holds for it too, and closing it leaves the sink's own descriptor open
                    // for the next block.
                    qel::LanFileDescriptor sink(::dup(subjectSink.fd));
                    for (std::size_t i = 0; i < chunks; ++i) {
                        const qel::LanFrames::Body frame = qel::LanFrames::read(body);
                        const qel::Bytes chunk = qel::LanFrames::chunk(frame.fields);
                        sink.write(chunk);
                        digest.add(chunk);
                    }
                    failed |= digest.finish().size() != 64;
                });
            },
            [&] {
                floorSink.rewind();
                return perChunk([&] {
                    qel_crypto_sha256_run* run = qel_crypto_sha256_init(ctx);
                    for (std::size_t i = 0; i < chunks; ++i) {
                        const qel::Bytes chunk = qel::Base64::decode(encoded);
                        for (std::size_t done = 0; done < chunk.size();) {
                            // write() may take fewer bytes than asked, so the loop goes on from
                            // done until the chunk is complete.
                            const ssize_t n = ::write(floorSink.fd, chunk.data() + done, chunk.size() - done);
                            if (n <= 0) std::abort();
                            done += static_cast<std::size_t>(n);
                        }
                        failed |= qel_crypto_sha256_update(run, chunk.data(), chunk.size()) != 1;
                    }
                    std::uint8_t out[32];
                    failed |= qel_crypto_sha256_final(run, out) != 1;
                    qel_crypto_sha256_free(run);
                });
            },
            31);
        qel_crypto_destroy(ctx);
        return failed ? Paired{} : p;
    }();
    return figure;
}

// Passes on a figure measured earlier; the loop itself does no work. Zero seconds stand for
// failure: the figures return an empty Paired when an operation failed, and interleaved() does so
// for a block time of zero or less.
void report(benchmark::State& state, double seconds) {
    if (seconds <= 0) return state.SkipWithError("an operation failed");
    for (auto _ : state) state.SetIterationTime(seconds);
}

void lanWireQel(benchmark::State& state) { report(state, wireFigure().subject); }
void lanWireRaw(benchmark::State& state) { report(state, wireFigure().floor); }
void lanFileQel(benchmark::State& state) { report(state, fileFigure().subject); }
void lanFileRaw(benchmark::State& state) { report(state, fileFigure().floor); }

}  // namespace

// UseManualTime makes the library report the time set in report() instead of the clock around the
// empty loop. One iteration is enough, as every pass would set the same number.
BENCHMARK(lanWireQel)->Name("lan_wire/qel")->Iterations(1)->UseManualTime();
BENCHMARK(lanWireRaw)->Name("lan_wire/raw")->Iterations(1)->UseManualTime();
BENCHMARK(lanFileQel)->Name("lan_file/qel")->Iterations(1)->UseManualTime();
BENCHMARK(lanFileRaw)->Name("lan_file/raw")->Iterations(1)->UseManualTime();
