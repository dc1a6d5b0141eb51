/* P-256 keys, ECDSA with SHA-256 in strict DER, PKCS#8 and certificate pins. */
#include "CQELCrypto/Detail/crypto_internal.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>
#include <openssl/x509.h>
#include <string.h>
#include <time.h>

/* The group order n, big-endian. A private scalar must lie in 1..n-1, and p256_key,
   qel_crypto_p256_scalar and scalar_in_range all take that bound from this table. */
static const uint8_t p256_order[32] = {
    0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0xbc, 0xe6, 0xfa, 0xad, 0xa7, 0x17, 0x9e, 0x84, 0xf3, 0xb9, 0xca, 0xc2, 0xfc, 0x63, 0x25, 0x51};

/* The fixed bytes in front of an uncompressed point: 26 + 65 gives the 91 of P256_SPKI_LEN. One
   function checks library output against them and pkcs8_read builds its output from them, so both
   return the same layout. */
static const uint8_t spki_prefix[26] = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48,
                                        0xce, 0x3d, 0x02, 0x01, 0x06, 0x08, 0x2a, 0x86, 0x48,
                                        0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00};

/* Everything before the scalar in the short PKCS#8 form: 35 + 32 = 67 bytes, the first length
   pkcs8_layout accepts. */
static const uint8_t pkcs8_android_prefix[35] = {
    0x30, 0x41, 0x02, 0x01, 0x00, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48,
    0xce, 0x3d, 0x02, 0x01, 0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03,
    0x01, 0x07, 0x04, 0x27, 0x30, 0x25, 0x02, 0x01, 0x01, 0x04, 0x20};

/* Start of the long PKCS#8 form. With the 5 middle bytes below, the scalar begins at 36, the
   middle at 68 and the point at 73, and 73 + 65 = 138 is the whole length. */
static const uint8_t pkcs8_windows_prefix[36] = {
    0x30, 0x81, 0x87, 0x02, 0x01, 0x00, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86,
    0x48, 0xce, 0x3d, 0x02, 0x01, 0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d,
    0x03, 0x01, 0x07, 0x04, 0x6d, 0x30, 0x6b, 0x02, 0x01, 0x01, 0x04, 0x20};

static const uint8_t pkcs8_windows_middle[5] = {0xa1, 0x44, 0x03, 0x42, 0x00};

#define P256_POINT_LEN 65
#define P256_SPKI_LEN 91

/* Classifies a refusal: 0, or -1 when the queue held an internal error. */
static int refused(void) { return qel_crypto_failure(); }

/* Builds the P-256 key pair of a 32-byte big-endian scalar; point receives
 * scalar·G uncompressed. 1, 0 (zero or not below n) or -1. */
static int p256_key(OSSL_LIB_CTX *lib, const uint8_t scalar[32], EVP_PKEY **key_out,
                    uint8_t point[P256_POINT_LEN]) {
    *key_out = NULL;
    /* Every early jump to done reports -1 unless it sets another value first; only the range test
       does so, with 0. */
    int result = -1;
    EC_GROUP *group = EC_GROUP_new_by_curve_name_ex(lib, QEL_PROPQ, NID_X9_62_prime256v1);
    BN_CTX *bnctx = BN_CTX_secure_new_ex(lib);
    BIGNUM *priv = BN_secure_new();
    BIGNUM *order = BN_new();
    EC_POINT *pub = group != NULL ? EC_POINT_new(group) : NULL;
    OSSL_PARAM_BLD *bld = NULL;
    OSSL_PARAM *params = NULL;
    EVP_PKEY_CTX *pctx = NULL;
    if (pub == NULL || bnctx == NULL || priv == NULL || order == NULL) goto done;
    if (BN_bin2bn(scalar, 32, priv) == NULL || BN_bin2bn(p256_order, 32, order) == NULL) goto done;
    /* Checked before the multiplication, so that a bad scalar is the caller's refusal (0) and not
       an internal error. The scalar n itself is refused, n-1 is the largest one accepted. */
    if (BN_is_zero(priv) || BN_cmp(priv, order) >= 0) {
        result = 0;
        goto done;
    }
    if (EC_POINT_mul(group, pub, priv, NULL, NULL, bnctx) != 1) goto done;
    if (EC_POINT_point2oct(group, pub, POINT_CONVERSION_UNCOMPRESSED, point, P256_POINT_LEN, bnctx)
        != P256_POINT_LEN)
        goto done;
    /* The builder keeps pointers to priv and point until OSSL_PARAM_BLD_to_param copies them, so
       both must stay alive and unchanged up to that call. The "uncompressed" format makes a later
       i2d_PUBKEY of this key write the 65-byte point. */
    bld = OSSL_PARAM_BLD_new();
    if (bld == NULL
        || !OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0)
        || !OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_EC_ENCODING, "named_curve", 0)
        || !OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT,
                                            "uncompressed", 0)
        || !OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_PRIV_KEY, priv)
        || !OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, point, P256_POINT_LEN))
        goto done;
    params = OSSL_PARAM_BLD_to_param(bld);
    pctx = params != NULL ? EVP_PKEY_CTX_new_from_name(lib, "EC", QEL_PROPQ) : NULL;
    if (pctx == NULL || EVP_PKEY_fromdata_init(pctx) != 1
        || EVP_PKEY_fromdata(pctx, key_out, EVP_PKEY_KEYPAIR, params) != 1)
        goto done;
    result = 1;
