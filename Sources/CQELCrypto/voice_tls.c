/* One TLS 1.3 connection over two memory buffers: the caller feeds what its
 * transport received and drains what must be sent. The profile is fixed: TLS
 * 1.3 only, the hybrid group SecP384r1MLKEM1024, TLS_AES_256_GCM_SHA384, no
 * tickets, no resumption, no early data. Each end shows a fresh self-signed
 * certificate of its P-256 identity key; the library judges no peer key, the
 * caller compares it (qel_voice_spki) and binds its own proofs to the
 * client's Finished value. */
#include "CQELCrypto/qel_voice.h"

#include "CQELCrypto/Detail/crypto_internal.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <string.h>

enum {
    VOICE_PEER_CHAIN_MAX = 65536,
    VOICE_SCALAR_LEN = 32,
    VOICE_SERIAL_LEN = 20,
    VOICE_PKCS8_SHORT = 67,
    VOICE_PKCS8_LONG = 138
};

#define VOICE_GROUP "SecP384r1MLKEM1024"
#define VOICE_SUITE "TLS_AES_256_GCM_SHA384"
#define VOICE_SUITE_ID 0x1302
#define VOICE_COMMON_NAME "Messenger device"
#define VOICE_NOT_BEFORE_OFFSET (-86400L)     /* one day back */
#define VOICE_NOT_AFTER_OFFSET 315360000L     /* 3,650 days ahead */

struct qel_voice_handle {
    SSL *ssl;          /* owns the incoming (read) and outgoing (write) memory buffers */
    uint32_t verified; /* 1 once qel_voice_handshake has returned 1 */
};

/* The private key of an exact P-256 PKCS#8 encoding, read in the shared
 * library context; every byte must be consumed. */
static EVP_PKEY *voice_read_key(qel_crypto_ctx *ctx, const uint8_t *pkcs8, size_t len) {
    const unsigned char *p = pkcs8;
    EVP_PKEY *key = d2i_AutoPrivateKey_ex(NULL, &p, (long)len, ctx->lib, QEL_PROPQ);
    if (key == NULL) return NULL;
    if (p != pkcs8 + len || !EVP_PKEY_is_a(key, "EC")) {
        EVP_PKEY_free(key);
        return NULL;
    }
    return key;
}

/* A positive serial number of 20 random bytes; zero becomes 1. */
static int voice_set_serial(qel_crypto_ctx *ctx, X509 *cert) {
    uint8_t raw[VOICE_SERIAL_LEN];
    if (qel_crypto_random(ctx, raw, sizeof raw) != 1) return 0;
    raw[0] &= 0x7f;
    BIGNUM *serial = BN_bin2bn(raw, (int)sizeof raw, NULL);
    OPENSSL_cleanse(raw, sizeof raw);
    if (serial == NULL) return 0;
    int ok = 1;
    if (BN_is_zero(serial)) ok = BN_one(serial);
    if (ok) ok = BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(cert)) != NULL;
    BN_free(serial);
    return ok;
}

static int voice_set_names(X509 *cert) {
    X509_NAME *name = X509_NAME_new();
    if (name == NULL) return 0;
    int ok = X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                        (const unsigned char *)VOICE_COMMON_NAME, -1, -1, 0)
             && X509_set_subject_name(cert, name) && X509_set_issuer_name(cert, name);
    X509_NAME_free(name);
    return ok;
}

static int voice_sign(qel_crypto_ctx *ctx, X509 *cert, EVP_PKEY *key) {
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    if (md == NULL) return 0;
    int ok = EVP_DigestSignInit_ex(md, NULL, "SHA256", ctx->lib, QEL_PROPQ, key, NULL) == 1
             && X509_sign_ctx(cert, md) > 0;
    EVP_MD_CTX_free(md);
    return ok;
}

/* The self-signed version 3 certificate of the identity key: CN "Messenger
 * device" as subject and issuer, valid from a day ago for 3,650 days, no
 * extensions, ECDSA with SHA-256. */
static X509 *voice_make_certificate(qel_crypto_ctx *ctx, EVP_PKEY *key) {
    X509 *cert = X509_new_ex(ctx->lib, QEL_PROPQ);
    if (cert == NULL) return NULL;
    int ok = X509_set_version(cert, X509_VERSION_3)
             && voice_set_serial(ctx, cert)
             && voice_set_names(cert)
             && X509_gmtime_adj(X509_getm_notBefore(cert), VOICE_NOT_BEFORE_OFFSET) != NULL
             && X509_gmtime_adj(X509_getm_notAfter(cert), VOICE_NOT_AFTER_OFFSET) != NULL
             && X509_set_pubkey(cert, key)
             && voice_sign(ctx, cert, key);
    if (!ok) {
        X509_free(cert);
        return NULL;
    }
    return cert;
}

