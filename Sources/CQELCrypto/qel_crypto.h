/* The one C interface to the crypto library. Every function returns 1 on
 * success, 0 for a rejected input or a failed check, and -1 for an internal
 * failure, unless its comment says otherwise. Outputs are cleared first and
 * again on failure. All functions may run on any thread at the same time. */
#ifndef QEL_CRYPTO_H
#define QEL_CRYPTO_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qel_crypto_ctx qel_crypto_ctx;

enum {
    QEL_CRYPTO_SHA256_LEN = 32,
    QEL_CRYPTO_AES_KEY_LEN = 32,
    QEL_CRYPTO_AES_NONCE_LEN = 12,
    QEL_CRYPTO_AES_TAG_LEN = 16,
    QEL_CRYPTO_P256_SCALAR_LEN = 32,
    QEL_CRYPTO_P256_SCALAR_SOURCE_LEN = 40,
    QEL_CRYPTO_P256_SPKI_LEN = 91,
    QEL_CRYPTO_ECDSA_SIG_MAX = 72,
    QEL_CRYPTO_MLDSA87_SEED_LEN = 32,
    QEL_CRYPTO_MLDSA87_PUB_LEN = 2592,
    QEL_CRYPTO_MLDSA87_SIG_LEN = 4627,
    QEL_CRYPTO_MLKEM1024_SEED_LEN = 64,
    QEL_CRYPTO_MLKEM1024_PUB_LEN = 1568,
    QEL_CRYPTO_MLKEM1024_CT_LEN = 1568,
    QEL_CRYPTO_MLKEM1024_SECRET_LEN = 32,
    QEL_CRYPTO_X25519_LEN = 32,
    QEL_CRYPTO_MESSAGE_MAX = 393284
};

/* context */
qel_crypto_ctx *qel_crypto_create(void);
void qel_crypto_destroy(qel_crypto_ctx *ctx);
const char *qel_crypto_version(void);

/* bytes */
int qel_crypto_random(qel_crypto_ctx *ctx, uint8_t *out, size_t len);
void qel_crypto_cleanse(void *p, size_t len);
int qel_crypto_equal32(const uint8_t a[32], const uint8_t b[32]);

/* hash and derivation */
int qel_crypto_sha256(qel_crypto_ctx *ctx, const uint8_t *data, size_t len, uint8_t out[32]);
int qel_crypto_hkdf_sha256(qel_crypto_ctx *ctx, const uint8_t *key, size_t key_len,
                           const uint8_t *salt, size_t salt_len, const uint8_t *info,
                           size_t info_len, uint8_t *out, size_t out_len);
int qel_crypto_scrypt(qel_crypto_ctx *ctx, const uint8_t *pass, size_t pass_len,
                      const uint8_t *salt, size_t salt_len, uint64_t n, uint32_t r, uint32_t p,
                      uint8_t *out, size_t out_len);

/* sealing */
int qel_crypto_aes256gcm_seal(qel_crypto_ctx *ctx, const uint8_t key[32], const uint8_t nonce[12],
                              const uint8_t *aad, size_t aad_len, const uint8_t *plain,
                              size_t plain_len, uint8_t *out);
int qel_crypto_aes256gcm_open(qel_crypto_ctx *ctx, const uint8_t key[32], const uint8_t nonce[12],
                              const uint8_t *aad, size_t aad_len, const uint8_t *sealed,
                              size_t sealed_len, uint8_t *out);

/* P-256 */
int qel_crypto_canonical_p256(qel_crypto_ctx *ctx, const uint8_t *spki, size_t spki_len);
int qel_crypto_p256_scalar(qel_crypto_ctx *ctx, const uint8_t in[40], uint8_t out[32]);
int qel_crypto_p256_from_scalar(qel_crypto_ctx *ctx, const uint8_t scalar[32], uint8_t spki_out[91]);
int qel_crypto_p256_scalar_from_pkcs8(qel_crypto_ctx *ctx, const uint8_t *der, size_t der_len,
                                      uint8_t scalar_out[32]);
int qel_crypto_ecdsa_p256_sign(qel_crypto_ctx *ctx, const uint8_t scalar[32], const uint8_t *msg,
                               size_t msg_len, uint8_t sig_out[72], size_t *sig_len_out);
int qel_crypto_verify_ecdsa(qel_crypto_ctx *ctx, const uint8_t *spki, size_t spki_len,
                            const uint8_t *msg, size_t msg_len, const uint8_t *sig, size_t sig_len);
int qel_crypto_tls_leaf_pin(qel_crypto_ctx *ctx, const uint8_t *cert, size_t cert_len,
                            int64_t now_ms, uint8_t out[32]);

/* ML-DSA-87 */
int qel_crypto_mldsa87_from_seed(qel_crypto_ctx *ctx, const uint8_t seed[32], uint8_t pub_out[2592]);
int qel_crypto_mldsa87_sign(qel_crypto_ctx *ctx, const uint8_t seed[32], const uint8_t *msg,
                            size_t msg_len, uint8_t sig_out[4627]);
int qel_crypto_verify_mldsa(qel_crypto_ctx *ctx, const uint8_t *pub, size_t pub_len,
                            const uint8_t *msg, size_t msg_len, const uint8_t *sig, size_t sig_len);

/* ML-KEM-1024 */
int qel_crypto_mlkem1024_from_seed(qel_crypto_ctx *ctx, const uint8_t seed[64], uint8_t pub_out[1568]);
int qel_crypto_mlkem1024_encapsulate(qel_crypto_ctx *ctx, const uint8_t *pub, size_t pub_len,
                                     uint8_t ct_out[1568], uint8_t secret_out[32]);
int qel_crypto_mlkem1024_decapsulate(qel_crypto_ctx *ctx, const uint8_t seed[64], const uint8_t *ct,
                                     size_t ct_len, uint8_t secret_out[32]);
int qel_crypto_valid_mlkem(qel_crypto_ctx *ctx, const uint8_t *pub, size_t pub_len);

/* X25519 */
int qel_crypto_x25519_public(qel_crypto_ctx *ctx, const uint8_t priv[32], uint8_t pub_out[32]);
int qel_crypto_x25519(qel_crypto_ctx *ctx, const uint8_t priv[32], const uint8_t peer_pub[32],
                      uint8_t shared_out[32]);

#ifdef __cplusplus
}
#endif

#include "qel_voice.h"

#endif
