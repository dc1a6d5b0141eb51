/* Shared between the files of the crypto library; not for other modules. */
#ifndef QEL_CRYPTO_INTERNAL_H
#define QEL_CRYPTO_INTERNAL_H

#include "CQELCrypto/qel_crypto.h"

#include <openssl/types.h>

struct qel_crypto_ctx {
    OSSL_LIB_CTX *lib; /* the process-wide library context; never freed */
};

#define QEL_PROPQ "provider=default"

/* What a key object signs with. */
enum { QEL_KEY_P256 = 1, QEL_KEY_MLDSA87 = 2 };

struct qel_crypto_key {
    EVP_PKEY *pkey; /* owned; a private key pair */
    int kind;
};

/* qel_crypto_key_wrap takes pkey into a new key object of kind; NULL (pkey
 * freed) when no memory is left. */
qel_crypto_key *qel_crypto_key_wrap(EVP_PKEY *pkey, int kind);

/* Largest message that is signed or verified. */
#define QEL_MESSAGE_MAX ((size_t)QEL_CRYPTO_MESSAGE_MAX)

/* Largest key or signature handed to a verification. */
#define QEL_VERIFY_INPUT_MAX ((size_t)65535)

/* qel_crypto_failure drains the calling thread's error queue and returns -1
 * when it held an internal or allocation error, else 0. */
int qel_crypto_failure(void);

/* qel_crypto_verify_body runs a one-shot digest-verify of sig over msg with
 * key (md NULL for algorithms without a digest): 1 valid, 0 invalid (any
 * other library result, classified), -1 when a context cannot be made or
 * initialised or the queue held an internal error. Leaves the queue empty. */
int qel_crypto_verify_body(OSSL_LIB_CTX *lib, EVP_PKEY *key, const char *md, const uint8_t *msg,
                           size_t msg_len, const uint8_t *sig, size_t sig_len);

/* qel_crypto_internal drains the error queue and returns -1: the ending of a
 * path that failed inside the library for a reason that is no rejection. */
int qel_crypto_internal(void);

#endif
