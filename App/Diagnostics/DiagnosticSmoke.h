#pragma once

// The smoke checks of the foreground run. The crypto check runs the key
// agreements of the C crypto interface on four threads at once and proves
// they give matching secrets under concurrent use.

#include "CQELCrypto/qel_crypto.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qel {

// The calls of the C crypto interface the check makes.
class DiagCrypto {
public:
    virtual ~DiagCrypto() = default;
    virtual qel_crypto_ctx* create() = 0;
    virtual void destroy(qel_crypto_ctx* ctx) = 0;
    virtual int random(qel_crypto_ctx* ctx, std::uint8_t* out, std::size_t length) = 0;
    virtual int mlkemFromSeed(qel_crypto_ctx* ctx, const std::uint8_t* seed, std::uint8_t* pub) = 0;
    virtual int mlkemEncapsulate(qel_crypto_ctx* ctx, const std::uint8_t* pub, std::uint8_t* ct,
                                 std::uint8_t* secret) = 0;
    virtual int mlkemDecapsulate(qel_crypto_ctx* ctx, const std::uint8_t* seed, const std::uint8_t* ct,
                                 std::uint8_t* secret) = 0;
    virtual int x25519Public(qel_crypto_ctx* ctx, const std::uint8_t* priv, std::uint8_t* pub) = 0;
    virtual int x25519(qel_crypto_ctx* ctx, const std::uint8_t* priv, const std::uint8_t* peer,
                       std::uint8_t* shared) = 0;
};

class LibraryDiagCrypto final : public DiagCrypto {
public:
    qel_crypto_ctx* create() override;
    void destroy(qel_crypto_ctx* ctx) override;
    int random(qel_crypto_ctx* ctx, std::uint8_t* out, std::size_t length) override;
    int mlkemFromSeed(qel_crypto_ctx* ctx, const std::uint8_t* seed, std::uint8_t* pub) override;
    int mlkemEncapsulate(qel_crypto_ctx* ctx, const std::uint8_t* pub, std::uint8_t* ct, std::uint8_t* secret) override;
    int mlkemDecapsulate(qel_crypto_ctx* ctx, const std::uint8_t* seed, const std::uint8_t* ct,
                         std::uint8_t* secret) override;
    int x25519Public(qel_crypto_ctx* ctx, const std::uint8_t* priv, std::uint8_t* pub) override;
    int x25519(qel_crypto_ctx* ctx, const std::uint8_t* priv, const std::uint8_t* peer, std::uint8_t* shared) override;
};

// What one crypto thread did.
struct DiagCryptoWorker {
    int passed = 0;
    std::vector<std::string> failures;
    double seconds = 0;
};

struct DiagSmokeResult {
    std::vector<std::string> lines;
    bool passed = false;
};

struct DiagSmoke {
    static constexpr int threads = 4;
    static constexpr int iterations = 16;

    // Blocks until the four threads have finished.
    static DiagSmokeResult crypto(DiagCrypto& library);
    static DiagCryptoWorker worker(DiagCrypto& library, int iterations);
};

}  // namespace qel
