/* The shared library context, failure classification, random bytes,
 * SHA-256, HKDF, scrypt and AES-256-GCM. */
#include "CQELCrypto/Detail/crypto_internal.h"

#include <openssl/core.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

/* The default provider's entry point inside the static libcrypto. */
extern OSSL_provider_init_fn ossl_default_provider_init;

static CRYPTO_ONCE shared_once = CRYPTO_ONCE_STATIC_INIT;
static OSSL_LIB_CTX *shared_lib = NULL;

static void shared_init(void) {
    OSSL_LIB_CTX *lib = OSSL_LIB_CTX_new();
    if (lib == NULL) return;
    if (!OSSL_PROVIDER_add_builtin(lib, "default", ossl_default_provider_init)
        || OSSL_PROVIDER_load(lib, "default") == NULL) {
        OSSL_LIB_CTX_free(lib);
        ERR_clear_error();
        return;
    }
    shared_lib = lib;
}

int qel_crypto_failure(void) {
    int result = 0;
    unsigned long e;
    while ((e = ERR_get_error()) != 0) {
        int reason = ERR_GET_REASON(e);
        if (reason == ERR_R_INTERNAL_ERROR || reason == ERR_R_MALLOC_FAILURE) result = -1;
    }
    return result;
}

qel_crypto_ctx *qel_crypto_create(void) {
    if (!CRYPTO_THREAD_run_once(&shared_once, shared_init) || shared_lib == NULL) return NULL;
    qel_crypto_ctx *ctx = calloc(1, sizeof *ctx);
    if (ctx != NULL) ctx->lib = shared_lib;
    return ctx;
}

void qel_crypto_destroy(qel_crypto_ctx *ctx) { free(ctx); }

const char *qel_crypto_version(void) { return OpenSSL_version(OPENSSL_VERSION); }

int qel_crypto_internal(void) {
    ERR_clear_error();
    return -1;
}

/* bytes */

int qel_crypto_random(qel_crypto_ctx *ctx, uint8_t *out, size_t len) {
    if (out == NULL) return -1;
    if (ctx == NULL) {
        if (len > 0) OPENSSL_cleanse(out, len);
        return -1;
    }
    if (len == 0 || len > 1024) {
        if (len > 0) OPENSSL_cleanse(out, len);
        return 0;
    }
    ERR_clear_error();
    if (RAND_bytes_ex(ctx->lib, out, len, 0) != 1) {
        OPENSSL_cleanse(out, len);
        return qel_crypto_internal();
    }
    return 1;
}

void qel_crypto_cleanse(void *p, size_t len) {
    if (p != NULL && len > 0) OPENSSL_cleanse(p, len);
}

qel_crypto_key *qel_crypto_key_wrap(EVP_PKEY *pkey, int kind) {
    qel_crypto_key *key = OPENSSL_zalloc(sizeof *key);
    if (key == NULL) {
        EVP_PKEY_free(pkey);
        return NULL;
    }
    key->pkey = pkey;
    key->kind = kind;
    return key;
}

void qel_crypto_key_free(qel_crypto_key *key) {
    if (key == NULL) return;
    /* The library clears the private parts of a key pair as it frees it. */
    EVP_PKEY_free(key->pkey);
    OPENSSL_clear_free(key, sizeof *key);
}

int qel_crypto_equal32(const uint8_t a[32], const uint8_t b[32]) {
    if (a == NULL || b == NULL) return 0;
    return CRYPTO_memcmp(a, b, 32) == 0 ? 1 : 0;
}

/* hash and derivation */

int qel_crypto_sha256(qel_crypto_ctx *ctx, const uint8_t *data, size_t len, uint8_t out[32]) {
    if (ctx == NULL || out == NULL || (data == NULL && len > 0)) return -1;
    static const uint8_t empty[1] = {0};
    uint8_t digest[32];
    size_t digest_len = 0;
    ERR_clear_error();
    int ok = EVP_Q_digest(ctx->lib, "SHA256", QEL_PROPQ, data != NULL ? data : empty, len, digest,
                          &digest_len);
    /* The digest may be of secret bytes: the copy is wiped on every path. */
    int result = ok == 1 && digest_len == sizeof digest ? 1 : qel_crypto_internal();
    if (result == 1) memcpy(out, digest, sizeof digest);
    OPENSSL_cleanse(digest, sizeof digest);
    return result;
}

