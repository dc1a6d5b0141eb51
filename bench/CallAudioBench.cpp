// The call audio packets.
//
// call_audio_seal/qel: one 640-byte frame sealed into its datagram by the
// call's packet codec (header, nonce, AES-256-GCM, sequence bookkeeping).
// call_audio_seal/raw: one AES-256-GCM seal of the same 640 bytes with the
// same 18 bytes of associated data through the crypto interface.
//
// call_audio_open/qel: 1,024 datagrams in sequence opened by the codec
// (length and magic, tag, AES-256-GCM, replay window).
// call_audio_open/raw: 1,024 AES-256-GCM opens of the same ciphertexts.
//
// The machine is shared, so each figure's two sides are timed in
// alternation, round after round (the order swapped every round), and the
// figure is the median of the rounds' ratios: a burst of other work then
// slows both sides of a round alike instead of one side's whole run.
#include "CQELCrypto/qel_crypto.h"
#include "QELClassicAccount/Calls/Voice/ClassicVoicePackets.h"

#include "Interleaved.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace {

constexpr std::size_t batch = 1024;

qel::Bytes filled(std::size_t n, std::uint8_t start) {
    qel::Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(start + i);
    return out;
}

qel::ClassicVoicePackets side(bool caller) {
    return qel::ClassicVoicePackets(filled(16, 1), filled(32, 40), filled(32, 90), caller);
}

const std::vector<qel::Bytes>& datagrams() {
    static const std::vector<qel::Bytes> sealed = [] {
        auto caller = side(true);
        std::vector<qel::Bytes> out;
        for (std::size_t i = 0; i < batch; ++i) out.push_back(caller.seal(filled(640, static_cast<std::uint8_t>(i))));
        return out;
    }();
    return sealed;
}

struct Raw {
    Raw() : ctx(qel_crypto_create()), key(filled(32, 7)), nonce(filled(12, 3)), aad(filled(18, 9)) {}
    ~Raw() { qel_crypto_destroy(ctx); }
    qel_crypto_ctx* ctx;
    qel::Bytes key;
    qel::Bytes nonce;
    qel::Bytes aad;
};

using qel::bench::interleaved;
using qel::bench::Paired;
using qel::bench::perOperation;

const Paired& sealFigure() {
    static const Paired figure = [] {
        auto caller = side(true);
        Raw raw;
        const qel::Bytes frame = filled(640, 5);
        qel::Bytes out(640 + 16);
        bool failed = false;
        const Paired p = interleaved(
            [&] {
                return perOperation(batch, [&] {
                    for (std::size_t i = 0; i < batch; ++i) {
                        qel::Bytes datagram = caller.seal(frame);
                        benchmark::DoNotOptimize(datagram.data());
                    }
                });
            },
            [&] {
                return perOperation(batch, [&] {
                    for (std::size_t i = 0; i < batch; ++i) {
                        failed |= qel_crypto_aes256gcm_seal(raw.ctx, raw.key.data(), raw.nonce.data(), raw.aad.data(),
                                                            raw.aad.size(), frame.data(), frame.size(),
                                                            out.data()) != 1;
                        benchmark::DoNotOptimize(out.data());
                    }
                });
            });
        return failed ? Paired{} : p;
    }();
    return figure;
}

const Paired& openFigure() {
    static const Paired figure = [] {
        const auto& sealed = datagrams();
        Raw raw;
        // Sealed under the raw key, so that every open succeeds.
        std::vector<qel::Bytes> ciphertexts;
        for (std::size_t i = 0; i < batch; ++i) {
            qel::Bytes out(640 + 16);
            const qel::Bytes frame = filled(640, static_cast<std::uint8_t>(i));
            qel_crypto_aes256gcm_seal(raw.ctx, raw.key.data(), raw.nonce.data(), raw.aad.data(), raw.aad.size(),
                                      frame.data(), frame.size(), out.data());
            ciphertexts.push_back(std::move(out));
        }
        qel::Bytes plain(640);
        bool failed = false;
        const Paired p = interleaved(
            [&] {
                // A fresh receiving side each block, so the replay window
                // admits the batch again; made outside the timing.
                auto callee = side(false);
                return perOperation(batch, [&] {
                    for (const qel::Bytes& datagram : sealed) {
                        auto opened = callee.open(datagram);
                        failed |= !opened;
                        if (opened) benchmark::DoNotOptimize(opened->frame.data());
                    }
                });
            },
            [&] {
                return perOperation(batch, [&] {
                    for (const qel::Bytes& ciphertext : ciphertexts) {
                        failed |= qel_crypto_aes256gcm_open(raw.ctx, raw.key.data(), raw.nonce.data(), raw.aad.data(),
                                                            raw.aad.size(), ciphertext.data(), ciphertext.size(),
                                                            plain.data()) != 1;
                        benchmark::DoNotOptimize(plain.data());
                    }
                });
            });
        return failed ? Paired{} : p;
    }();
    return figure;
}

// Reports one side of a figure as the time of one operation.
void report(benchmark::State& state, double seconds) {
    if (seconds <= 0) return state.SkipWithError("an operation failed");
    for (auto _ : state) state.SetIterationTime(seconds);
}

void callAudioSealQel(benchmark::State& state) { report(state, sealFigure().subject); }
void callAudioSealRaw(benchmark::State& state) { report(state, sealFigure().floor); }
void callAudioOpenQel(benchmark::State& state) { report(state, openFigure().subject); }
void callAudioOpenRaw(benchmark::State& state) { report(state, openFigure().floor); }

}  // namespace

BENCHMARK(callAudioSealQel)->Name("call_audio_seal/qel")->Iterations(1)->UseManualTime();
BENCHMARK(callAudioSealRaw)->Name("call_audio_seal/raw")->Iterations(1)->UseManualTime();
BENCHMARK(callAudioOpenQel)->Name("call_audio_open/qel")->Iterations(1)->UseManualTime();
BENCHMARK(callAudioOpenRaw)->Name("call_audio_open/raw")->Iterations(1)->UseManualTime();
