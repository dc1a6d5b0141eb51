#include "CQELCrypto/Detail/crypto_internal.h"

#include <openssl/crypto.h>
#include <openssl/provider.h>
#include <stdlib.h>

static CRYPTO_ONCE shared_once = CRYPTO_ONCE_STATIC_INIT;
static OSSL_LIB_CTX *shared_lib = NULL;

static void shared_init(void) {
    OSSL_LIB_CTX *lib = OSSL_LIB_CTX_new();
    if (lib == NULL) return;
    shared_lib = lib;
}

qel_crypto_ctx *qel_crypto_create(void) {
    if (!CRYPTO_THREAD_run_once(&shared_once, shared_init) || shared_lib == NULL) return NULL;
    qel_crypto_ctx *ctx = calloc(1, sizeof *ctx);
    if (ctx != NULL) ctx->lib = shared_lib;
    return ctx;
}

void qel_crypto_destroy(qel_crypto_ctx *ctx) { free(ctx); }

const char *qel_crypto_version(void) { return OpenSSL_version(OPENSSL_VERSION); }