done:
    EVP_PKEY_CTX_free(pctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    EC_POINT_clear_free(pub);
    BN_free(order);
    BN_clear_free(priv);
    BN_CTX_free(bnctx);
    EC_GROUP_free(group);
    /* Whatever the failure, the caller gets a NULL key, a wiped point and an empty error queue, so
       it may free the key without testing it and must take the result as final instead of
       classifying it again. */
    if (result != 1) {
        EVP_PKEY_free(*key_out);
        *key_out = NULL;
        OPENSSL_cleanse(point, P256_POINT_LEN);
        ERR_clear_error();
    }
    return result;
}

/* Reads a SubjectPublicKeyInfo that must use every byte. 1 with *key_out,
 * or the classified refusal. */
static int der(OSSL_LIB_CTX *lib, const uint8_t *spki, size_t spki_len, EVP_PKEY **key_out) {
    *key_out = NULL;
    /* The upper bound also keeps the cast to long below in range. */
    if (spki == NULL || spki_len == 0 || spki_len > QEL_VERIFY_INPUT_MAX) return 0;
    const unsigned char *p = spki;
    EVP_PKEY *key = d2i_PUBKEY_ex(NULL, &p, (long)spki_len, lib, QEL_PROPQ);
    if (key == NULL) return refused();
    /* d2i_PUBKEY_ex moves p past what it parsed and ignores the rest, so trailing bytes show only
       in this comparison. */
    if (p != spki + spki_len) {
        EVP_PKEY_free(key);
        return refused();
    }
    *key_out = key;
    return 1;
}

/* 1 when key is an EC key on prime256v1 with a named curve. */
static int is_named_p256(const EVP_PKEY *key) {
    char name[32];
    size_t len = 0;
    if (!EVP_PKEY_is_a(key, "EC")) return 0;
    if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, name, sizeof name, &len)
            != 1
        || strcmp(name, "prime256v1") != 0)
        return 0;
    /* The group name alone is not enough: a key written with explicit curve parameters can still
       be matched to prime256v1, and this second property tells the two apart. */
    if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_EC_ENCODING, name, sizeof name, &len)
            != 1
        || strcmp(name, "named_curve") != 0)
        return 0;
    return 1;
}

/* Encodes key as an uncompressed SubjectPublicKeyInfo; NULL on failure. */
static unsigned char *uncompressed_spki(EVP_PKEY *key, int *len_out) {
    *len_out = 0;
    /* This changes the key object itself and the setting stays on it, so pass only a key the
       caller owns. */
    if (EVP_PKEY_set_utf8_string_param(key, OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT,
                                       "uncompressed")
        != 1)
        return NULL;
    unsigned char *enc = NULL;
    int len = i2d_PUBKEY(key, &enc);
    if (len <= 0) {
        OPENSSL_free(enc);
        return NULL;
    }
    *len_out = len;
    return enc;
}

/* Accepts an SPKI only in the one form this code treats as canonical: it is parsed, confirmed as a
   named P-256 key, encoded afresh and compared byte for byte. A compressed point parses too, but
   re-encodes with 65 point bytes instead of 33, so its length no longer matches and the result is
   0. */
