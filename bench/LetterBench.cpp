// Sealing and opening a direct letter against the floor of its primitives
// measured in the same run: one ML-DSA-87 and one ECDSA signature (or
// verification), the ML-KEM-1024 and X25519 operations and the AES-GCM
// pass over the same inner size, all through the C crypto interface.
#include "CQELCrypto/qel_crypto.h"
#include "QELLetters/Persona.h"
#include "QELLetters/SealedLetter.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using qel::Bytes;

constexpr std::uint64_t kCreated = 1'700'000'000;
// The same moment in milliseconds, 1,700,000,000,000: the personas and bundles are made with
// seconds, while seal() is given this value.
constexpr std::uint64_t kNowMS = kCreated * 1000;
constexpr std::size_t kPayload = 1019;

// Alice seals to Bob. blob is one finished letter that the opening run reads again on each pass,
// and its length also sets the size of the raw side's plaintext.
struct Letters {
    std::unique_ptr<qel::Persona> alice, bob;
    qel::VerifiedBundle aliceBundle, bobBundle;
    Bytes payload = Bytes(kPayload, 'p');
    Bytes blob;

    Letters() {
        alice = std::make_unique<qel::Persona>(qel::Persona::newClassicVault("alice", kCreated));
        bob = std::make_unique<qel::Persona>(qel::Persona::newClassicVault("bob", kCreated));
        aliceBundle = alice->bundle(kCreated);
        bobBundle = bob->bundle(kCreated);
        blob = qel::SealedLetter::seal(*alice, bobBundle, payload, kNowMS).second;
    }
    // Size of the inner plaintext the GCM pass covers.
    std::size_t innerSize() const { return blob.size() - qel::SealedLetter::headerLength - 16; }
};

// Built on the first call, which the benchmarks make before their loops, so key generation stays
// out of the timing. Floor's constructor also calls this, so either side may run first or alone.
Letters& letters() {
    static Letters l;
    return l;
}

// Answers any name with Alice's bundle, since the run has a single sender. Each call copies the
// bundle into the optional, and that copy falls inside the timed opening.
std::optional<qel::VerifiedBundle> resolveAlice(const std::string&) { return letters().aliceBundle; }

void letterSealQel(benchmark::State& state) {
    Letters& l = letters();
    for (auto _ : state) {
        auto sealed = qel::SealedLetter::seal(*l.alice, l.bobBundle, l.payload, kNowMS);
        benchmark::DoNotOptimize(sealed.second.data());
    }
}

void letterOpenQel(benchmark::State& state) {
    Letters& l = letters();
    for (auto _ : state) {
        const qel::OpenedLetter opened = qel::SealedLetter::open(*l.bob, l.blob, "alice", resolveAlice);
        benchmark::DoNotOptimize(opened.payload.data());
    }
}

// The primitives' own inputs, prepared once.
struct Floor {
    qel_crypto_ctx* ctx = qel_crypto_create();
    Bytes scalar = Bytes(32, 3), dsaSeed = Bytes(32, 4), ephemeral = Bytes(32, 5), kemSeed = Bytes(64, 6);
    // The C calls write into these buffers, so the sizes have to match the formats: 91 bytes for a
    // P-256 public key in SPKI form, 2,592 for an ML-DSA-87 key and 1,568 for an ML-KEM-1024 key.
    Bytes spki = Bytes(91), dsaPub = Bytes(2592), kemPub = Bytes(1568), peer = Bytes(32);
    Bytes key = Bytes(32, 8), nonce = Bytes(12, 0), aad = Bytes(1607, 9);
    Bytes message = Bytes(200, 1), inner, sealed, ct = Bytes(1568);
    Bytes ecdsaSig = Bytes(72), dsaSig = Bytes(4627);
    // An ECDSA signature in DER form varies in length, up to the 72 bytes reserved, so signing
    // stores the real length here and the verification has to use it.
    std::size_t ecdsaLength = 0;

