/* The one C interface to the crypto library. Every function returns 1 on
 * success, 0 for a rejected input or a failed check, and -1 for an internal
 * failure (a NULL context, an allocation or library failure), unless its
 * comment says otherwise. Outputs are cleared first and again on failure.
 * All functions may run on any thread at the same time: each call uses only
 * its arguments, library objects it makes and frees itself, and the calling
 * thread's error queue, which it leaves empty. */
#ifndef QEL_CRYPTO_H
#define QEL_CRYPTO_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qel_crypto_ctx qel_crypto_ctx;

/* A private signing key pair kept in the library's own form, so that
 * signing does not rebuild it from its stored bytes: made by
 * qel_crypto_p256_key_from_pkcs8 or qel_crypto_mldsa87_key_from_seed, freed
 * (its secrets cleared) by qel_crypto_key_free. One thread at a time signs
 * with one key object. */
typedef struct qel_crypto_key qel_crypto_key;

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

/* qel_crypto_create returns a new handle on the process-wide library
 * context, which the first call sets up (once; a failed set-up is final), or
 * NULL when the set-up failed or the handle could not be allocated. May run
 * concurrently, also the very first calls. */
qel_crypto_ctx *qel_crypto_create(void);

/* qel_crypto_destroy frees a handle (NULL allowed); the shared library
 * context stays. A handle must not be destroyed while another thread uses
 * it. */
void qel_crypto_destroy(qel_crypto_ctx *ctx);

/* qel_crypto_version returns the library's constant version text. May run
 * concurrently. */
const char *qel_crypto_version(void);

/* bytes */

/* qel_crypto_random fills len bytes of out from the library's generator:
 * 1; 0 when len is 0 or above 1024 (out cleared); -1 for a NULL out, a NULL
 * ctx (out cleared) or a generator failure (out cleared). May run
 * concurrently. */
int qel_crypto_random(qel_crypto_ctx *ctx, uint8_t *out, size_t len);

/* qel_crypto_cleanse overwrites len bytes at p with zeros in a way the
 * compiler keeps; nothing when p is NULL or len is 0. May run
 * concurrently. */
void qel_crypto_cleanse(void *p, size_t len);

/* qel_crypto_key_free clears and frees a key object; nothing for NULL. */
void qel_crypto_key_free(qel_crypto_key *key);

/* qel_crypto_equal32 compares 32 bytes in constant time: 1 when both are
 * non-NULL and equal, else 0. Takes no context; may run concurrently. */
int qel_crypto_equal32(const uint8_t a[32], const uint8_t b[32]);

/* hash and derivation */

/* qel_crypto_sha256 writes the SHA-256 digest of len bytes of data to out:
 * 1, or -1 for a NULL ctx or out, a NULL data with len above 0 or a library
 * failure (there is no 0). out is written only on success. May run
 * concurrently. */
int qel_crypto_sha256(qel_crypto_ctx *ctx, const uint8_t *data, size_t len, uint8_t out[32]);

/* qel_crypto_hkdf_sha256 derives out_len bytes with HKDF-SHA256 (extract
 * then expand): 1; 0 for a NULL or empty key, a NULL salt or info with a
 * length, info above 1024 bytes or out_len above 8160; -1 for a NULL ctx or
 * out, out_len 0 or a library failure. A NULL salt with salt_len 0 is the
 * empty salt. out is cleared first and on failure. May run concurrently. */
int qel_crypto_hkdf_sha256(qel_crypto_ctx *ctx, const uint8_t *key, size_t key_len,
                           const uint8_t *salt, size_t salt_len, const uint8_t *info,
                           size_t info_len, uint8_t *out, size_t out_len);

/* qel_crypto_scrypt derives out_len bytes with scrypt: 1; 0 for a NULL pass
 * or salt with a length, out_len above 1024, n below 2 or not a power of
 * two, r or p zero, r*p above 1024, r <= 3 with n >= 2^(16r), or n beyond
 * the 129 MiB memory bound (checked before anything is allocated); -1 for a
 * NULL ctx or out, out_len 0 or a library failure. out is cleared first and
 * on failure. May run concurrently. */
int qel_crypto_scrypt(qel_crypto_ctx *ctx, const uint8_t *pass, size_t pass_len,
                      const uint8_t *salt, size_t salt_len, uint64_t n, uint32_t r, uint32_t p,
                      uint8_t *out, size_t out_len);