int qel_crypto_canonical_p256(qel_crypto_ctx *ctx, const uint8_t *spki, size_t spki_len) {
    if (ctx == NULL) return -1;
    ERR_clear_error();
    EVP_PKEY *key = NULL;
    int result = der(ctx->lib, spki, spki_len, &key);
    if (result != 1) return result;
    if (!is_named_p256(key)) {
        result = 0;
    } else {
        int len = 0;
        unsigned char *enc = uncompressed_spki(key, &len);
        if (enc == NULL)
            result = -1;
        else
            result = ((size_t)len == spki_len && memcmp(enc, spki, spki_len) == 0) ? 1 : 0;
        OPENSSL_free(enc);
    }
    EVP_PKEY_free(key);
    /* Classification waits until here because the queue may hold an internal error behind what
       looked like a plain mismatch; refused() then turns the 0 into -1. */
    if (result == 0) return refused();
    if (result != 1) ERR_clear_error();
    return result;
}

/* Maps 40 input bytes to a valid private scalar as (in mod (n-1)) + 1, which always falls in
   1..n-1. Input 0 gives 1, n-2 gives n-1 and n-1 wraps to 1 again. The 320-bit input is 64 bits
   wider than n, which keeps the bias of the reduction negligible. */
int qel_crypto_p256_scalar(qel_crypto_ctx *ctx, const uint8_t in[40], uint8_t out[32]) {
    if (ctx == NULL || out == NULL) return -1;
    /* The output is wiped before the input is read, so the two buffers must not overlap. */
    OPENSSL_cleanse(out, 32);
    if (in == NULL) return 0;
    ERR_clear_error();
    int result = -1;
    BN_CTX *bnctx = BN_CTX_secure_new_ex(ctx->lib);
    BIGNUM *v = BN_secure_new();
    BIGNUM *m = BN_new();
    BIGNUM *r = BN_secure_new();
    if (bnctx == NULL || v == NULL || m == NULL || r == NULL) goto done;
    if (BN_bin2bn(in, 40, v) == NULL || BN_bin2bn(p256_order, 32, m) == NULL
        || !BN_sub_word(m, 1))
        goto done;
    if (!BN_mod(r, v, m, bnctx) || !BN_add_word(r, 1)) goto done;
    /* Pads on the left to the full width: the scalar 1 becomes 31 zero bytes and then 0x01. */
    if (BN_bn2binpad(r, out, 32) != 32) goto done;
    result = 1;
done:
    BN_clear_free(r);
    BN_free(m);
    BN_clear_free(v);
    BN_CTX_free(bnctx);
    if (result != 1) {
        OPENSSL_cleanse(out, 32);
        ERR_clear_error();
    }
    return result;
}

/* Derives the 91-byte public key of a scalar. A NULL or out-of-range scalar gives 0, a missing
   context or output -1, and spki_out is all zero unless the result is 1. */
int qel_crypto_p256_from_scalar(qel_crypto_ctx *ctx, const uint8_t scalar[32],
                                uint8_t spki_out[91]) {
    if (ctx == NULL || spki_out == NULL) return -1;
    OPENSSL_cleanse(spki_out, P256_SPKI_LEN);
    if (scalar == NULL) return 0;
    ERR_clear_error();
    uint8_t point[P256_POINT_LEN];
    EVP_PKEY *key = NULL;
    int result = p256_key(ctx->lib, scalar, &key, point);
    if (result == 1) {
        unsigned char *enc = NULL;
        int len = i2d_PUBKEY(key, &enc);
        /* Cross-checks the library's encoding against the expected prefix and the point computed
           in p256_key. The length test comes first, since it keeps both memcmp calls inside enc
           and covers a failed encoding. */
        if (len == P256_SPKI_LEN && memcmp(enc, spki_prefix, sizeof spki_prefix) == 0
            && memcmp(enc + sizeof spki_prefix, point, P256_POINT_LEN) == 0)
            memcpy(spki_out, enc, P256_SPKI_LEN);
        else
            result = -1;
        OPENSSL_free(enc);
    }
    EVP_PKEY_free(key);
    OPENSSL_cleanse(point, sizeof point);
    if (result != 1) {
        OPENSSL_cleanse(spki_out, P256_SPKI_LEN);
        ERR_clear_error();
    }
    return result;
}