    Floor() {
        // The size comes from a real letter, its blob less the header and the 16-byte GCM tag, so
        // both sides encrypt equally many bytes. sealed has room for the tag again.
        inner.assign(letters().innerSize(), 2);
        sealed.resize(inner.size() + 16);
        // The terms run in order and stop at the first failure, so a null context reaches none of
        // the C calls.
        bool ok = ctx != nullptr && qel_crypto_p256_from_scalar(ctx, scalar.data(), spki.data()) == 1 &&
                  qel_crypto_mldsa87_from_seed(ctx, dsaSeed.data(), dsaPub.data()) == 1 &&
                  qel_crypto_mlkem1024_from_seed(ctx, kemSeed.data(), kemPub.data()) == 1 &&
                  qel_crypto_x25519_public(ctx, ephemeral.data(), peer.data()) == 1 &&
                  qel_crypto_ecdsa_p256_sign(ctx, scalar.data(), message.data(), message.size(), ecdsaSig.data(),
                                             &ecdsaLength) == 1 &&
                  qel_crypto_mldsa87_sign(ctx, dsaSeed.data(), message.data(), message.size(), dsaSig.data()) == 1 &&
                  qel_crypto_aes256gcm_seal(ctx, key.data(), nonce.data(), aad.data(), aad.size(), inner.data(),
                                            inner.size(), sealed.data()) == 1;
        if (!ok) std::abort();
    }
    ~Floor() { qel_crypto_destroy(ctx); }
};

Floor& floorInputs() {
    static Floor f;
    return f;
}

void letterSealRaw(benchmark::State& state) {
    Floor& f = floorInputs();
    // shared holds two secrets side by side: X25519 writes bytes 0 to 31 and ML-KEM bytes 32 to
    // 63.
    std::uint8_t pub[32], shared[64], sig[72];
    Bytes out(f.inner.size() + 16), dsa(4627);
    for (auto _ : state) {
        std::size_t sigLength = 0;
        bool ok = qel_crypto_x25519_public(f.ctx, f.ephemeral.data(), pub) == 1 &&
                  qel_crypto_mlkem1024_encapsulate(f.ctx, f.kemPub.data(), f.kemPub.size(), f.ct.data(), shared + 32) == 1 &&
                  qel_crypto_x25519(f.ctx, f.ephemeral.data(), f.peer.data(), shared) == 1 &&
                  qel_crypto_ecdsa_p256_sign(f.ctx, f.scalar.data(), f.message.data(), f.message.size(), sig,
                                             &sigLength) == 1 &&
                  qel_crypto_mldsa87_sign(f.ctx, f.dsaSeed.data(), f.message.data(), f.message.size(), dsa.data()) == 1 &&
                  qel_crypto_aes256gcm_seal(f.ctx, f.key.data(), f.nonce.data(), f.aad.data(), f.aad.size(),
                                            f.inner.data(), f.inner.size(), out.data()) == 1;
        if (!ok) state.SkipWithError("primitive failed");
        benchmark::DoNotOptimize(out.data());
    }
}

// Opening takes the private inputs of the key agreement and the public keys of the signatures.
// Both verifications cover the 200-byte message that Floor signed. A call that does not give 1
// ends the chain and fails the run.
void letterOpenRaw(benchmark::State& state) {
    Floor& f = floorInputs();
    std::uint8_t shared[64];
    Bytes out(f.inner.size());
    for (auto _ : state) {
        bool ok = qel_crypto_x25519(f.ctx, f.ephemeral.data(), f.peer.data(), shared) == 1 &&
                  qel_crypto_mlkem1024_decapsulate(f.ctx, f.kemSeed.data(), f.ct.data(), f.ct.size(), shared + 32) == 1 &&
                  qel_crypto_aes256gcm_open(f.ctx, f.key.data(), f.nonce.data(), f.aad.data(), f.aad.size(),
                                            f.sealed.data(), f.sealed.size(), out.data()) == 1 &&
                  qel_crypto_verify_ecdsa(f.ctx, f.spki.data(), f.spki.size(), f.message.data(), f.message.size(),
                                          f.ecdsaSig.data(), f.ecdsaLength) == 1 &&
                  qel_crypto_verify_mldsa(f.ctx, f.dsaPub.data(), f.dsaPub.size(), f.message.data(), f.message.size(),
                                          f.dsaSig.data(), f.dsaSig.size()) == 1;
        if (!ok) state.SkipWithError("primitive failed");
        benchmark::DoNotOptimize(out.data());
    }
}

}  // namespace

BENCHMARK(letterSealQel)->Name("letter_seal/qel");
BENCHMARK(letterSealRaw)->Name("letter_seal/raw");
BENCHMARK(letterOpenQel)->Name("letter_open/qel");
BENCHMARK(letterOpenRaw)->Name("letter_open/raw");