/* Derives out_len bytes with the named KDF and its parameters; -1 and out
 * cleared on any failure. */
static int kdf(qel_crypto_ctx *ctx, const char *name, const OSSL_PARAM *params, uint8_t *out,
               size_t out_len) {
    ERR_clear_error();
    int result = -1;
    EVP_KDF *alg = EVP_KDF_fetch(ctx->lib, name, QEL_PROPQ);
    EVP_KDF_CTX *kctx = alg != NULL ? EVP_KDF_CTX_new(alg) : NULL;
    if (kctx != NULL && EVP_KDF_derive(kctx, out, out_len, params) == 1) result = 1;
    EVP_KDF_CTX_free(kctx);
    EVP_KDF_free(alg);
    if (result != 1) {
        OPENSSL_cleanse(out, out_len);
        ERR_clear_error();
    }
    return result;
}

static const uint8_t empty_octets[1] = {0};

/* OSSL_PARAM octet strings take mutable pointers to data they only read. */
static void *octets(const uint8_t *p) {
    return (void *)(uintptr_t)(p != NULL ? p : empty_octets);
}

int qel_crypto_hkdf_sha256(qel_crypto_ctx *ctx, const uint8_t *key, size_t key_len,
                           const uint8_t *salt, size_t salt_len, const uint8_t *info,
                           size_t info_len, uint8_t *out, size_t out_len) {
    if (ctx == NULL || out == NULL || out_len == 0) return -1;
    OPENSSL_cleanse(out, out_len);
    if (key == NULL || key_len == 0) return 0;
    if (salt == NULL && salt_len > 0) return 0;
    if (info == NULL && info_len > 0) return 0;
    if (info_len > 1024 || out_len > 255 * 32) return 0;
    char digest[] = "SHA256";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string("digest", digest, 0),
        OSSL_PARAM_construct_octet_string("key", octets(key), key_len),
        OSSL_PARAM_construct_octet_string("salt", octets(salt), salt_len),
        OSSL_PARAM_construct_octet_string("info", octets(info), info_len),
        OSSL_PARAM_construct_end(),
    };
    return kdf(ctx, "HKDF", params, out, out_len);
}

#define SCRYPT_MAXMEM ((uint64_t)135266304)

int qel_crypto_scrypt(qel_crypto_ctx *ctx, const uint8_t *pass, size_t pass_len,
                      const uint8_t *salt, size_t salt_len, uint64_t n, uint32_t r, uint32_t p,
                      uint8_t *out, size_t out_len) {
    if (ctx == NULL || out == NULL || out_len == 0) return -1;
    OPENSSL_cleanse(out, out_len);
    if (pass == NULL && pass_len > 0) return 0;
    if (salt == NULL && salt_len > 0) return 0;
    if (out_len > 1024) return 0;
    if (n < 2 || (n & (n - 1)) != 0) return 0;
    if (r == 0 || p == 0) return 0;
    uint64_t rp = (uint64_t)r * p;
    if (rp > 1024) return 0;
    if (r <= 3 && n >= ((uint64_t)1 << (16 * r))) return 0;
    uint64_t bound = (SCRYPT_MAXMEM - 128 * rp) / (128 * (uint64_t)r);
    if (bound < 2 || n > bound - 2) return 0;
    uint64_t maxmem = SCRYPT_MAXMEM;
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_octet_string("pass", octets(pass), pass_len),
        OSSL_PARAM_construct_octet_string("salt", octets(salt), salt_len),
        OSSL_PARAM_construct_uint64("n", &n),
        OSSL_PARAM_construct_uint32("r", &r),
        OSSL_PARAM_construct_uint32("p", &p),
        OSSL_PARAM_construct_uint64("maxmem_bytes", &maxmem),
        OSSL_PARAM_construct_end(),
    };
    return kdf(ctx, "SCRYPT", params, out, out_len);
}

/* sealing */

#define AES_TEXT_MAX ((size_t)1 << 30)

/* Clears a text buffer of any size. OPENSSL_cleanse stores a word at a time,
 * which costs as much as the cipher on 64 KiB texts; memset with a barrier
 * that the compiler cannot see through is as final and several times faster. */
static void clear_text(uint8_t *p, size_t len) {
    if (len == 0) return;
    memset(p, 0, len);
    __asm__ __volatile__("" : : "r"(p) : "memory");
}

/* One-shot AES-256-GCM over text (len bytes) into out; tag is written when
 * sealing and checked when opening. 1, 0 (tag mismatch) or -1. */