/* sealing */

/* qel_crypto_aes256gcm_seal writes the AES-256-GCM ciphertext of plain
 * followed by its 16-byte tag to out (plain_len + 16 bytes): 1; 0 for aad or
 * plain above 2^30 bytes, a NULL key or nonce, or a NULL aad or plain with a
 * length; -1 for a NULL ctx or out or a library failure. out is cleared
 * on every result but 1, except after the two length refusals, which leave
 * it alone; a success writes all of it. May run concurrently. */
int qel_crypto_aes256gcm_seal(qel_crypto_ctx *ctx, const uint8_t key[32], const uint8_t nonce[12],
                              const uint8_t *aad, size_t aad_len, const uint8_t *plain,
                              size_t plain_len, uint8_t *out);

/* qel_crypto_aes256gcm_open checks the tag in the last 16 bytes of sealed
 * and writes the sealed_len - 16 bytes of plaintext to out: 1; 0 for a tag
 * that does not match, sealed_len below 16, aad or text above 2^30 bytes, a
 * NULL key, nonce or sealed, or a NULL aad with a length; -1 for a NULL ctx,
 * a NULL out with sealed_len above 16 or a library failure. out may be NULL
 * for an empty plaintext. out is cleared on every result but 1, except
 * after the length refusals, which leave it alone; a success writes all of
 * it. May run concurrently. */
int qel_crypto_aes256gcm_open(qel_crypto_ctx *ctx, const uint8_t key[32], const uint8_t nonce[12],
                              const uint8_t *aad, size_t aad_len, const uint8_t *sealed,
                              size_t sealed_len, uint8_t *out);

/* P-256 */

/* qel_crypto_canonical_p256 checks that spki is the one canonical form of a
 * P-256 public key: 91 bytes of minimal DER, named curve prime256v1,
 * uncompressed point, nothing after it. 1 canonical; 0 not (also NULL, empty
 * or above 65535 bytes); -1 for a NULL ctx or a library failure. May run
 * concurrently. */
int qel_crypto_canonical_p256(qel_crypto_ctx *ctx, const uint8_t *spki, size_t spki_len);

/* qel_crypto_p256_scalar turns 40 random bytes v into the private scalar
 * (v mod (n - 1)) + 1, 32 bytes big-endian: 1; 0 for a NULL in; -1 for a
 * NULL ctx or out or a library failure. out is cleared first and on
 * failure. May run concurrently. */
int qel_crypto_p256_scalar(qel_crypto_ctx *ctx, const uint8_t in[40], uint8_t out[32]);

/* qel_crypto_p256_from_scalar writes the 91-byte SubjectPublicKeyInfo of a
 * 32-byte big-endian scalar: 1; 0 for a NULL scalar, zero or one not below
 * n; -1 for a NULL ctx or spki_out or a library failure. spki_out is
 * cleared first and on failure. May run concurrently. */
int qel_crypto_p256_from_scalar(qel_crypto_ctx *ctx, const uint8_t scalar[32], uint8_t spki_out[91]);

/* qel_crypto_p256_scalar_from_pkcs8 reads the scalar of a P-256 PKCS#8 key
 * in one of its two written forms (67 bytes without, 138 bytes with the
 * public point, which must belong to the scalar): 1; 0 for a NULL der or
 * scalar_out, a length outside 1..1024, DER that is malformed or not
 * minimal or has trailing bytes, another version, curve or form, or a
 * scalar of zero or not below n; -1 for a NULL ctx or a library failure.
 * scalar_out is cleared first and on failure. May run concurrently. */
int qel_crypto_p256_scalar_from_pkcs8(qel_crypto_ctx *ctx, const uint8_t *der, size_t der_len,
                                      uint8_t scalar_out[32]);

/* qel_crypto_p256_key_from_pkcs8 reads a PKCS#8 key exactly as
 * qel_crypto_p256_scalar_from_pkcs8 does and writes the 91-byte
 * SubjectPublicKeyInfo of its scalar and, in *key_out, a key object that
 * signs with it: 1; 0 for every key that call refuses (a NULL der, a length
 * outside 1..1024 included); -1 for a NULL ctx, spki_out or key_out or a
 * library failure. spki_out and *key_out are cleared first and on failure.
 * May run concurrently. */
