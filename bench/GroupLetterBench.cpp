// Sealing and opening a group letter of a padded 1,024-byte payload against
// the floor of its primitives in the same run: one ML-DSA-87 and one ECDSA
// signature (or verification) over the signed message, the SHA-256 of the
// payload, the HKDF and the AES-GCM pass over the inner record, all through
// the C crypto interface.
#include "GroupFloor.h"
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

// Times sealing and opening of one fixed letter next to the bare primitives for the same sizes.
// GroupLetters makes the persona, keys, payload and a sealed letter once; groupFloor then takes
// its inner record size from that letter, so the letter has to exist first. All four functions
// reach this shared state through function-local statics ahead of their loops, which keeps the
// setup out of the timings.
constexpr std::uint64_t kCreated = 1'700'000'000;
constexpr std::uint64_t kNowMS = kCreated * 1000;
constexpr std::uint32_t kEpoch = 3;

// The two callbacks capture this, so an instance must stay at one address; groupLetters keeps it
// in a static and hands out references.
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
        const qel::PlainBytes padded =
            qel::GroupPayload::padded(value, "alice", [](std::int64_t n) { return qel::GroupPayload::randomPad(n); });
        payload.assign(padded.begin(), padded.end());
        // Guards the size the comparison is stated for: 1,019 bytes of payload plus 5 make 1,024,
        // and any other length ends the process.
        if (payload.size() + 5 != 1024) std::abort();
        sign = [this](qel::ByteView m) { return alice->signatureHalves(m); };
        // Ignores the login it is asked for and answers with a copy of alice's keys.
        resolve = [this](const std::string&) { return std::optional<qel::GroupLetterKeys>(keys); };
        letter = qel::GroupLetter::seal("alice", group, kEpoch, secret, payload, kNowMS, messageID, sign);
    }
    // What the letter holds beyond minimumLength; GroupFloor sizes its inner record by this and
    // adds 16 bytes for the sealed form.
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

qel::bench::GroupFloor& groupFloor() {
    static qel::bench::GroupFloor f(groupLetters().innerSize());
    return f;
}

void groupSealRaw(benchmark::State& state) {
    qel::bench::GroupFloor& f = groupFloor();
    std::size_t sigLength = 0;
    Bytes sig(72), dsa(4627), out(f.inner.size() + 16);
    for (auto _ : state) {
        // The chain stops at the first primitive that fails. The 72 bytes of sig are the longest
        // DER form of a P-256 signature, and sigLength receives the real length.
        const bool ok = f.digestAndKey(groupLetters().payload) && f.sign(sig, sigLength, dsa, out);
        if (!ok) state.SkipWithError("primitive failed");
        benchmark::DoNotOptimize(out.data());
    }
}

void groupOpenRaw(benchmark::State& state) {
    qel::bench::GroupFloor& f = groupFloor();
    Bytes out(f.inner.size());
    for (auto _ : state) {
        // Opens the record and verifies the signatures the floor made in its constructor, after
        // the same digest and key derivation as on the sealing side.
        const bool ok = f.digestAndKey(groupLetters().payload) && f.check(f.sealed, f.ecdsaSig, f.ecdsaLength, f.dsaSig, out);
        if (!ok) state.SkipWithError("primitive failed");
        benchmark::DoNotOptimize(out.data());
    }
}

}  // namespace

BENCHMARK(groupSealQel)->Name("group_seal/qel");
BENCHMARK(groupSealRaw)->Name("group_seal/raw");
BENCHMARK(groupOpenQel)->Name("group_open/qel");
BENCHMARK(groupOpenRaw)->Name("group_open/raw");
