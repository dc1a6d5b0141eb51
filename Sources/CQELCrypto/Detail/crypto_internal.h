/* Shared between the files of the crypto library; not for other modules. */
#ifndef QEL_CRYPTO_INTERNAL_H
#define QEL_CRYPTO_INTERNAL_H

#include "CQELCrypto/qel_crypto.h"

#include <openssl/types.h>

struct qel_crypto_ctx {
    OSSL_LIB_CTX *lib; /* the process-wide library context; never freed */
};

#define QEL_PROPQ "provider=default"

/* qel_crypto_failure drains the calling thread's error queue and returns -1
 * when it held an internal or allocation error, else 0. */
int qel_crypto_failure(void);

#endif