/* Strict DER of an ECDSA signature: it must re-encode to the same bytes. */
static int signature_der(const uint8_t *sig, size_t sig_len) {
    const unsigned char *p = sig;
    ECDSA_SIG *value = d2i_ECDSA_SIG(NULL, &p, (long)sig_len);
    if (value == NULL) return refused();
    int result = 0;
    unsigned char *enc = NULL;
    /* The decoder may accept forms that are not minimal; writing the parsed r and s again and
       comparing exposes them. The ranges of r and s are not examined here but by the verification
       itself. */
    int len = i2d_ECDSA_SIG(value, &enc);
    if (len <= 0)
        result = -1;
    else if (p == sig + sig_len && (size_t)len == sig_len && memcmp(enc, sig, sig_len) == 0)
        result = 1;
    OPENSSL_free(enc);
    ECDSA_SIG_free(value);
    if (result == 0) return refused();
    if (result != 1) ERR_clear_error();
    return result;
}

/* Signs with a P-256 key pair into sig_out (cleared by the caller): 1 or -1. */
static int ecdsa_sign_body(OSSL_LIB_CTX *lib, EVP_PKEY *key, const uint8_t *msg, size_t msg_len,
                           uint8_t sig_out[72], size_t *sig_len_out) {
    /* Gives EVP_DigestSign a valid pointer when an empty message arrives as NULL; with length 0
       the byte is not read. */
    static const uint8_t empty[1] = {0};
    int result = -1;
    size_t len = QEL_CRYPTO_ECDSA_SIG_MAX;
    EVP_MD_CTX *mctx = EVP_MD_CTX_new();
    /* len goes in as the buffer's capacity and comes back as the actual length, which varies by
       signature. The shortest DER form is 8 bytes (two one-byte integers); the longest is 2 + 2 *
       (2 + 33) = 72. The result must also pass the same strict check that qel_crypto_verify_ecdsa
       applies. */
    if (mctx != NULL && EVP_DigestSignInit_ex(mctx, NULL, "SHA256", lib, QEL_PROPQ, key, NULL) == 1
        && EVP_DigestSign(mctx, sig_out, &len, msg != NULL ? msg : empty, msg_len) == 1
        && len >= 8 && len <= QEL_CRYPTO_ECDSA_SIG_MAX && signature_der(sig_out, len) == 1)
        result = 1;
    EVP_MD_CTX_free(mctx);
    if (result != 1) {
        OPENSSL_cleanse(sig_out, QEL_CRYPTO_ECDSA_SIG_MAX);
        ERR_clear_error();
        return -1;
    }
    *sig_len_out = len;
    return 1;
}

/* Signs with a raw scalar, rebuilding the key pair on every call, which costs a point
   multiplication that qel_crypto_ecdsa_p256_sign_key avoids. An empty message may be NULL. On 0 or
   -1 the signature buffer is zeroed and its length is 0. */
int qel_crypto_ecdsa_p256_sign(qel_crypto_ctx *ctx, const uint8_t scalar[32], const uint8_t *msg,
                               size_t msg_len, uint8_t sig_out[72], size_t *sig_len_out) {
    if (ctx == NULL || sig_out == NULL || sig_len_out == NULL) return -1;
    OPENSSL_cleanse(sig_out, QEL_CRYPTO_ECDSA_SIG_MAX);
    *sig_len_out = 0;
    if (scalar == NULL || msg_len > QEL_MESSAGE_MAX || (msg == NULL && msg_len > 0)) return 0;
    ERR_clear_error();
    uint8_t point[P256_POINT_LEN];
    EVP_PKEY *key = NULL;
    int result = p256_key(ctx->lib, scalar, &key, point);
    OPENSSL_cleanse(point, sizeof point);
    /* No free is needed on this path, as p256_key leaves key NULL unless it returns 1. */
    if (result != 1) return result;
    result = ecdsa_sign_body(ctx->lib, key, msg, msg_len, sig_out, sig_len_out);
    EVP_PKEY_free(key);
    return result;
}

/* Signs with a stored key pair. The kind test keeps a key object of another algorithm from being
   used here, and key->pkey is only borrowed, so it is not freed. */
int qel_crypto_ecdsa_p256_sign_key(qel_crypto_ctx *ctx, const qel_crypto_key *key, const uint8_t *msg,
                                   size_t msg_len, uint8_t sig_out[72], size_t *sig_len_out) {
    if (ctx == NULL || sig_out == NULL || sig_len_out == NULL) return -1;
    OPENSSL_cleanse(sig_out, QEL_CRYPTO_ECDSA_SIG_MAX);
    *sig_len_out = 0;
    if (key == NULL || key->kind != QEL_KEY_P256 || msg_len > QEL_MESSAGE_MAX || (msg == NULL && msg_len > 0))
        return 0;
    ERR_clear_error();
    return ecdsa_sign_body(ctx->lib, key->pkey, msg, msg_len, sig_out, sig_len_out);
}