static int aes256gcm(qel_crypto_ctx *ctx, int seal, const uint8_t key[32], const uint8_t nonce[12],
                     const uint8_t *aad, size_t aad_len, const uint8_t *text, size_t len,
                     uint8_t *out, uint8_t tag[16]) {
    ERR_clear_error();
    int result = -1;
    int outl = 0;
    EVP_CIPHER *cipher = EVP_CIPHER_fetch(ctx->lib, "AES-256-GCM", QEL_PROPQ);
    EVP_CIPHER_CTX *cctx = cipher != NULL ? EVP_CIPHER_CTX_new() : NULL;
    if (cctx == NULL) goto done;
    if (EVP_CipherInit_ex2(cctx, cipher, key, nonce, seal, NULL) != 1) goto done;
    if (EVP_CIPHER_CTX_get_key_length(cctx) != 32 || EVP_CIPHER_CTX_get_iv_length(cctx) != 12)
        goto done;
    if (aad_len > 0 && EVP_CipherUpdate(cctx, NULL, &outl, aad, (int)aad_len) != 1) goto done;
    if (len > 0) {
        if (EVP_CipherUpdate(cctx, out, &outl, text, (int)len) != 1 || (size_t)outl != len)
            goto done;
    }
    if (!seal && EVP_CIPHER_CTX_ctrl(cctx, EVP_CTRL_GCM_SET_TAG, 16, tag) != 1) goto done;
    outl = 0;
    uint8_t none[16]; /* GCM finishes without output; an empty open has no out */
    if (EVP_CipherFinal_ex(cctx, out != NULL ? out + len : none, &outl) != 1) {
        if (!seal) result = qel_crypto_failure();
        goto done;
    }
    if (outl != 0) goto done;
    if (seal && EVP_CIPHER_CTX_ctrl(cctx, EVP_CTRL_GCM_GET_TAG, 16, tag) != 1) goto done;
    result = 1;
done:
    EVP_CIPHER_CTX_free(cctx);
    EVP_CIPHER_free(cipher);
    if (result != 1) ERR_clear_error();
    return result;
}

int qel_crypto_aes256gcm_seal(qel_crypto_ctx *ctx, const uint8_t key[32], const uint8_t nonce[12],
                              const uint8_t *aad, size_t aad_len, const uint8_t *plain,
                              size_t plain_len, uint8_t *out) {
    if (ctx == NULL || out == NULL) return -1;
    if (aad_len > AES_TEXT_MAX || plain_len > AES_TEXT_MAX) return 0;
    /* out is cleared on every path that does not fill it; on success the
     * cipher overwrites every byte, so clearing it beforehand too would only
     * double the memory traffic. */
    if (key == NULL || nonce == NULL || (aad == NULL && aad_len > 0)
        || (plain == NULL && plain_len > 0)) {
        clear_text(out, plain_len + 16);
        return 0;
    }
    uint8_t tag[16];
    int result = aes256gcm(ctx, 1, key, nonce, aad, aad_len, plain, plain_len, out, tag);
    if (result == 1)
        memcpy(out + plain_len, tag, sizeof tag);
    else
        clear_text(out, plain_len + 16);
    OPENSSL_cleanse(tag, sizeof tag);
    return result;
}

int qel_crypto_aes256gcm_open(qel_crypto_ctx *ctx, const uint8_t key[32], const uint8_t nonce[12],
                              const uint8_t *aad, size_t aad_len, const uint8_t *sealed,
                              size_t sealed_len, uint8_t *out) {
    if (ctx == NULL || (out == NULL && sealed_len > 16)) return -1;
    if (sealed_len < 16 || aad_len > AES_TEXT_MAX || sealed_len - 16 > AES_TEXT_MAX) return 0;
    size_t len = sealed_len - 16;
    /* As in sealing, out is cleared on every path that does not fill it. */
    if (key == NULL || nonce == NULL || (aad == NULL && aad_len > 0) || sealed == NULL) {
        clear_text(out, len);
        return 0;
    }
    uint8_t tag[16];
    memcpy(tag, sealed + len, sizeof tag);
    int result = aes256gcm(ctx, 0, key, nonce, aad, aad_len, sealed, len, out, tag);
    if (result != 1 && len > 0) clear_text(out, len);
    OPENSSL_cleanse(tag, sizeof tag);
    return result;
}
