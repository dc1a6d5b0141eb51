// Posting a group letter: sealing a padded 1,024-byte text payload through
// the mailbox's seal ledger and opening it again as the self-check, against
// the floor of both directions' primitives in the same run (SHA-256 of the
// payload and HKDF twice, one ECDSA and one ML-DSA-87 signature and their
// verifications, one AES-GCM seal and open of the inner record), all through
// the C crypto interface.
#include "CQELCrypto/qel_crypto.h"
#include "QELClassicMessaging/Groups/Documents/GroupLetter.h"
#include "QELClassicMessaging/Groups/Documents/GroupSealLedger.h"
#include "QELClassicMessaging/Groups/Membership/GroupPosting.h"
#include "QELLetters/Persona.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using qel::Bytes;

constexpr std::uint64_t kCreated = 1'700'000'000;
constexpr std::uint64_t kNowMS = kCreated * 1000;
constexpr std::uint32_t kEpoch = 3;

struct GroupPost {
    std::unique_ptr<qel::Persona> alice;
    Bytes group = Bytes(16, 0xAB), secret = Bytes(32, 0x11), payload, letter;

    GroupPost() {
        alice = std::make_unique<qel::Persona>(qel::Persona::newClassicVault("alice", kCreated));
        payload = qel::GroupPosting::payload("hello", "alice");
        if (payload.size() + 5 != 1024) std::abort();
        qel::GroupSealLedger ledger;
        letter = qel::GroupPosting::seal(group, kEpoch, secret, payload, kNowMS, Bytes(16, 0x5C), *alice, ledger);
    }
};

GroupPost& groupPost() {
    static GroupPost p;
    return p;
}

void groupPostQel(benchmark::State& state) {
    GroupPost& p = groupPost();
    Bytes messageID(16, 0);
    std::uint64_t counter = 0;
    for (auto _ : state) {
        // A fresh message id and ledger: every iteration really seals.
        ++counter;
        for (int i = 0; i < 8; ++i) messageID[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(counter >> (8 * i));
        qel::GroupSealLedger ledger;
        Bytes sealed = qel::GroupPosting::seal(p.group, kEpoch, p.secret, p.payload, kNowMS, messageID, *p.alice, ledger);
        benchmark::DoNotOptimize(sealed.data());
    }
}

// The primitives' own inputs, prepared once.
struct PostFloor {
    qel_crypto_ctx* ctx = qel_crypto_create();
    qel_crypto_key* dsaKey = nullptr;
    Bytes scalar = Bytes(32, 3), dsaSeed = Bytes(32, 4), spki = Bytes(91), dsaPub = Bytes(2592);
    Bytes secret = Bytes(32, 0x11), salt = Bytes(16, 0x5C), info = Bytes(57, 'i'), key = Bytes(32, 8), derived = Bytes(32);
    Bytes nonce = Bytes(12, 0), aad = Bytes(39, 9), message = Bytes(95, 1), inner;

    PostFloor() {
        inner.assign(groupPost().letter.size() - qel::GroupLetter::minimumLength, 2);
        bool ok = ctx != nullptr && qel_crypto_p256_from_scalar(ctx, scalar.data(), spki.data()) == 1 &&
                  qel_crypto_mldsa87_key_from_seed(ctx, dsaSeed.data(), dsaPub.data(), &dsaKey) == 1;
        if (!ok) std::abort();
    }
    ~PostFloor() {
        qel_crypto_key_free(dsaKey);
        qel_crypto_destroy(ctx);
    }
    bool digestAndKey() {
        std::uint8_t digest[32];
        const Bytes& payload = groupPost().payload;
        return qel_crypto_sha256(ctx, payload.data(), payload.size(), digest) == 1 &&
               qel_crypto_hkdf_sha256(ctx, secret.data(), secret.size(), salt.data(), salt.size(), info.data(),
                                      info.size(), derived.data(), derived.size()) == 1;
    }
};

PostFloor& postFloor() {
    static PostFloor f;
    return f;
}

void groupPostRaw(benchmark::State& state) {
    PostFloor& f = postFloor();
    std::uint8_t sig[72];
    Bytes sealed(f.inner.size() + 16), opened(f.inner.size()), dsa(4627);
    for (auto _ : state) {
        std::size_t sigLength = 0;
        // The seal: digest, key, both signatures, the record.
        bool ok = f.digestAndKey() &&
                  qel_crypto_ecdsa_p256_sign(f.ctx, f.scalar.data(), f.message.data(), f.message.size(), sig,
                                             &sigLength) == 1 &&
                  qel_crypto_mldsa87_sign_key(f.ctx, f.dsaKey, f.message.data(), f.message.size(), dsa.data()) == 1 &&
                  qel_crypto_aes256gcm_seal(f.ctx, f.key.data(), f.nonce.data(), f.aad.data(), f.aad.size(),
                                            f.inner.data(), f.inner.size(), sealed.data()) == 1;
        // The check: digest, key, the record opened, both signatures verified.
        ok = ok && f.digestAndKey() &&
             qel_crypto_aes256gcm_open(f.ctx, f.key.data(), f.nonce.data(), f.aad.data(), f.aad.size(), sealed.data(),
                                       sealed.size(), opened.data()) == 1 &&
             qel_crypto_verify_ecdsa(f.ctx, f.spki.data(), f.spki.size(), f.message.data(), f.message.size(), sig,
                                     sigLength) == 1 &&
             qel_crypto_verify_mldsa(f.ctx, f.dsaPub.data(), f.dsaPub.size(), f.message.data(), f.message.size(),
                                     dsa.data(), dsa.size()) == 1;
        if (!ok) state.SkipWithError("primitive failed");
        benchmark::DoNotOptimize(opened.data());
    }
}

}  // namespace

BENCHMARK(groupPostQel)->Name("group_post/qel");
BENCHMARK(groupPostRaw)->Name("group_post/raw");
