/* ML-DSA-87, ML-KEM-1024 and X25519. Private keys come in as seeds or raw
 * bytes and are rebuilt inside every call, except for a signing key object,
 * which keeps its key pair until it is freed. */
#include "CQELCrypto/Detail/crypto_internal.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <string.h>

/* Sizes in bytes. The public signatures repeat them as literal array lengths, so a change here has
   to be made there too. */
#define MLDSA_SEED 32
#define MLDSA_PUB 2592
#define MLDSA_SIG 4627
#define MLKEM_SEED 64
#define MLKEM_PUB 1568
#define MLKEM_CT 1568
#define MLKEM_SECRET 32

/* Imports a key from one octet parameter (selection: key pair from a seed or
 * public key). 1 with *key_out, the classified refusal, or -1. */
static int import_octets(OSSL_LIB_CTX *lib, const char *alg, const char *param, const uint8_t *bytes,
                         size_t len, int selection, EVP_PKEY **key_out) {
    *key_out = NULL;
    /* Setting up the import does not look at the key bytes, so a failure here is always internal,
       never a refusal of the input. */
    EVP_PKEY_CTX *pctx = EVP_PKEY_CTX_new_from_name(lib, alg, QEL_PROPQ);
    if (pctx == NULL || EVP_PKEY_fromdata_init(pctx) != 1) {
        EVP_PKEY_CTX_free(pctx);
        return qel_crypto_internal();
    }
    /* The parameter only refers to the caller's bytes, which must stay valid until
       EVP_PKEY_fromdata returns. The cast drops const because the constructor takes a plain
       pointer. */
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_octet_string(param, (void *)(uintptr_t)bytes, len),
        OSSL_PARAM_construct_end(),
    };
    int ok = EVP_PKEY_fromdata(pctx, key_out, selection, params);
    EVP_PKEY_CTX_free(pctx);
    if (ok == 1) return 1;
    EVP_PKEY_free(*key_out);
    *key_out = NULL;
    /* Only an exact 0 can become a refusal of the bytes; a negative value is treated as internal. */
    return ok == 0 ? qel_crypto_failure() : qel_crypto_internal();
}

/* Raw public-key import. */
static int raw(OSSL_LIB_CTX *lib, const char *alg, const uint8_t *pub, size_t len,
               EVP_PKEY **key_out) {
    return import_octets(lib, alg, OSSL_PKEY_PARAM_PUB_KEY, pub, len, EVP_PKEY_PUBLIC_KEY, key_out);
}

/* A key pair regenerated from its seed; any failure is internal. */
static EVP_PKEY *seeded(OSSL_LIB_CTX *lib, const char *alg, const uint8_t *seed, size_t len) {
    EVP_PKEY *key = NULL;
    /* The caller supplies a seed of the right length, so the bytes themselves give no reason to
       refuse, and a classified 0 is folded into NULL as well. */
    if (import_octets(lib, alg, "seed", seed, len, EVP_PKEY_KEYPAIR, &key) != 1) {
        ERR_clear_error();
        return NULL;
    }
    return key;
}

/* Reads the raw "pub" parameter: 1 when exactly len bytes came out. */
static int read_pub(const EVP_PKEY *key, uint8_t *out, size_t len) {
    size_t got = 0;
    /* got is compared too, because a successful call may deliver fewer bytes than the buffer
       holds. */
    return EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, out, len, &got) == 1
           && got == len;
}

/* The public key of the key pair regenerated from seed: 1 when exactly
 * pub_len bytes came out, else -1 with pub_out cleared. */
static int public_of_seed(qel_crypto_ctx *ctx, const char *alg, const uint8_t *seed,
                          size_t seed_len, uint8_t *pub_out, size_t pub_len) {
    ERR_clear_error();
    EVP_PKEY *key = seeded(ctx->lib, alg, seed, seed_len);
    int result = key != NULL && read_pub(key, pub_out, pub_len) ? 1 : -1;
    EVP_PKEY_free(key);
    if (result != 1) {
        OPENSSL_cleanse(pub_out, pub_len);
        ERR_clear_error();
    }
    return result;
}

/* Derives the ML-DSA-87 public key of a seed. The same seed always gives the same key, so the seed
   is all a caller has to store. A NULL seed gives 0, a NULL output -1. */
int qel_crypto_mldsa87_from_seed(qel_crypto_ctx *ctx, const uint8_t seed[32],
                                 uint8_t pub_out[2592]) {
    if (ctx == NULL || pub_out == NULL) return -1;
    OPENSSL_cleanse(pub_out, MLDSA_PUB);
    if (seed == NULL) return 0;
    return public_of_seed(ctx, "ML-DSA-87", seed, MLDSA_SEED, pub_out, MLDSA_PUB);
}

