// The crypto interface against straightforward OpenSSL calls on the same
// inputs. The interface rebuilds ML-DSA and ML-KEM keys from their seeds in
// every call; the raw side keeps one key object, as a direct caller would.
#include "CQELCrypto/qel_crypto.h"

#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Times paired AES-256-GCM, ML-DSA-87 and ML-KEM-1024 operations, one function of a pair going
// through a qel_crypto_ctx and the other calling EVP functions itself. Keys, sealed text and
// ciphertexts are prepared before the timed loop, which leaves the operation and the contexts the
// raw side allocates for it. What the opening, verifying and KEM pairs consume is made through the
// interface for both sides, so the raw functions also rely on the two agreeing on encodings. A
// failed step marks the benchmark::State or aborts the process.
constexpr std::size_t kText = 64 * 1024;

// Steps by 31 modulo 256, so the bytes are the same in every run: filled(32, 1) begins 1, 32, 63,
// and its tenth byte is 1 + 279 = 280, stored as 24.
Bytes filled(std::size_t n, std::uint8_t start) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(start + i * 31);
    return b;
}

// Owns one context for the length of a benchmark function. A null context ends the process, so ctx
// can be used without a check; copying is deleted because two destructors would destroy the same
// context.
struct Handle {
    Handle() : ctx(qel_crypto_create()) {
        if (ctx == nullptr) std::abort();
    }
    ~Handle() { qel_crypto_destroy(ctx); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    qel_crypto_ctx* ctx;
};

// Marks the run as failed but does not leave the calling function. When called ahead of the loop,
// the loop then makes no passes and the code below it still runs, so cleanup there has to accept
// null.
void require(bool ok, benchmark::State& state, const char* what) {
    if (!ok) state.SkipWithError(what);
}

// Shared inputs for the sealing figures.
struct GcmInputs {
    Bytes key = filled(32, 1), nonce = filled(12, 2), aad = filled(32, 3), plain = filled(kText, 4);
};

// One straightforward GCM operation with a cipher fetched once by the caller.
bool rawGcm(const EVP_CIPHER* cipher, bool seal, const GcmInputs& in, const std::uint8_t* text, std::size_t len,
            std::uint8_t* out, std::uint8_t* tag) {
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    int outl = 0;
    // Order matters to GCM: key and nonce first, then the associated data, fed with a null output
    // so it is authenticated and not written, then the text. The nonce length is left at the GCM
    // default of 12 bytes, which is what GcmInputs holds.
    bool ok = c != nullptr && EVP_CipherInit_ex2(c, cipher, in.key.data(), in.nonce.data(), seal ? 1 : 0, nullptr) == 1
              && EVP_CipherUpdate(c, nullptr, &outl, in.aad.data(), static_cast<int>(in.aad.size())) == 1
              && EVP_CipherUpdate(c, out, &outl, text, static_cast<int>(len)) == 1;
    // The expected tag must be in place before the final call, since that call does the
    // comparison. Text has already been written to out by then, so only the returned bool tells
    // whether it is genuine.
    if (ok && !seal) ok = EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, 16, tag) == 1;
    ok = ok && EVP_CipherFinal_ex(c, out + outl, &outl) == 1;
    // The tag exists only after the final call, so sealing reads it here. The final call adds no
    // bytes in GCM, and out receives exactly len.
    if (ok && seal) ok = EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, 16, tag) == 1;
    EVP_CIPHER_CTX_free(c);
    return ok;
}

void aes256gcmSealQel(benchmark::State& state) {
    Handle h;
    GcmInputs in;
    Bytes out(kText + 16);
    for (auto _ : state) {
        int r = qel_crypto_aes256gcm_seal(h.ctx, in.key.data(), in.nonce.data(), in.aad.data(), in.aad.size(),
                                          in.plain.data(), in.plain.size(), out.data());
        if (r != 1) state.SkipWithError("seal failed");
        benchmark::DoNotOptimize(out.data());
    }
    // Throughput counts plaintext only; the 32 bytes of associated data and the 16-byte tag are
    // left out, in all four GCM functions alike.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kText));
}

// The cipher is fetched ahead of the loop, so the algorithm lookup is not timed. The tag goes to
// out + kText, the same ciphertext-then-tag layout that the interface writes.
void aes256gcmSealRaw(benchmark::State& state) {
    GcmInputs in;
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    Bytes out(kText + 16);
    for (auto _ : state) {
        if (!rawGcm(cipher, true, in, in.plain.data(), kText, out.data(), out.data() + kText))
            state.SkipWithError("seal failed");
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_free(cipher);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kText));
}

// The text sealed once through the interface, for the opening figures.
Bytes sealedText(qel_crypto_ctx* ctx, const GcmInputs& in, benchmark::State& state) {
    Bytes sealed(kText + 16);
    require(qel_crypto_aes256gcm_seal(ctx, in.key.data(), in.nonce.data(), in.aad.data(), in.aad.size(),
                                      in.plain.data(), kText, sealed.data()) == 1,
            state, "seal failed");
    return sealed;
}

