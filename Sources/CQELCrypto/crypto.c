#include "CQELCrypto/Detail/crypto_internal.h"

#include <openssl/core.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/provider.h>
#include <stdlib.h>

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
