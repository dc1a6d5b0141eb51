// Posting a group letter: sealing a padded 1,024-byte text payload through
// the mailbox's seal ledger and opening it again as the self-check, against
// the floor of both directions' primitives in the same run (SHA-256 of the
// payload and HKDF twice, one ECDSA and one ML-DSA-87 signature and their
// verifications, one AES-GCM seal and open of the inner record), all through
// the C crypto interface.
#include "GroupFloor.h"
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
        const qel::PlainBytes padded = qel::GroupPosting::payload("hello", "alice");
        payload.assign(padded.begin(), padded.end());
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

qel::bench::GroupFloor& postFloor() {
    static qel::bench::GroupFloor f(groupPost().letter.size() - qel::GroupLetter::minimumLength);
    return f;
}

void groupPostRaw(benchmark::State& state) {
    qel::bench::GroupFloor& f = postFloor();
    const Bytes& payload = groupPost().payload;
    std::size_t sigLength = 0;
    Bytes sig(72), dsa(4627), sealed(f.inner.size() + 16), opened(f.inner.size());
    for (auto _ : state) {
        // The seal: digest, key, both signatures, the record; then the
        // check: digest, key, the record opened, both signatures verified.
        const bool ok = f.digestAndKey(payload) && f.sign(sig, sigLength, dsa, sealed) && f.digestAndKey(payload) &&
                        f.check(sealed, sig, sigLength, dsa, opened);
        if (!ok) state.SkipWithError("primitive failed");
        benchmark::DoNotOptimize(opened.data());
    }
}

}  // namespace

BENCHMARK(groupPostQel)->Name("group_post/qel");
BENCHMARK(groupPostRaw)->Name("group_post/raw");
