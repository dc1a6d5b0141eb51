// Outside bytes through the letter opener, two ways: as a whole blob, and
// as the inner plaintext of a letter whose header and key are genuine, so
// that the inner reader and the signature check are reached. Properties:
// only WireError escapes; an opened letter's fields are exactly where the
// inner layout puts them.
#include "QELLetters/Persona.h"
#include "QELLetters/SealedLetter.h"
#include "QELWire/WireError.h"
#include "QELWire/WireHash.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Aborts instead of throwing, so the handlers for WireError below cannot swallow a failed
// property.
void check(bool ok) {
    if (!ok) std::abort();
}

// Deterministic byte source: the same seed yields the same personas, so a failing input fails
// again on replay. Seed 1 gives 1 * 29 + 7 = 36 first, then 36 * 29 + 7 = 1051, cut to the byte
// 27.
class Counter final : public qel::LetterRandom {
public:
    explicit Counter(std::uint8_t seed) : next_(seed) {}
    void fill(std::span<std::uint8_t> out) override {
        for (auto& b : out) b = static_cast<std::uint8_t>(next_ = next_ * 29 + 7);
    }

private:
    std::uint32_t next_;
};

struct World {
    std::unique_ptr<qel::Persona> alice, bob;
    qel::VerifiedBundle aliceBundle;
    qel::Bytes header;
    std::unique_ptr<qel::LetterSecret> key;

    World() {
        Counter a(1), b(2);
        alice = std::make_unique<qel::Persona>(qel::Persona::newClassicVault("alice", 1700000000, a));
        bob = std::make_unique<qel::Persona>(qel::Persona::newClassicVault("bob", 1700000000, b));
        aliceBundle = alice->bundle(1700000000);
        const qel::VerifiedBundle bobBundle = bob->bundle(1700000000);
        // Only the header of this letter is kept; its body is dropped, since each input is sealed
        // in its place.
        const auto [id, blob] = qel::SealedLetter::seal(*alice, bobBundle, qel::bytesOf("{}"), 1, std::nullopt);
        header.assign(blob.begin(), blob.begin() + qel::SealedLetter::headerLength);
        const qel::Persona::Epoch& keys = bob->encryptionKeys(bob->epoch());
        qel::LetterCrypto crypto;
        // Holds both shared secrets in order: X25519 in the first 32 bytes, ML-KEM in the last 32.
        // The header carries their public inputs at offsets 7 and 39 (7 + 32).
        qel::LetterSecret shared(64);
        check(qel_crypto_x25519(crypto.context(), keys.x25519.pointer(), header.data() + 7, shared.pointer()) == 1);
        check(qel_crypto_mlkem1024_decapsulate(crypto.context(), keys.mlkem.pointer(), header.data() + 39, 1568,
                                               shared.pointer() + 32) == 1);
        // The key depends on the header's hash and both fingerprints, so it fits this exact header
        // only.
        key = std::make_unique<qel::LetterSecret>(
            crypto.letterKey(shared, crypto.sha256(header), alice->fingerprint(), bob->fingerprint()));
    }
};

// Built on first use and shared by later runs. The constructor must not reach resolve(), which
// would re-enter this initialisation.
World& world() {
    static World w;
    return w;
}

std::optional<qel::VerifiedBundle> resolve(const std::string& login) {
    if (login == "alice") return world().aliceBundle;
    return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    World& w = world();
    const qel::ByteView input(data, size);
    try {
        const qel::OpenedLetter opened = qel::SealedLetter::open(*w.bob, input, "alice", resolve);
        check(opened.sender == "alice" && opened.messageID.size() == 16);
    } catch (const qel::WireError&) {
    }
    qel::LetterCrypto crypto;
    const qel::Bytes sealed = crypto.aead(input, w.header, *w.key, true);
    qel::Bytes blob = w.header;
    // Bob derives the same key because the header goes in front unchanged.
    blob.insert(blob.end(), sealed.begin(), sealed.end());
    try {
        const qel::OpenedLetter opened = qel::SealedLetter::open(*w.bob, blob, "alice", resolve);
        // login field, identifier, timestamp, payload length and payload.
        check(size >= 2 + 5 + 16 + 8 + 4 + opened.payload.size());
        // The size check comes first to keep these reads in bounds: a 3-byte payload needs at
        // least 38 bytes. Offsets are 2 for the login, 7 for the identifier and 35 for the
        // payload.
        check(std::memcmp(data + 2, "alice", 5) == 0);
        check(std::memcmp(data + 7, opened.messageID.data(), 16) == 0);
        check(opened.payload.empty() || std::memcmp(data + 35, opened.payload.data(), opened.payload.size()) == 0);
    } catch (const qel::WireError&) {
    }
    return 0;
}
