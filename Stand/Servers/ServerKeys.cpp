/*
 * Gives a signer whose key halves persist in a small text file, so the same path yields the same
 * key on later runs. When the file does not exist, random halves are made and saved first; in both
 * cases the signer is built from what is read back.
 */
#include "Servers/ServerKeys.h"

#include "CQELCrypto/qel_crypto.h"
#include "QELWire/Binary.h"
#include "QELWire/Secret.h"

#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

namespace qel::stand {

namespace {

// With its own destructor the type has no implicit move, only copies, and each copy wipes its own
// buffers when it goes.
struct Halves {
    Bytes scalar;
    Bytes seed;
    ~Halves() {
        qel_crypto_cleanse(scalar.data(), scalar.size());
        qel_crypto_cleanse(seed.data(), seed.size());
    }
};

Halves fresh() {
    std::unique_ptr<qel_crypto_ctx, decltype(&qel_crypto_destroy)> ctx(qel_crypto_create(), &qel_crypto_destroy);
    if (!ctx) throw std::runtime_error("no crypto context");
    Halves halves{Bytes(32), Bytes(32)};
    std::uint8_t wide[40];
    // The chain stops at the first call that fails. The random input is wiped before the result is
    // looked at, so a failure leaves none of it on the stack either.
    const bool made = qel_crypto_random(ctx.get(), wide, sizeof wide) == 1 &&
                      qel_crypto_p256_scalar(ctx.get(), wide, halves.scalar.data()) == 1 &&
                      qel_crypto_random(ctx.get(), halves.seed.data(), halves.seed.size()) == 1;
    qel_crypto_cleanse(wide, sizeof wide);
    if (!made) throw std::runtime_error("cannot make a key");
    return halves;
}

void writeSecret(const std::filesystem::path& path, const Halves& halves) {
    const auto temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        // Readable by its owner only before any byte is written.
        std::filesystem::permissions(temporary, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        std::string text = Hex::encode(halves.scalar) + "\n" + Hex::encode(halves.seed) + "\n";
        out << text;
        qel_crypto_cleanse(text.data(), text.size());
        if (!out) throw std::runtime_error("cannot write " + temporary);
    }
    // The block above has closed the stream by now. Renaming last means the final name does not
    // appear while the text is still being written, which matters because keyFile takes an
    // existing file as finished.
    std::filesystem::rename(temporary, path);
}

Halves readSecret(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string scalar;
    std::string seed;
    // Scalar first, seed second, as writeSecret puts them; both are hex of 32 bytes, so a swap
    // would not show in their length.
    std::getline(in, scalar);
    std::getline(in, seed);
    Halves halves{Hex::decode(scalar, 32), Hex::decode(seed, 32)};
    qel_crypto_cleanse(scalar.data(), scalar.size());
    qel_crypto_cleanse(seed.data(), seed.size());
    return halves;
}

}  // namespace

// An existing file is never replaced. The role is not stored in it, so the caller has to pass the
// same one for a path each time.
HybridSigner keyFile(const std::filesystem::path& path, KeyRole role) {
    if (!std::filesystem::exists(path)) writeSecret(path, fresh());
    const Halves halves = readSecret(path);
    return HybridSigner(role, halves.scalar, halves.seed);
}

}  // namespace qel::stand
