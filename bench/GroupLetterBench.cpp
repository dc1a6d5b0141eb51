// Sealing and opening a group letter of a padded 1,024-byte payload against
// the floor of its primitives in the same run: one ML-DSA-87 and one ECDSA
// signature (or verification) over the signed message, the SHA-256 of the
// payload, the HKDF and the AES-GCM pass over the inner record, all through
// the C crypto interface.
#include "CQELCrypto/qel_crypto.h"
#include "QELClassicMessaging/Groups/Documents/GroupJSON.h"
#include "QELClassicMessaging/Groups/Documents/GroupLetter.h"
#include "QELClassicMessaging/Groups/Documents/GroupPayload.h"
#include "QELLetters/Persona.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace {

using qel::Bytes;

constexpr std::uint64_t kCreated = 1'700'000'000;
constexpr std::uint64_t kNowMS = kCreated * 1000;
constexpr std::uint32_t kEpoch = 3;

struct GroupLetters {
    std::unique_ptr<qel::Persona> alice;
    qel::GroupLetterKeys keys;
    Bytes group = Bytes(16, 0xAB), messageID = Bytes(16, 0x5C), secret = Bytes(32, 0x11);
    qel::GroupEpochSecrets secrets;
    Bytes payload, letter;
    qel::GroupLetterSign sign;
    qel::GroupLetterResolve resolve;

    GroupLetters() {
        alice = std::make_unique<qel::Persona>(qel::Persona::newClassicVault("alice", kCreated));
        auto [spki, mldsa] = alice->signingKeys();
        keys = qel::GroupLetterKeys{"alice", std::move(spki), std::move(mldsa)};
        secrets.emplace(kEpoch, qel::Secret(secret));
        const qel::GroupJSON value = qel::GroupJSON::parse(std::string_view(R"({"k": "text", "text": "hello"})"));
        payload = qel::GroupPayload::padded(value, "alice", [](std::int64_t n) { return qel::GroupPayload::randomPad(n); });
        if (payload.size() + 5 != 1024) std::abort();
        sign = [this](qel::ByteView m) { return alice->signatureHalves(m); };
        resolve = [this](const std::string&) { return std::optional<qel::GroupLetterKeys>(keys); };
        letter = qel::GroupLetter::seal("alice", group, kEpoch, secret, payload, kNowMS, messageID, sign);
    }
    std::size_t innerSize() const { return letter.size() - qel::GroupLetter::minimumLength; }
};

GroupLetters& groupLetters() {
    static GroupLetters l;
    return l;
}

void groupSealQel(benchmark::State& state) {
    GroupLetters& l = groupLetters();
    for (auto _ : state) {
        Bytes sealed = qel::GroupLetter::seal("alice", l.group, kEpoch, l.secret, l.payload, kNowMS, l.messageID, l.sign);
        benchmark::DoNotOptimize(sealed.data());
    }
}

void groupOpenQel(benchmark::State& state) {
    GroupLetters& l = groupLetters();
    for (auto _ : state) {
        qel::GroupLetterOpened opened = qel::GroupLetter::open(l.letter, l.secrets, l.resolve);
        benchmark::DoNotOptimize(opened.payload.data());
    }
}

// The primitives' own inputs, prepared once.
struct GroupFloor {
    qel_crypto_ctx* ctx = qel_crypto_create();
    qel_crypto_key* dsaKey = nullptr;
    Bytes scalar = Bytes(32, 3), dsaSeed = Bytes(32, 4), spki = Bytes(91), dsaPub = Bytes(2592);
    Bytes secret = Bytes(32, 0x11), salt = Bytes(16, 0x5C), info = Bytes(57, 'i'), key = Bytes(32, 8), derived = Bytes(32);
    Bytes nonce = Bytes(12, 0), aad = Bytes(39, 9), message = Bytes(95, 1), inner, sealed;
    Bytes ecdsaSig = Bytes(72), dsaSig = Bytes(4627);
    std::size_t ecdsaLength = 0;

    GroupFloor() {
        inner.assign(groupLetters().innerSize(), 2);
        sealed.resize(inner.size() + 16);
        bool ok = ctx != nullptr && qel_crypto_p256_from_scalar(ctx, scalar.data(), spki.data()) == 1 &&
                  qel_crypto_mldsa87_key_from_seed(ctx, dsaSeed.data(), dsaPub.data(), &dsaKey) == 1 &&
                  qel_crypto_ecdsa_p256_sign(ctx, scalar.data(), message.data(), message.size(), ecdsaSig.data(),
                                             &ecdsaLength) == 1 &&
                  qel_crypto_mldsa87_sign_key(ctx, dsaKey, message.data(), message.size(), dsaSig.data()) == 1 &&
                  qel_crypto_aes256gcm_seal(ctx, key.data(), nonce.data(), aad.data(), aad.size(), inner.data(),
                                            inner.size(), sealed.data()) == 1;
        if (!ok) std::abort();
    }
    ~GroupFloor() {
        qel_crypto_key_free(dsaKey);
        qel_crypto_destroy(ctx);
    }
    bool digestAndKey() {
        std::uint8_t digest[32];
        const Bytes& payload = groupLetters().payload;
        return qel_crypto_sha256(ctx, payload.data(), payload.size(), digest) == 1 &&
               qel_crypto_hkdf_sha256(ctx, secret.data(), secret.size(), salt.data(), salt.size(), info.data(),
                                      info.size(), derived.data(), derived.size()) == 1;
    }
};

GroupFloor& groupFloor() {
    static GroupFloor f;
    return f;
}

void groupSealRaw(benchmark::State& state) {
    GroupFloor& f = groupFloor();
    std::uint8_t sig[72];
    Bytes out(f.inner.size() + 16), dsa(4627);
    for (auto _ : state) {
        std::size_t sigLength = 0;
        bool ok = f.digestAndKey() &&
                  qel_crypto_ecdsa_p256_sign(f.ctx, f.scalar.data(), f.message.data(), f.message.size(), sig,
                                             &sigLength) == 1 &&
                  qel_crypto_mldsa87_sign_key(f.ctx, f.dsaKey, f.message.data(), f.message.size(), dsa.data()) == 1 &&
                  qel_crypto_aes256gcm_seal(f.ctx, f.key.data(), f.nonce.data(), f.aad.data(), f.aad.size(),
                                            f.inner.data(), f.inner.size(), out.data()) == 1;
        if (!ok) state.SkipWithError("primitive failed");
        benchmark::DoNotOptimize(out.data());
    }
}

void groupOpenRaw(benchmark::State& state) {
    GroupFloor& f = groupFloor();
    Bytes out(f.inner.size());
    for (auto _ : state) {
        bool ok = f.digestAndKey() &&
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

BENCHMARK(groupSealQel)->Name("group_seal/qel");
BENCHMARK(groupSealRaw)->Name("group_seal/raw");
BENCHMARK(groupOpenQel)->Name("group_open/qel");
BENCHMARK(groupOpenRaw)->Name("group_open/raw");