/* Shared verification step for ECDSA and ML-DSA; md is NULL for ML-DSA, which takes the message
   without a separate digest. A failed setup is -1, since the inputs have not been judged yet,
   while a failed check goes through refused(). The key remains the caller's, and callers clear the
   error queue beforehand so that old errors do not affect the classification. */
int qel_crypto_verify_body(OSSL_LIB_CTX *lib, EVP_PKEY *key, const char *md, const uint8_t *msg,
                           size_t msg_len, const uint8_t *sig, size_t sig_len) {
    int result = -1;
    EVP_MD_CTX *mctx = EVP_MD_CTX_new();
    if (mctx != NULL && EVP_DigestVerifyInit_ex(mctx, NULL, md, lib, QEL_PROPQ, key, NULL) == 1) {
        /* A negative result is also what hostile values give (a sum at
         * infinity), so it is classified like 0. */
        int ok = EVP_DigestVerify(mctx, sig, sig_len, msg, msg_len);
        result = ok == 1 ? 1 : refused();
    }
    EVP_MD_CTX_free(mctx);
    if (result != 1) ERR_clear_error();
    return result;
}

/* Verifies in a fixed order: sizes, strict signature DER, key parsing, curve check, then the
   signature itself. Unlike the signing calls, a NULL msg is refused even with length 0, so an
   empty message needs a non-null pointer. */
int qel_crypto_verify_ecdsa(qel_crypto_ctx *ctx, const uint8_t *spki, size_t spki_len,
                            const uint8_t *msg, size_t msg_len, const uint8_t *sig, size_t sig_len) {
    if (ctx == NULL) return -1;
    if (msg_len > QEL_MESSAGE_MAX || spki == NULL || msg == NULL || sig == NULL) return 0;
    if (sig_len == 0 || sig_len > QEL_VERIFY_INPUT_MAX || spki_len > QEL_VERIFY_INPUT_MAX) return 0;
    ERR_clear_error();
    int result = signature_der(sig, sig_len);
    if (result != 1) return result;
    EVP_PKEY *key = NULL;
    result = der(ctx->lib, spki, spki_len, &key);
    if (result != 1) return result;
    /* Only P-256 keys: another key type must not verify through this name. */
    if (!is_named_p256(key)) {
        EVP_PKEY_free(key);
        return refused();
    }
    result = qel_crypto_verify_body(ctx->lib, key, "SHA256", msg, msg_len, sig, sig_len);
    EVP_PKEY_free(key);
    return result;
}

/* 1 when the 32-byte big-endian scalar lies in 1..n-1, read without
 * branching on its bytes. */
static int scalar_in_range(const uint8_t scalar[32]) {
    unsigned borrow = 0;
    unsigned any = 0;
    for (int i = 31; i >= 0; i--) {
        /* Subtracts from the last byte upwards. A negative difference wraps around and sets bit 8:
           0x50 - 0x51 gives borrow 1, which the equal bytes of n-1 then carry to the top. For n
           itself every difference is 0 and no borrow remains. The OR in any only detects the zero
           scalar: (0 + 0xff) >> 8 is 0, while any value from 1 to 0xff gives 1. */
        unsigned d = (unsigned)scalar[i] - (unsigned)p256_order[i] - borrow;
        borrow = (d >> 8) & 1u;
        any |= scalar[i];
    }
    /* scalar - n borrows exactly when scalar < n. */
    return (int)(borrow & (unsigned)((any + 0xffu) >> 8));
}

/* The two written forms are fixed byte layouts: the short form is the
 * prefix then the scalar; the long form adds the public point. Both are
 * minimal DER, so a structural match of every byte accepts exactly what a
 * DER decoder that insists on minimal, complete encodings accepts for them.
 * Writes the scalar and, for the long form, points *point_out into der.
 * 1 or 0. */