/* Signs with an ML-DSA-87 key pair into sig_out: 1 or -1 with sig_out
 * cleared. */
static int mldsa_sign_body(OSSL_LIB_CTX *lib, EVP_PKEY *key, const uint8_t *msg, size_t msg_len,
                           uint8_t sig_out[4627]) {
    static const uint8_t empty[1] = {0};
    int result = -1;
    /* Accepts a NULL key and answers -1, which lets qel_crypto_mldsa87_sign pass on the result of
       seeded without a test of its own. */
    EVP_MD_CTX *mctx = key != NULL ? EVP_MD_CTX_new() : NULL;
    size_t len = MLDSA_SIG;
    /* No digest is named, as ML-DSA processes the message itself. Its signatures have one fixed
       length, so anything but 4627 bytes counts as a failure. */
    if (mctx != NULL && EVP_DigestSignInit_ex(mctx, NULL, NULL, lib, QEL_PROPQ, key, NULL) == 1
        && EVP_DigestSign(mctx, sig_out, &len, msg != NULL ? msg : empty, msg_len) == 1
        && len == MLDSA_SIG)
        result = 1;
    EVP_MD_CTX_free(mctx);
    if (result != 1) {
        OPENSSL_cleanse(sig_out, MLDSA_SIG);
        ERR_clear_error();
    }
    return result;
}

/* Signs from a seed, expanding it to a key pair on each call and freeing it afterwards. For
   repeated signing, qel_crypto_mldsa87_key_from_seed with qel_crypto_mldsa87_sign_key expands it
   once. */
int qel_crypto_mldsa87_sign(qel_crypto_ctx *ctx, const uint8_t seed[32], const uint8_t *msg,
                            size_t msg_len, uint8_t sig_out[4627]) {
    if (ctx == NULL || sig_out == NULL) return -1;
    OPENSSL_cleanse(sig_out, MLDSA_SIG);
    if (seed == NULL || msg_len > QEL_MESSAGE_MAX || (msg == NULL && msg_len > 0)) return 0;
    ERR_clear_error();
    EVP_PKEY *key = seeded(ctx->lib, "ML-DSA-87", seed, MLDSA_SEED);
    int result = mldsa_sign_body(ctx->lib, key, msg, msg_len, sig_out);
    EVP_PKEY_free(key);
    return result;
}

/* Expands a seed into a key object that keeps the pair for later signing, and returns its public
   key. The two outputs succeed or fail together: if wrapping fails, the public key already written
   is wiped again. */
int qel_crypto_mldsa87_key_from_seed(qel_crypto_ctx *ctx, const uint8_t seed[32], uint8_t pub_out[2592],
                                     qel_crypto_key **key_out) {
    if (key_out != NULL) *key_out = NULL;
    if (pub_out != NULL) OPENSSL_cleanse(pub_out, MLDSA_PUB);
    if (ctx == NULL || pub_out == NULL || key_out == NULL) return -1;
    if (seed == NULL) return 0;
    ERR_clear_error();
    EVP_PKEY *pkey = seeded(ctx->lib, "ML-DSA-87", seed, MLDSA_SEED);
    if (pkey == NULL || !read_pub(pkey, pub_out, MLDSA_PUB)) {
        EVP_PKEY_free(pkey);
        OPENSSL_cleanse(pub_out, MLDSA_PUB);
        ERR_clear_error();
        return -1;
    }
    *key_out = qel_crypto_key_wrap(pkey, QEL_KEY_MLDSA87);
    if (*key_out == NULL) {
        OPENSSL_cleanse(pub_out, MLDSA_PUB);
        ERR_clear_error();
        return -1;
    }
    return 1;
}

/* Signs with the stored pair, which stays owned by the key object. A P-256 key object is refused
   with 0 by the kind test. */
int qel_crypto_mldsa87_sign_key(qel_crypto_ctx *ctx, const qel_crypto_key *key, const uint8_t *msg,
                                size_t msg_len, uint8_t sig_out[4627]) {
    if (ctx == NULL || sig_out == NULL) return -1;
    OPENSSL_cleanse(sig_out, MLDSA_SIG);
    if (key == NULL || key->kind != QEL_KEY_MLDSA87 || msg_len > QEL_MESSAGE_MAX || (msg == NULL && msg_len > 0))
        return 0;
    ERR_clear_error();
    return mldsa_sign_body(ctx->lib, key->pkey, msg, msg_len, sig_out);
}

/* Both lengths must match exactly before anything is parsed. As with ECDSA verification, a NULL
   msg is refused even when msg_len is 0. */