void aes256gcmOpenQel(benchmark::State& state) {
    Handle h;
    GcmInputs in;
    Bytes sealed = sealedText(h.ctx, in, state), out(kText);
    for (auto _ : state) {
        int r = qel_crypto_aes256gcm_open(h.ctx, in.key.data(), in.nonce.data(), in.aad.data(), in.aad.size(),
                                          sealed.data(), sealed.size(), out.data());
        if (r != 1) state.SkipWithError("open failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kText));
}

// The handle is needed only to make the sealed text. Each pass authenticates bytes the interface
// sealed, so this function fails if the two sides ever differ in layout.
void aes256gcmOpenRaw(benchmark::State& state) {
    Handle h;
    GcmInputs in;
    Bytes sealed = sealedText(h.ctx, in, state), out(kText);
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    for (auto _ : state) {
        if (!rawGcm(cipher, false, in, sealed.data(), kText, out.data(), sealed.data() + kText))
            state.SkipWithError("open failed");
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_free(cipher);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kText));
}

// A key object from one octet parameter, made once for the raw side.
EVP_PKEY* rawKey(const char* alg, const char* param, const Bytes& bytes, int selection) {
    EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_new_from_name(nullptr, alg, nullptr);
    EVP_PKEY* key = nullptr;
    // The array points into bytes without copying, so bytes has to outlive the import below. The
    // const_cast is there because the constructor takes a mutable pointer; the import only reads.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_octet_string(param, const_cast<std::uint8_t*>(bytes.data()), bytes.size()),
        OSSL_PARAM_construct_end(),
    };
    if (pctx == nullptr || EVP_PKEY_fromdata_init(pctx) != 1 || EVP_PKEY_fromdata(pctx, &key, selection, params) != 1)
        key = nullptr;
    EVP_PKEY_CTX_free(pctx);
    return key;
}

const Bytes kDsaSeed = filled(32, 7);
const Bytes kMessage = filled(1024, 9);

void mldsa87SignQel(benchmark::State& state) {
    Handle h;
    Bytes sig(4627);
    for (auto _ : state) {
        if (qel_crypto_mldsa87_sign(h.ctx, kDsaSeed.data(), kMessage.data(), kMessage.size(), sig.data()) != 1)
            state.SkipWithError("sign failed");
        benchmark::DoNotOptimize(sig.data());
    }
}

void mldsa87SignRaw(benchmark::State& state) {
    EVP_PKEY* key = rawKey("ML-DSA-87", OSSL_PKEY_PARAM_ML_DSA_SEED, kDsaSeed, EVP_PKEY_KEYPAIR);
    require(key != nullptr, state, "key failed");
    Bytes sig(4627);
    for (auto _ : state) {
        EVP_MD_CTX* m = EVP_MD_CTX_new();
        // Both input and output: capacity going in, bytes written coming out. It is therefore set
        // again for each pass.
        std::size_t len = sig.size();
        if (EVP_DigestSignInit_ex(m, nullptr, nullptr, nullptr, nullptr, key, nullptr) != 1
            || EVP_DigestSign(m, sig.data(), &len, kMessage.data(), kMessage.size()) != 1)
            state.SkipWithError("sign failed");
        EVP_MD_CTX_free(m);
        benchmark::DoNotOptimize(sig.data());
    }
    EVP_PKEY_free(key);
}

// Public key and signature for both verifying functions. The buffers get their full size from the
// member initializers before the constructor body writes into them; a failure aborts, as there is
// no state here to mark.
struct DsaSigned {
    Bytes pub = Bytes(2592), sig = Bytes(4627);
    explicit DsaSigned(qel_crypto_ctx* ctx) {
        if (qel_crypto_mldsa87_from_seed(ctx, kDsaSeed.data(), pub.data()) != 1
            || qel_crypto_mldsa87_sign(ctx, kDsaSeed.data(), kMessage.data(), kMessage.size(), sig.data()) != 1)
            std::abort();
    }
};

void mldsa87VerifyQel(benchmark::State& state) {
    Handle h;
    DsaSigned s(h.ctx);
    for (auto _ : state) {
        if (qel_crypto_verify_mldsa(h.ctx, s.pub.data(), s.pub.size(), kMessage.data(), kMessage.size(), s.sig.data(),
                                    s.sig.size()) != 1)
            state.SkipWithError("verify failed");
    }
}

void mldsa87VerifyRaw(benchmark::State& state) {
    Handle h;
    DsaSigned s(h.ctx);
    EVP_PKEY* key = rawKey("ML-DSA-87", OSSL_PKEY_PARAM_PUB_KEY, s.pub, EVP_PKEY_PUBLIC_KEY);
    require(key != nullptr, state, "key failed");
    for (auto _ : state) {
        EVP_MD_CTX* m = EVP_MD_CTX_new();
        if (EVP_DigestVerifyInit_ex(m, nullptr, nullptr, nullptr, nullptr, key, nullptr) != 1
            || EVP_DigestVerify(m, s.sig.data(), s.sig.size(), kMessage.data(), kMessage.size()) != 1)
            state.SkipWithError("verify failed");
        EVP_MD_CTX_free(m);
    }
    EVP_PKEY_free(key);
}