static int pkcs8_layout(const uint8_t *der_in, size_t der_len, uint8_t scalar_out[32],
                        const uint8_t **point_out) {
    *point_out = NULL;
    /* The length alone selects the form, and it guarantees that the fixed offsets below stay
       inside the input. */
    if (der_len == 67) {
        if (memcmp(der_in, pkcs8_android_prefix, sizeof pkcs8_android_prefix) != 0) return 0;
        memcpy(scalar_out, der_in + 35, 32);
    } else if (der_len == 138) {
        if (memcmp(der_in, pkcs8_windows_prefix, sizeof pkcs8_windows_prefix) != 0
            || memcmp(der_in + 68, pkcs8_windows_middle, sizeof pkcs8_windows_middle) != 0)
            return 0;
        memcpy(scalar_out, der_in + 36, 32);
        *point_out = der_in + 73;
    } else {
        return 0;
    }
    /* The scalar has already been written when this returns 0, so the callers have to wipe
       scalar_out on refusal. */
    return scalar_in_range(scalar_out);
}

/* Reads a PKCS#8 key: its scalar, and, when key_out is not NULL, the key
 * pair and its SubjectPublicKeyInfo. The scalar·G product is computed only
 * when a point must be checked or a key pair is wanted. */
static int pkcs8_read(qel_crypto_ctx *ctx, const uint8_t *der_in, size_t der_len,
                      uint8_t scalar_out[32], uint8_t spki_out[P256_SPKI_LEN], EVP_PKEY **key_out) {
    const uint8_t *written_point = NULL;
    if (!pkcs8_layout(der_in, der_len, scalar_out, &written_point)) return 0;
    /* The short form carries no point to compare, and its range is already checked, so a caller
       that wants only the scalar skips the multiplication. */
    if (written_point == NULL && key_out == NULL) return 1;
    ERR_clear_error();
    uint8_t point[P256_POINT_LEN];
    EVP_PKEY *key = NULL;
    int result = p256_key(ctx->lib, scalar_out, &key, point);
    /* A long form whose public point does not belong to its scalar is refused, so that no key is
       returned under a mismatched public half. */
    if (result == 1 && written_point != NULL && CRYPTO_memcmp(point, written_point, P256_POINT_LEN) != 0)
        result = 0;
    if (result == 1 && spki_out != NULL) {
        memcpy(spki_out, spki_prefix, sizeof spki_prefix);
        memcpy(spki_out + sizeof spki_prefix, point, P256_POINT_LEN);
    }
    OPENSSL_cleanse(point, sizeof point);
    /* Ownership of the key pair passes to the caller only on success; otherwise it ends here,
       including when only the scalar was wanted. */
    if (result == 1 && key_out != NULL)
        *key_out = key;
    else
        EVP_PKEY_free(key);
    return result;
}

/* Extracts the scalar from either PKCS#8 form, checking the public point where one is present.
   With a valid context, a NULL scalar_out gives 0, not -1. */
int qel_crypto_p256_scalar_from_pkcs8(qel_crypto_ctx *ctx, const uint8_t *der_in, size_t der_len,
                                      uint8_t scalar_out[32]) {
    if (scalar_out != NULL) OPENSSL_cleanse(scalar_out, 32);
    if (ctx == NULL) return -1;
    if (scalar_out == NULL || der_in == NULL || der_len == 0 || der_len > 1024) return 0;
    int result = pkcs8_read(ctx, der_in, der_len, scalar_out, NULL, NULL);
    if (result != 1) {
        OPENSSL_cleanse(scalar_out, 32);
        ERR_clear_error();
    }
    return result;
}

/* Turns a PKCS#8 key into a reusable signing key and its SPKI. Both outputs are reset before any
   argument is judged, so a caller finds NULL and zeros after every failure. */
int qel_crypto_p256_key_from_pkcs8(qel_crypto_ctx *ctx, const uint8_t *der_in, size_t der_len,
                                   uint8_t spki_out[91], qel_crypto_key **key_out) {
    if (key_out != NULL) *key_out = NULL;
    if (spki_out != NULL) OPENSSL_cleanse(spki_out, P256_SPKI_LEN);
    if (ctx == NULL || spki_out == NULL || key_out == NULL) return -1;
    if (der_in == NULL || der_len == 0 || der_len > 1024) return 0;
    uint8_t scalar[32];
    EVP_PKEY *pkey = NULL;
    int result = pkcs8_read(ctx, der_in, der_len, scalar, spki_out, &pkey);
    /* Once the key pair exists the scalar copy has no further use, so it is wiped whatever the
       result. */
    OPENSSL_cleanse(scalar, sizeof scalar);
    if (result == 1) {
        *key_out = qel_crypto_key_wrap(pkey, QEL_KEY_P256);
        if (*key_out == NULL) result = -1;
    }
    if (result != 1) {
        OPENSSL_cleanse(spki_out, P256_SPKI_LEN);
        ERR_clear_error();
    }
    return result;
}

