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
#include "CQELCrypto/qel_crypto.h"
#include "QELClassicAccount/Calls/Voice/ClassicVoicePackets.h"

#include <benchmark/benchmark.h>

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

void callAudioSealQel(benchmark::State& state) {
    auto caller = side(true);
    const qel::Bytes frame = filled(640, 5);
    for (auto _ : state) {
        qel::Bytes datagram = caller.seal(frame);
        benchmark::DoNotOptimize(datagram.data());
    }
}

void callAudioSealRaw(benchmark::State& state) {
    Raw raw;
    const qel::Bytes frame = filled(640, 5);
    qel::Bytes out(640 + 16);
    for (auto _ : state) {
        if (qel_crypto_aes256gcm_seal(raw.ctx, raw.key.data(), raw.nonce.data(), raw.aad.data(), raw.aad.size(),
                                      frame.data(), frame.size(), out.data()) != 1) {
            state.SkipWithError("seal failed");
        }
        benchmark::DoNotOptimize(out.data());
    }
}

void callAudioOpenQel(benchmark::State& state) {
    const auto& sealed = datagrams();
    for (auto _ : state) {
        state.PauseTiming();
        auto callee = side(false);
        state.ResumeTiming();
        for (const qel::Bytes& datagram : sealed) {
            auto opened = callee.open(datagram);
            if (!opened) state.SkipWithError("open failed");
            benchmark::DoNotOptimize(opened->frame.data());
        }
    }
}

void callAudioOpenRaw(benchmark::State& state) {
    Raw raw;
    // Sealed under the raw key, so that every open succeeds.
    std::vector<qel::Bytes> sealed;
    for (std::size_t i = 0; i < batch; ++i) {
        qel::Bytes out(640 + 16);
        const qel::Bytes frame = filled(640, static_cast<std::uint8_t>(i));
        qel_crypto_aes256gcm_seal(raw.ctx, raw.key.data(), raw.nonce.data(), raw.aad.data(), raw.aad.size(),
                                  frame.data(), frame.size(), out.data());
        sealed.push_back(std::move(out));
    }
    qel::Bytes plain(640);
    for (auto _ : state) {
        for (const qel::Bytes& ciphertext : sealed) {
            if (qel_crypto_aes256gcm_open(raw.ctx, raw.key.data(), raw.nonce.data(), raw.aad.data(), raw.aad.size(),
                                          ciphertext.data(), ciphertext.size(), plain.data()) != 1) {
                state.SkipWithError("open failed");
            }
            benchmark::DoNotOptimize(plain.data());
        }
    }
}

}  // namespace

BENCHMARK(callAudioSealQel)->Name("call_audio_seal/qel");
BENCHMARK(callAudioSealRaw)->Name("call_audio_seal/raw");
BENCHMARK(callAudioOpenQel)->Name("call_audio_open/qel");
BENCHMARK(callAudioOpenRaw)->Name("call_audio_open/raw");