int qel_crypto_verify_mldsa(qel_crypto_ctx *ctx, const uint8_t *pub, size_t pub_len,
                            const uint8_t *msg, size_t msg_len, const uint8_t *sig, size_t sig_len) {
    if (ctx == NULL) return -1;
    if (msg_len > QEL_MESSAGE_MAX || pub == NULL || msg == NULL || sig == NULL) return 0;
    if (pub_len != MLDSA_PUB || sig_len != MLDSA_SIG) return 0;
    ERR_clear_error();
    EVP_PKEY *key = NULL;
    int result = raw(ctx->lib, "ML-DSA-87", pub, pub_len, &key);
    if (result != 1) return result;
    result = qel_crypto_verify_body(ctx->lib, key, NULL, msg, msg_len, sig, sig_len);
    EVP_PKEY_free(key);
    return result;
}

/* Derives the ML-KEM-1024 public key of a 64-byte seed. Here a NULL pub_out gives 0, whereas the
   ML-DSA counterpart answers -1. */
int qel_crypto_mlkem1024_from_seed(qel_crypto_ctx *ctx, const uint8_t seed[64],
                                   uint8_t pub_out[1568]) {
    if (pub_out != NULL) OPENSSL_cleanse(pub_out, MLKEM_PUB);
    if (ctx == NULL) return -1;
    if (seed == NULL || pub_out == NULL) return 0;
    return public_of_seed(ctx, "ML-KEM-1024", seed, MLKEM_SEED, pub_out, MLKEM_PUB);
}

/* Creates a fresh shared secret and the ciphertext that carries it to the owner of pub. Each call
   draws new randomness, so a ciphertext belongs only with the secret from the same call. */
int qel_crypto_mlkem1024_encapsulate(qel_crypto_ctx *ctx, const uint8_t *pub, size_t pub_len,
                                     uint8_t ct_out[1568], uint8_t secret_out[32]) {
    if (ct_out != NULL) OPENSSL_cleanse(ct_out, MLKEM_CT);
    if (secret_out != NULL) OPENSSL_cleanse(secret_out, MLKEM_SECRET);
    if (ctx == NULL) return -1;
    if (pub == NULL || pub_len != MLKEM_PUB || ct_out == NULL || secret_out == NULL) return 0;
    ERR_clear_error();
    EVP_PKEY *key = NULL;
    int result = raw(ctx->lib, "ML-KEM-1024", pub, pub_len, &key);
    if (result != 1) return result;
    /* From here on the public key has been accepted, so any failure is internal. */
    result = -1;
    EVP_PKEY_CTX *pctx = EVP_PKEY_CTX_new_from_pkey(ctx->lib, key, QEL_PROPQ);
    size_t ct_len = MLKEM_CT;
    size_t secret_len = MLKEM_SECRET;
    if (pctx != NULL && EVP_PKEY_encapsulate_init(pctx, NULL) == 1
        && EVP_PKEY_encapsulate(pctx, ct_out, &ct_len, secret_out, &secret_len) == 1
        && ct_len == MLKEM_CT && secret_len == MLKEM_SECRET)
        result = 1;
    EVP_PKEY_CTX_free(pctx);
    EVP_PKEY_free(key);
    /* Both buffers are wiped together, so that neither half of a failed exchange can be used. */
    if (result != 1) {
        OPENSSL_cleanse(ct_out, MLKEM_CT);
        OPENSSL_cleanse(secret_out, MLKEM_SECRET);
        ERR_clear_error();
    }
    return result;
}

/* Recovers the shared secret from a ciphertext with the key pair rebuilt from seed. A result of 1
   does not prove that the ciphertext was made for this key: ML-KEM answers an altered ciphertext
   of the right length with an unrelated pseudorandom secret. A mismatch therefore shows only
   later, when the two secrets are used. */
int qel_crypto_mlkem1024_decapsulate(qel_crypto_ctx *ctx, const uint8_t seed[64], const uint8_t *ct,
                                     size_t ct_len, uint8_t secret_out[32]) {
    if (secret_out != NULL) OPENSSL_cleanse(secret_out, MLKEM_SECRET);
    if (ctx == NULL) return -1;
    if (seed == NULL || ct == NULL || ct_len != MLKEM_CT || secret_out == NULL) return 0;
    ERR_clear_error();
    int result = -1;
    EVP_PKEY *key = seeded(ctx->lib, "ML-KEM-1024", seed, MLKEM_SEED);
    EVP_PKEY_CTX *pctx = key != NULL ? EVP_PKEY_CTX_new_from_pkey(ctx->lib, key, QEL_PROPQ) : NULL;
    size_t secret_len = MLKEM_SECRET;
    if (pctx != NULL && EVP_PKEY_decapsulate_init(pctx, NULL) == 1
        && EVP_PKEY_decapsulate(pctx, secret_out, &secret_len, ct, ct_len) == 1
        && secret_len == MLKEM_SECRET)
        result = 1;
    EVP_PKEY_CTX_free(pctx);
    EVP_PKEY_free(key);
    if (result != 1) {
        OPENSSL_cleanse(secret_out, MLKEM_SECRET);
        ERR_clear_error();
    }
    return result;
}