int qel_crypto_p256_key_from_pkcs8(qel_crypto_ctx *ctx, const uint8_t *der, size_t der_len,
                                   uint8_t spki_out[91], qel_crypto_key **key_out);

/* qel_crypto_ecdsa_p256_sign signs msg with ECDSA P-256 and SHA-256
 * (randomised nonce), writing strict DER of 8..72 bytes to sig_out and its
 * length to sig_len_out: 1; 0 for a NULL, zero or too large scalar, msg
 * above 393284 bytes or a NULL msg with a length; -1 for a NULL ctx,
 * sig_out or sig_len_out or a library failure. The 72 bytes and the length
 * are cleared first and on failure. May run concurrently. */
int qel_crypto_ecdsa_p256_sign(qel_crypto_ctx *ctx, const uint8_t scalar[32], const uint8_t *msg,
                               size_t msg_len, uint8_t sig_out[72], size_t *sig_len_out);

/* qel_crypto_ecdsa_p256_sign_key signs like qel_crypto_ecdsa_p256_sign
 * with the key pair of a P-256 key object: the same results, 0 also for a
 * NULL key or a key object of another kind. */
int qel_crypto_ecdsa_p256_sign_key(qel_crypto_ctx *ctx, const qel_crypto_key *key, const uint8_t *msg,
                                   size_t msg_len, uint8_t sig_out[72], size_t *sig_len_out);

/* qel_crypto_verify_ecdsa verifies a strict-DER ECDSA SHA-256 signature
 * over msg with a P-256 SubjectPublicKeyInfo: 1 valid; 0 invalid or
 * rejected (a NULL key, msg or sig, also for an empty msg; msg above 393284
 * bytes; sig empty or key or sig above 65535 bytes; DER that is not strict;
 * a key that is not P-256); -1 for a NULL ctx or a library failure. Either
 * S value verifies. May run concurrently. */
int qel_crypto_verify_ecdsa(qel_crypto_ctx *ctx, const uint8_t *spki, size_t spki_len,
                            const uint8_t *msg, size_t msg_len, const uint8_t *sig, size_t sig_len);

/* qel_crypto_tls_leaf_pin writes SHA-256 of the SubjectPublicKeyInfo of a
 * DER certificate that is valid at now_ms (ms since 1970 UTC; notBefore*1000
 * <= now_ms <= notAfter*1000): 1; 0 for a NULL cert, a length outside
 * 1..65536, DER that is malformed, not minimal or has trailing bytes, a
 * certificate outside its validity or without a readable key; -1 for a NULL
 * ctx or out or a library failure. out is written only on success and is
 * left alone otherwise. May run concurrently. */
int qel_crypto_tls_leaf_pin(qel_crypto_ctx *ctx, const uint8_t *cert, size_t cert_len,
                            int64_t now_ms, uint8_t out[32]);

/* ML-DSA-87 */

/* qel_crypto_mldsa87_from_seed writes the 2592-byte public key of the key
 * pair generated from a 32-byte seed: 1; 0 for a NULL seed; -1 for a NULL
 * ctx or pub_out or a library failure. pub_out is cleared first and on
 * failure. May run concurrently. */
int qel_crypto_mldsa87_from_seed(qel_crypto_ctx *ctx, const uint8_t seed[32], uint8_t pub_out[2592]);

/* qel_crypto_mldsa87_sign signs msg with the key pair of seed (pure
 * ML-DSA-87, empty context, hedged: two signatures differ), writing 4627
 * bytes: 1; 0 for a NULL seed, msg above 393284 bytes or a NULL msg with a
 * length; -1 for a NULL ctx or sig_out or a library failure. sig_out is
 * cleared first and on failure. May run concurrently. */
int qel_crypto_mldsa87_sign(qel_crypto_ctx *ctx, const uint8_t seed[32], const uint8_t *msg,
                            size_t msg_len, uint8_t sig_out[4627]);

/* qel_crypto_mldsa87_key_from_seed writes the public key of the key pair
 * of seed, as qel_crypto_mldsa87_from_seed does, and in *key_out a key
 * object that signs with it: 1; 0 for a NULL seed; -1 for a NULL ctx,
 * pub_out or key_out or a library failure. pub_out and *key_out are cleared
 * first and on failure. May run concurrently. */