const Bytes kKemSeed = filled(64, 11);

Bytes kemPublic(qel_crypto_ctx* ctx) {
    Bytes pub(1568);
    if (qel_crypto_mlkem1024_from_seed(ctx, kKemSeed.data(), pub.data()) != 1) std::abort();
    return pub;
}

void mlkem1024EncapsulateQel(benchmark::State& state) {
    Handle h;
    const Bytes pub = kemPublic(h.ctx);
    Bytes ct(1568), secret(32);
    for (auto _ : state) {
        if (qel_crypto_mlkem1024_encapsulate(h.ctx, pub.data(), pub.size(), ct.data(), secret.data()) != 1)
            state.SkipWithError("encapsulate failed");
        benchmark::DoNotOptimize(secret.data());
    }
}

void mlkem1024EncapsulateRaw(benchmark::State& state) {
    Handle h;
    const Bytes pub = kemPublic(h.ctx);
    EVP_PKEY* key = rawKey("ML-KEM-1024", OSSL_PKEY_PARAM_PUB_KEY, pub, EVP_PKEY_PUBLIC_KEY);
    require(key != nullptr, state, "key failed");
    Bytes ct(1568), secret(32);
    for (auto _ : state) {
        EVP_PKEY_CTX* c = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
        std::size_t ctLen = ct.size(), secretLen = secret.size();
        if (EVP_PKEY_encapsulate_init(c, nullptr) != 1
            || EVP_PKEY_encapsulate(c, ct.data(), &ctLen, secret.data(), &secretLen) != 1)
            state.SkipWithError("encapsulate failed");
        EVP_PKEY_CTX_free(c);
        benchmark::DoNotOptimize(secret.data());
    }
    EVP_PKEY_free(key);
}

void mlkem1024DecapsulateQel(benchmark::State& state) {
    Handle h;
    const Bytes pub = kemPublic(h.ctx);
    Bytes ct(1568), secret(32), back(32);
    // One ciphertext is made before timing and decapsulated again in each pass.
    require(qel_crypto_mlkem1024_encapsulate(h.ctx, pub.data(), pub.size(), ct.data(), secret.data()) == 1, state,
            "encapsulate failed");
    for (auto _ : state) {
        if (qel_crypto_mlkem1024_decapsulate(h.ctx, kKemSeed.data(), ct.data(), ct.size(), back.data()) != 1)
            state.SkipWithError("decapsulate failed");
        benchmark::DoNotOptimize(back.data());
    }
}

void mlkem1024DecapsulateRaw(benchmark::State& state) {
    Handle h;
    const Bytes pub = kemPublic(h.ctx);
    Bytes ct(1568), secret(32), back(32);
    require(qel_crypto_mlkem1024_encapsulate(h.ctx, pub.data(), pub.size(), ct.data(), secret.data()) == 1, state,
            "encapsulate failed");
    EVP_PKEY* key = rawKey("ML-KEM-1024", OSSL_PKEY_PARAM_ML_KEM_SEED, kKemSeed, EVP_PKEY_KEYPAIR);
    require(key != nullptr, state, "key failed");
    for (auto _ : state) {
        EVP_PKEY_CTX* c = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
        std::size_t len = back.size();
        // ML-KEM rejects implicitly: an altered ciphertext of the right length still gives success
        // with a different secret, so a result of 1 says that the operation ran.
        if (EVP_PKEY_decapsulate_init(c, nullptr) != 1
            || EVP_PKEY_decapsulate(c, back.data(), &len, ct.data(), ct.size()) != 1)
            state.SkipWithError("decapsulate failed");
        EVP_PKEY_CTX_free(c);
        benchmark::DoNotOptimize(back.data());
    }
    EVP_PKEY_free(key);
}

}  // namespace

BENCHMARK(aes256gcmSealQel)->Name("aes256gcm_seal_64k/qel");
BENCHMARK(aes256gcmSealRaw)->Name("aes256gcm_seal_64k/raw");
BENCHMARK(aes256gcmOpenQel)->Name("aes256gcm_open_64k/qel");
BENCHMARK(aes256gcmOpenRaw)->Name("aes256gcm_open_64k/raw");
BENCHMARK(mldsa87SignQel)->Name("mldsa87_sign/qel");
BENCHMARK(mldsa87SignRaw)->Name("mldsa87_sign/raw");
BENCHMARK(mldsa87VerifyQel)->Name("mldsa87_verify/qel");
BENCHMARK(mldsa87VerifyRaw)->Name("mldsa87_verify/raw");
BENCHMARK(mlkem1024EncapsulateQel)->Name("mlkem1024_encapsulate/qel");
BENCHMARK(mlkem1024EncapsulateRaw)->Name("mlkem1024_encapsulate/raw");
BENCHMARK(mlkem1024DecapsulateQel)->Name("mlkem1024_decapsulate/qel");
BENCHMARK(mlkem1024DecapsulateRaw)->Name("mlkem1024_decapsulate/raw");