/* The import is the whole test: its classified result is returned and the key is dropped. NULL or
   a length other than 1568 gives 0. */
int qel_crypto_valid_mlkem(qel_crypto_ctx *ctx, const uint8_t *pub, size_t pub_len) {
    if (ctx == NULL) return -1;
    if (pub == NULL || pub_len != MLKEM_PUB) return 0;
    ERR_clear_error();
    EVP_PKEY *key = NULL;
    int result = raw(ctx->lib, "ML-KEM-1024", pub, pub_len, &key);
    EVP_PKEY_free(key);
    return result;
}

/* Computes the public key of a raw private key. X25519 adjusts the private bits itself, so any 32
   bytes will do and a failure after the NULL checks is always -1. pub_out is wiped before priv is
   read, so the buffers must not overlap. */
int qel_crypto_x25519_public(qel_crypto_ctx *ctx, const uint8_t priv[32], uint8_t pub_out[32]) {
    if (pub_out != NULL) OPENSSL_cleanse(pub_out, QEL_CRYPTO_X25519_LEN);
    if (ctx == NULL) return -1;
    if (priv == NULL || pub_out == NULL) return 0;
    ERR_clear_error();
    int result = -1;
    size_t len = QEL_CRYPTO_X25519_LEN;
    EVP_PKEY *key =
        EVP_PKEY_new_raw_private_key_ex(ctx->lib, "X25519", QEL_PROPQ, priv, QEL_CRYPTO_X25519_LEN);
    if (key != NULL && EVP_PKEY_get_raw_public_key(key, pub_out, &len) == 1
        && len == QEL_CRYPTO_X25519_LEN)
        result = 1;
    EVP_PKEY_free(key);
    if (result != 1) {
        OPENSSL_cleanse(pub_out, QEL_CRYPTO_X25519_LEN);
        ERR_clear_error();
    }
    return result;
}

/* Computes the raw X25519 shared secret and refuses an all-zero one. shared_out is wiped first and
   must not overlap either input. The raw value is not uniformly random, so it belongs in a key
   derivation step before use as a key. */
int qel_crypto_x25519(qel_crypto_ctx *ctx, const uint8_t priv[32], const uint8_t peer_pub[32],
                      uint8_t shared_out[32]) {
    if (shared_out != NULL) OPENSSL_cleanse(shared_out, QEL_CRYPTO_X25519_LEN);
    if (ctx == NULL) return -1;
    if (priv == NULL || peer_pub == NULL || shared_out == NULL) return 0;
    ERR_clear_error();
    int result = -1;
    EVP_PKEY_CTX *dctx = NULL;
    EVP_PKEY *key =
        EVP_PKEY_new_raw_private_key_ex(ctx->lib, "X25519", QEL_PROPQ, priv, QEL_CRYPTO_X25519_LEN);
    EVP_PKEY *peer = EVP_PKEY_new_raw_public_key_ex(ctx->lib, "X25519", QEL_PROPQ, peer_pub,
                                                    QEL_CRYPTO_X25519_LEN);
    if (key == NULL || peer == NULL) goto done;
    dctx = EVP_PKEY_CTX_new_from_pkey(ctx->lib, key, QEL_PROPQ);
    if (dctx == NULL || EVP_PKEY_derive_init(dctx) != 1) goto done;
    size_t len = QEL_CRYPTO_X25519_LEN;
    if (EVP_PKEY_derive_set_peer(dctx, peer) != 1
        || EVP_PKEY_derive(dctx, shared_out, &len) != 1) {
        /* The peer's value can make these two calls fail, for instance with a low-order point, so
           the error is classified here instead of being reported as internal. */
        result = qel_crypto_failure();
        goto done;
    }
    if (len != QEL_CRYPTO_X25519_LEN) goto done;
    /* A low-order peer point yields 32 zero bytes whatever the private key is. The loop ORs all
       bytes without stopping early, so its timing does not show where a nonzero byte sits, and one
       nonzero byte is enough for 1. volatile keeps the loop and the final reset of acc from being
       optimised away. */
    volatile uint8_t acc = 0;
    for (size_t i = 0; i < QEL_CRYPTO_X25519_LEN; i++) acc = (uint8_t)(acc | shared_out[i]);
    result = acc != 0 ? 1 : 0;
    acc = 0;
done:
    EVP_PKEY_CTX_free(dctx);
    EVP_PKEY_free(peer);
    EVP_PKEY_free(key);
    if (result != 1) {
        OPENSSL_cleanse(shared_out, QEL_CRYPTO_X25519_LEN);
        ERR_clear_error();
    }
    return result;
}