int qel_crypto_mldsa87_key_from_seed(qel_crypto_ctx *ctx, const uint8_t seed[32], uint8_t pub_out[2592],
                                     qel_crypto_key **key_out);

/* qel_crypto_mldsa87_sign_key signs like qel_crypto_mldsa87_sign with the
 * key pair of an ML-DSA-87 key object: the same results, 0 also for a NULL
 * key or a key object of another kind. */
int qel_crypto_mldsa87_sign_key(qel_crypto_ctx *ctx, const qel_crypto_key *key, const uint8_t *msg,
                                size_t msg_len, uint8_t sig_out[4627]);

/* qel_crypto_verify_mldsa verifies a pure ML-DSA-87 signature (empty
 * context) over msg: 1 valid; 0 invalid or rejected (a NULL key, msg or sig,
 * also for an empty msg; msg above 393284 bytes; a key other than 2592 or a
 * signature other than 4627 bytes; a key the library refuses); -1 for a NULL
 * ctx or a library failure. May run concurrently. */
int qel_crypto_verify_mldsa(qel_crypto_ctx *ctx, const uint8_t *pub, size_t pub_len,
                            const uint8_t *msg, size_t msg_len, const uint8_t *sig, size_t sig_len);

/* ML-KEM-1024 */

/* qel_crypto_mlkem1024_from_seed writes the 1568-byte encapsulation key of
 * the key pair generated from a 64-byte seed (d then z): 1; 0 for a NULL
 * seed or pub_out; -1 for a NULL ctx or a library failure. pub_out, when
 * not NULL, is cleared first and on failure. May run concurrently. */
int qel_crypto_mlkem1024_from_seed(qel_crypto_ctx *ctx, const uint8_t seed[64], uint8_t pub_out[1568]);

/* qel_crypto_mlkem1024_encapsulate draws a fresh shared secret for pub,
 * writing the 1568-byte ciphertext and the 32-byte secret: 1; 0 for a NULL
 * pub, ct_out or secret_out, pub_len other than 1568 or a key the library
 * refuses; -1 for a NULL ctx or a library failure. Both outputs, when not
 * NULL, are cleared first and on failure. May run concurrently. */
int qel_crypto_mlkem1024_encapsulate(qel_crypto_ctx *ctx, const uint8_t *pub, size_t pub_len,
                                     uint8_t ct_out[1568], uint8_t secret_out[32]);

/* qel_crypto_mlkem1024_decapsulate writes the 32-byte shared secret of ct
 * for the key pair of seed: 1 (also for a damaged ciphertext, which yields
 * an unrelated secret); 0 for a NULL seed, ct or secret_out or ct_len other
 * than 1568; -1 for a NULL ctx or a library failure. secret_out, when not
 * NULL, is cleared first and on failure. May run concurrently. */
int qel_crypto_mlkem1024_decapsulate(qel_crypto_ctx *ctx, const uint8_t seed[64], const uint8_t *ct,
                                     size_t ct_len, uint8_t secret_out[32]);

/* qel_crypto_valid_mlkem checks that pub is a well-formed ML-KEM-1024
 * encapsulation key: 1 valid; 0 not (NULL, not 1568 bytes, coefficients out
 * of range); -1 for a NULL ctx or a library failure. May run
 * concurrently. */
int qel_crypto_valid_mlkem(qel_crypto_ctx *ctx, const uint8_t *pub, size_t pub_len);

/* X25519 */

/* qel_crypto_x25519_public writes the X25519 public key of a raw 32-byte
 * private key: 1; 0 for a NULL priv or pub_out; -1 for a NULL ctx or a
 * library failure. pub_out, when not NULL, is cleared first and on failure.
 * May run concurrently. */
int qel_crypto_x25519_public(qel_crypto_ctx *ctx, const uint8_t priv[32], uint8_t pub_out[32]);

/* qel_crypto_x25519 writes the X25519 shared secret of priv and peer_pub:
 * 1; 0 for a NULL priv, peer_pub or shared_out, or an all-zero secret (a
 * small-order peer key); -1 for a NULL ctx or a library failure.
 * shared_out, when not NULL, is cleared first and on failure. May run
 * concurrently. */
int qel_crypto_x25519(qel_crypto_ctx *ctx, const uint8_t priv[32], const uint8_t peer_pub[32],
                      uint8_t shared_out[32]);

#ifdef __cplusplus
}
#endif

#include "qel_voice.h"

#endif
