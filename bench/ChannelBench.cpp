// Checking a signed channel post against the floor of its primitives in the
// same run: one ECDSA and one ML-DSA-87 verification of the same signed
// message through the C crypto interface.
#include "CQELCrypto/qel_crypto.h"
#include "QELClassicMessaging/Channels/ChannelPostCrypto.h"
#include "QELLetters/Persona.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace {

using qel::Bytes;

// Builds one signed channel post and times its full check against two bare signature
// verifications. ChannelPosts signs the post once and rebuilds the message behind it; the static
// inside channelPosts() shares both with the two benchmarks. The raw side signs that message again
// in ChannelFloor with fixed keys of its own, so the two sides have the message in common but not
// the keys or signatures. All of this setup runs before the timed loops.
constexpr std::uint64_t kCreated = 1'700'000'000;

struct ChannelPosts {
    std::unique_ptr<qel::Persona> alice;
    qel::GroupLetterKeys keys;
    Bytes post, message;
    qel::GroupLetterResolve resolve;

    // alice comes first, because her keys fill the resolver's answer and her signatures go into
    // the post. The resolve lambda keeps this after construction, so the object must stay at one
    // address; the static in channelPosts() sees to that.
    ChannelPosts() {
        alice = std::make_unique<qel::Persona>(qel::Persona::newClassicVault("alice", kCreated));
        auto [spki, mldsa] = alice->signingKeys();
        keys = qel::GroupLetterKeys{"alice", std::move(spki), std::move(mldsa)};
        // 20 + 160 + 2 characters make a payload of 182 bytes.
        const std::string text = R"({"k":"text","text":")" + std::string(160, 'w') + R"("})";
        const Bytes payload(text.begin(), text.end());
        const Bytes id(16, 0x5C);
        post = qel::ChannelPostCrypto::sign("news", payload, kCreated * 1000, id, "alice",
                                            [this](qel::ByteView m) { return alice->signatureHalves(m); });
        // Channel, id, time, author and payload must match those given to sign above, or the raw
        // side would verify a different message.
        const Bytes body = qel::ChannelPostCrypto::body("news", id, kCreated * 1000, "alice", payload);
        message.assign(qel::ChannelPostCrypto::signedPrefix.begin(), qel::ChannelPostCrypto::signedPrefix.end());
        message.insert(message.end(), body.begin(), body.end());
        resolve = [this](const std::string&) { return std::optional<qel::GroupLetterKeys>(keys); };
    }
};

ChannelPosts& channelPosts() {
    static ChannelPosts p;
    return p;
}

void channelVerifyQel(benchmark::State& state) {
    ChannelPosts& p = channelPosts();
    for (auto _ : state) {
        qel::ChannelPostOpened opened = qel::ChannelPostCrypto::verify(p.post, p.resolve);
        benchmark::DoNotOptimize(opened.payload.data());
    }
}

// The two verifications over the same signed message, keys and signatures
// prepared once.
struct ChannelFloor {
    qel_crypto_ctx* ctx = qel_crypto_create();
    qel_crypto_key* dsaKey = nullptr;
    Bytes scalar = Bytes(32, 3), dsaSeed = Bytes(32, 4), spki = Bytes(91), dsaPub = Bytes(2592);
    Bytes ecdsaSig = Bytes(72), dsaSig = Bytes(4627);
    // Set by the signing call. A DER signature varies in length, so ecdsaSig has room for the
    // longest, 2 + 2 * 35 = 72 bytes, and this tells how many count.
    std::size_t ecdsaLength = 0;

    ChannelFloor() {
        const Bytes& message = channelPosts().message;
        // The order matters: && stops at a null context, and the ML-DSA key must exist before it
        // can sign.
        const bool ok = ctx != nullptr && qel_crypto_p256_from_scalar(ctx, scalar.data(), spki.data()) == 1 &&
                        qel_crypto_mldsa87_key_from_seed(ctx, dsaSeed.data(), dsaPub.data(), &dsaKey) == 1 &&
                        qel_crypto_ecdsa_p256_sign(ctx, scalar.data(), message.data(), message.size(),
                                                   ecdsaSig.data(), &ecdsaLength) == 1 &&
                        qel_crypto_mldsa87_sign_key(ctx, dsaKey, message.data(), message.size(), dsaSig.data()) == 1;
        if (!ok) std::abort();
    }
    // The key is freed before the context it was made with.
    ~ChannelFloor() {
        qel_crypto_key_free(dsaKey);
        qel_crypto_destroy(ctx);
    }
};

void channelVerifyRaw(benchmark::State& state) {
    static ChannelFloor f;
    const Bytes& message = channelPosts().message;
    for (auto _ : state) {
        const bool ok = qel_crypto_verify_ecdsa(f.ctx, f.spki.data(), f.spki.size(), message.data(), message.size(),
                                                f.ecdsaSig.data(), f.ecdsaLength) == 1 &&
                        qel_crypto_verify_mldsa(f.ctx, f.dsaPub.data(), f.dsaPub.size(), message.data(),
                                                message.size(), f.dsaSig.data(), f.dsaSig.size()) == 1;
        if (!ok) state.SkipWithError("primitive failed");
    }
}

}  // namespace

BENCHMARK(channelVerifyQel)->Name("channel_post_verify/qel");
BENCHMARK(channelVerifyRaw)->Name("channel_post_verify/raw");