#define CERT_MAX ((size_t)65536)

/* Marks a name modified without changing it: one entry is added at the end
 * and removed again. */
static int touch_name(X509_NAME *name) {
    if (name == NULL
        || X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, (const unsigned char *)"x", 1, -1,
                                      0)
               != 1)
        return 0;
    /* Deleting an entry only detaches it from the name, which makes the caller responsible for
       freeing it. */
    X509_NAME_ENTRY_free(X509_NAME_delete_entry(name, X509_NAME_entry_count(name) - 1));
    return 1;
}

/* Computes the SHA-256 of a certificate's SubjectPublicKeyInfo, after checking that the
   certificate is strictly encoded, within its validity period at now_ms and carries a readable
   key. It does not check the signature, the host name or a chain; the caller compares the pin. */
int qel_crypto_tls_leaf_pin(qel_crypto_ctx *ctx, const uint8_t *cert, size_t cert_len,
                            int64_t now_ms, uint8_t out[32]) {
    if (ctx == NULL || out == NULL) return -1;
    if (cert == NULL || cert_len == 0 || cert_len > CERT_MAX) return 0;
    ERR_clear_error();
    int result = 0;
    unsigned char *enc = NULL;
    unsigned char *spki = NULL;
    int spki_len = 0;
    X509 *x = X509_new_ex(ctx->lib, QEL_PROPQ);
    if (x == NULL) return qel_crypto_internal();
    const unsigned char *p = cert;
    if (d2i_X509(&x, &p, (long)cert_len) == NULL) {
        x = NULL; /* d2i_X509 frees the object it was handed on failure */
        goto refuse;
    }
    if (p != cert + cert_len) goto refuse;
    /* The parse keeps the bytes of the signed part and of both names and
     * would hand them back unchanged; marking them modified makes them
     * encode afresh, so that non-minimal DER inside them shows. */
    if (!touch_name(X509_get_issuer_name(x)) || !touch_name(X509_get_subject_name(x)))
        goto internal;
    /* Drops the cached bytes of the signed part and encodes it again. It has to run after both
       names are touched and before i2d_X509, whose output would otherwise repeat the input. */
    if (i2d_re_X509_tbs(x, NULL) <= 0) goto refuse;
    int enc_len = i2d_X509(x, &enc);
    if (enc_len <= 0) goto internal;
    if ((size_t)enc_len != cert_len || memcmp(enc, cert, cert_len) != 0) goto refuse;
    /* Floor division that cannot overflow at the ends of int64_t. */
    int64_t seconds = now_ms / 1000;
    /* C division truncates towards zero, so -1 ms gives 0 seconds and -1 ms; the correction turns
       that into second -1 plus 999 ms. */
    int64_t ms = now_ms % 1000;
    if (ms < 0) {
        seconds -= 1;
        ms += 1000;
    }
    time_t t = (time_t)seconds;
    int before = ASN1_TIME_cmp_time_t(X509_get0_notBefore(x), t);
    int after = ASN1_TIME_cmp_time_t(X509_get0_notAfter(x), t);
    /* -2 means a time that could not be compared. It has to be caught first, because before > 0
       would let it pass. */
    if (before == -2 || after == -2) goto refuse;
    if (before > 0) goto refuse;
    /* Both ends of the validity period are inclusive, to the millisecond: at exactly notAfter the
       certificate still counts, 1 ms later (after == 0, ms == 1) it does not. */
    if (!(after > 0 || (after == 0 && ms == 0))) goto refuse;
    if (X509_get0_pubkey(x) == NULL) goto refuse;
    spki_len = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(x), &spki);
    if (spki_len <= 0) goto internal;
    /* The pin covers the key and its algorithm identifier, not the certificate, so a renewed
       certificate with the same key keeps its pin. */
    result = qel_crypto_sha256(ctx, spki, (size_t)spki_len, out);
    goto finish;
refuse:
    result = refused();
    goto finish;
internal:
    result = -1;
finish:
    OPENSSL_free(spki);
    OPENSSL_free(enc);
    X509_free(x);
    if (result != 1) ERR_clear_error();
    return result;
}