static SSL_CTX *voice_make_context(qel_crypto_ctx *ctx, X509 *cert, EVP_PKEY *key) {
    SSL_CTX *tls = SSL_CTX_new_ex(ctx->lib, QEL_PROPQ, TLS_method());
    if (tls == NULL) return NULL;
    SSL_CTX_set_session_cache_mode(tls, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_verify(tls, SSL_VERIFY_NONE, NULL);
    SSL_CTX_set_max_cert_list(tls, VOICE_PEER_CHAIN_MAX);
    int ok = SSL_CTX_set_min_proto_version(tls, TLS1_3_VERSION)
             && SSL_CTX_set_max_proto_version(tls, TLS1_3_VERSION)
             && SSL_CTX_set1_groups_list(tls, VOICE_GROUP)
             && SSL_CTX_set_ciphersuites(tls, VOICE_SUITE)
             && SSL_CTX_set_num_tickets(tls, 0)
             && (SSL_CTX_set_options(tls, SSL_OP_NO_TICKET) & SSL_OP_NO_TICKET) != 0
             && SSL_CTX_set_max_early_data(tls, 0)
             && SSL_CTX_use_certificate(tls, cert) == 1
             && SSL_CTX_use_PrivateKey(tls, key) == 1
             && SSL_CTX_check_private_key(tls) == 1;
    if (!ok) {
        SSL_CTX_free(tls);
        return NULL;
    }
    return tls;
}

static SSL *voice_make_connection(SSL_CTX *tls, int role) {
    SSL *ssl = SSL_new(tls);
    if (ssl == NULL) return NULL;
    BIO *incoming = BIO_new(BIO_s_mem());
    BIO *outgoing = BIO_new(BIO_s_mem());
    if (incoming == NULL || outgoing == NULL) {
        BIO_free(incoming);
        BIO_free(outgoing);
        SSL_free(ssl);
        return NULL;
    }
    SSL_set_bio(ssl, incoming, outgoing); /* the connection now owns both */
    if (role == QEL_VOICE_CLIENT)
        SSL_set_connect_state(ssl);
    else
        SSL_set_accept_state(ssl);
    return ssl;
}

qel_voice_handle *qel_voice_new(qel_crypto_ctx *ctx, const uint8_t *pkcs8, size_t pkcs8_len, int role) {
    if (ctx == NULL || ctx->lib == NULL || pkcs8 == NULL
        || (pkcs8_len != VOICE_PKCS8_SHORT && pkcs8_len != VOICE_PKCS8_LONG)
        || (role != QEL_VOICE_CLIENT && role != QEL_VOICE_SERVER))
        return NULL;

    uint8_t scalar[VOICE_SCALAR_LEN];
    int checked = qel_crypto_p256_scalar_from_pkcs8(ctx, pkcs8, pkcs8_len, scalar);
    OPENSSL_cleanse(scalar, sizeof scalar);
    if (checked != 1) return NULL;

    ERR_clear_error();
    qel_voice_handle *handle = NULL;
    X509 *cert = NULL;
    SSL_CTX *tls = NULL;
    SSL *ssl = NULL;
    EVP_PKEY *key = voice_read_key(ctx, pkcs8, pkcs8_len);
    if (key != NULL) cert = voice_make_certificate(ctx, key);
    if (cert != NULL) tls = voice_make_context(ctx, cert, key);
    if (tls != NULL) ssl = voice_make_connection(tls, role);
    if (ssl != NULL) {
        handle = OPENSSL_zalloc(sizeof *handle);
        if (handle != NULL)
            handle->ssl = ssl;
        else
            SSL_free(ssl);
    }
    /* The connection holds its own references to the context, key and certificate. */
    SSL_CTX_free(tls);
    X509_free(cert);
    EVP_PKEY_free(key);
    ERR_clear_error();
    return handle;
}

void qel_voice_free(qel_voice_handle *handle) {
    if (handle == NULL) return;
    SSL_free(handle->ssl);
    OPENSSL_clear_free(handle, sizeof *handle);
}

/* Empties the thread's error queue when anything is in it. SSL_get_error
 * reads that queue, so nothing stale may sit there before a call that it
 * classifies, and nothing is left behind after a failure. ERR_clear_error
 * walks every slot, so an empty queue is left alone. */
static void voice_clear_stale_errors(void) {
    if (ERR_peek_error() != 0) ERR_clear_error();
}

/* The finished handshake is the fixed profile and nothing else. */
static int voice_negotiated_profile(SSL *ssl) {
    if (SSL_version(ssl) != TLS1_3_VERSION || SSL_session_reused(ssl) != 0) return 0;
    const char *group = SSL_get0_group_name(ssl);
    if (group == NULL || strcmp(group, VOICE_GROUP) != 0) return 0;
    const SSL_CIPHER *suite = SSL_get_current_cipher(ssl);
    if (suite == NULL || SSL_CIPHER_get_protocol_id(suite) != VOICE_SUITE_ID) return 0;
    const char *name = SSL_CIPHER_get_name(suite);
    return name != NULL && strcmp(name, VOICE_SUITE) == 0;
}

int qel_voice_handshake(qel_voice_handle *handle) {
    if (handle == NULL || handle->verified != 0) return -1;
    ERR_clear_error();
    int r = SSL_do_handshake(handle->ssl);
    if (r != 1) {
        int reason = SSL_get_error(handle->ssl, r);
        ERR_clear_error();
        return reason == SSL_ERROR_WANT_READ ? 0 : -1;
    }
    int expected = voice_negotiated_profile(handle->ssl);
    ERR_clear_error();
    if (!expected) return -1;
    handle->verified = 1;
    return 1;
}

int qel_voice_feed(qel_voice_handle *handle, const uint8_t *bytes, size_t len) {
    if (handle == NULL || bytes == NULL || len == 0 || len > QEL_VOICE_BUFFER_MAX) return -1;
    BIO *incoming = SSL_get_rbio(handle->ssl);
    if (incoming == NULL) return -1;
    size_t waiting = BIO_ctrl_pending(incoming);
    if (waiting > QEL_VOICE_BUFFER_MAX || len > QEL_VOICE_BUFFER_MAX - waiting) return -1;
    int written = BIO_write(incoming, bytes, (int)len);
    if (written < 0 || (size_t)written != len) {
        ERR_clear_error();
        return -1;
    }
    return 1;
}

int qel_voice_drain(qel_voice_handle *handle, uint8_t *out, size_t cap) {
    if (handle == NULL || out == NULL || cap == 0 || cap > QEL_VOICE_BUFFER_MAX) return -1;
    BIO *outgoing = SSL_get_wbio(handle->ssl);
    if (outgoing == NULL) return -1;
    size_t waiting = BIO_ctrl_pending(outgoing);
    if (waiting > QEL_VOICE_BUFFER_MAX) return -1;
    if (waiting == 0) return 0;
    size_t want = waiting < cap ? waiting : cap;
    int copied = BIO_read(outgoing, out, (int)want);
    if (copied < 0 || (size_t)copied != want) {
        ERR_clear_error();
        return -1;
    }
    return copied;
}

int qel_voice_outgoing(qel_voice_handle *handle) {
    if (handle == NULL) return -1;
    BIO *outgoing = SSL_get_wbio(handle->ssl);
    if (outgoing == NULL) return -1;
    size_t waiting = BIO_ctrl_pending(outgoing);
    if (waiting > QEL_VOICE_BUFFER_MAX) return -1;
    return (int)waiting;
}

int qel_voice_read(qel_voice_handle *handle, uint8_t *out, size_t cap) {
    if (handle == NULL || out == NULL || cap == 0 || cap > QEL_VOICE_PIECE_MAX || handle->verified == 0)
        return -1;
    voice_clear_stale_errors();
    size_t count = 0;
    int r = SSL_read_ex(handle->ssl, out, cap, &count);
    if (r == 1 && count > 0 && count <= cap) return (int)count;
    int reason = r == 1 ? SSL_ERROR_NONE : SSL_get_error(handle->ssl, r);
    voice_clear_stale_errors();
    return reason == SSL_ERROR_WANT_READ ? 0 : -1;
}

int qel_voice_pending(qel_voice_handle *handle) {
    if (handle == NULL) return -1;
    if (handle->verified == 0) return 0;
    BIO *incoming = SSL_get_rbio(handle->ssl);
    if (incoming == NULL) return 0;
    size_t waiting = BIO_ctrl_pending(incoming);
    if (waiting > QEL_VOICE_BUFFER_MAX) waiting = QEL_VOICE_BUFFER_MAX;
    int opened = SSL_pending(handle->ssl);
    if (opened < 0) opened = 0;
    size_t total = waiting + (size_t)opened;
    /* Bytes the record layer took in but has not opened yet. */
    if (total == 0 && SSL_has_pending(handle->ssl)) total = 1;
    return (int)total;
}

int qel_voice_write(qel_voice_handle *handle, const uint8_t *bytes, size_t len) {
    if (handle == NULL || bytes == NULL || len == 0 || len > QEL_VOICE_PIECE_MAX || handle->verified == 0)
        return -1;
    voice_clear_stale_errors();
    size_t written = 0;
    int r = SSL_write_ex(handle->ssl, bytes, len, &written);
    if (r != 1 || written != len) {
        ERR_clear_error();
        return -1;
    }
    return 1;
}

int qel_voice_finished(qel_voice_handle *handle, uint8_t out[64]) {
    if (out != NULL) OPENSSL_cleanse(out, QEL_VOICE_FINISHED_MAX);
    if (handle == NULL || out == NULL || handle->verified == 0) return -1;
    /* The client's Finished: sent by the client, received by the server. */
    size_t len = SSL_is_server(handle->ssl)
                     ? SSL_get_peer_finished(handle->ssl, out, QEL_VOICE_FINISHED_MAX)
                     : SSL_get_finished(handle->ssl, out, QEL_VOICE_FINISHED_MAX);
    if (len < 1 || len > QEL_VOICE_FINISHED_MAX) {
        OPENSSL_cleanse(out, QEL_VOICE_FINISHED_MAX);
        return -1;
    }
    return (int)len;
}

int qel_voice_certificate(qel_voice_handle *handle, int own, uint8_t *out, size_t cap) {
    if (handle == NULL || out == NULL || handle->verified == 0) return -1;
    X509 *cert = own != 0 ? SSL_get_certificate(handle->ssl) : SSL_get0_peer_certificate(handle->ssl);
    if (cert == NULL) return -1;
    int len = i2d_X509(cert, NULL);
    if (len < 1 || len > QEL_VOICE_CERT_MAX || (size_t)len > cap) {
        ERR_clear_error();
        return -1;
    }
    unsigned char *p = out;
    int written = i2d_X509(cert, &p);
    if (written != len) {
        OPENSSL_cleanse(out, (size_t)len);
        ERR_clear_error();
        return -1;
    }
    return len;
}

int qel_voice_spki(qel_crypto_ctx *ctx, const uint8_t *cert, size_t cert_len, uint8_t spki_out[91]) {
    if (spki_out != NULL) OPENSSL_cleanse(spki_out, QEL_VOICE_SPKI_LEN);
    if (spki_out == NULL || ctx == NULL || ctx->lib == NULL || cert == NULL || cert_len == 0
        || cert_len > QEL_VOICE_CERT_MAX)
        return -1;

    ERR_clear_error();
    int ok = 0;
    EVP_PKEY *key = NULL;
    X509 *parsed = X509_new_ex(ctx->lib, QEL_PROPQ);
    const unsigned char *p = cert;
    /* On a parse failure d2i_X509 frees the object and sets it to NULL. */
    if (parsed != NULL && d2i_X509(&parsed, &p, (long)cert_len) != NULL && p == cert + cert_len)
        key = X509_get_pubkey(parsed);
    if (key != NULL && EVP_PKEY_is_a(key, "EC")
        && EVP_PKEY_set_utf8_string_param(key, OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT,
                                          OSSL_PKEY_EC_POINT_CONVERSION_FORMAT_UNCOMPRESSED)
        && i2d_PUBKEY(key, NULL) == QEL_VOICE_SPKI_LEN) {
        unsigned char *q = spki_out;
        ok = i2d_PUBKEY(key, &q) == QEL_VOICE_SPKI_LEN;
    }
    EVP_PKEY_free(key);
    X509_free(parsed);
    ERR_clear_error();
    if (ok) ok = qel_crypto_canonical_p256(ctx, spki_out, QEL_VOICE_SPKI_LEN) == 1;
    if (!ok) {
        OPENSSL_cleanse(spki_out, QEL_VOICE_SPKI_LEN);
        ERR_clear_error();
        return -1;
    }
    return 1;
}
