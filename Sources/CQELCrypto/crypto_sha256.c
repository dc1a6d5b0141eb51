/* SHA-256 fed in chunks, over the library's digest interface. */
#include "CQELCrypto/qel_sha256.h"

#include "CQELCrypto/Detail/crypto_internal.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <string.h>

/* Carries one hash from init through any number of updates to a single final, with the state field
   deciding what later calls may do. A successful final makes an open run finished, a misuse or
   library failure makes it failed, and no path leads back to open. Free ends a run from any state. */
enum { RUN_OPEN = 0, RUN_FINISHED = 1, RUN_FAILED = 2 };

struct qel_crypto_sha256_run {
    EVP_MD_CTX *md; /* owned; holds its own reference to the digest */
    int state;
};

qel_crypto_sha256_run *qel_crypto_sha256_init(qel_crypto_ctx *ctx) {
    if (ctx == NULL) return NULL;
    ERR_clear_error();
    /* Zeroed memory leaves md NULL until it is assigned, so the failure path below can pass a
       half-built run to qel_crypto_sha256_free. */
    qel_crypto_sha256_run *run = OPENSSL_zalloc(sizeof *run);
    EVP_MD *alg = run != NULL ? EVP_MD_fetch(ctx->lib, "SHA256", QEL_PROPQ) : NULL;
    if (alg != NULL) run->md = EVP_MD_CTX_new();
    int ok = run != NULL && run->md != NULL && EVP_DigestInit_ex2(run->md, alg, NULL) == 1
             && EVP_MD_get_size(alg) == QEL_CRYPTO_SHA256_LEN;
    EVP_MD_free(alg);
    if (!ok) {
        qel_crypto_sha256_free(run);
        qel_crypto_internal();
        return NULL;
    }
    run->state = RUN_OPEN;
    return run;
}

int qel_crypto_sha256_update(qel_crypto_sha256_run *run, const uint8_t *data, size_t len) {
    if (run == NULL) return -1;
    /* The state is tested before the length, so even an empty update on a finished run returns -1
       and turns it into a failed one. */
    if (run->state != RUN_OPEN || (data == NULL && len > 0)) {
        run->state = RUN_FAILED;
        return -1;
    }
    if (len == 0) return 1;
    ERR_clear_error();
    if (EVP_DigestUpdate(run->md, data, len) != 1) {
        run->state = RUN_FAILED;
        return qel_crypto_internal();
    }
    return 1;
}

int qel_crypto_sha256_final(qel_crypto_sha256_run *run, uint8_t out[32]) {
    if (run == NULL) return -1;
    if (out == NULL || run->state != RUN_OPEN) {
        run->state = RUN_FAILED;
        return -1;
    }
    ERR_clear_error();
    /* The library writes to this local buffer, sized for its largest digest, so out stays
       untouched unless the call succeeds and the length is 32. */
    uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned int digest_len = 0;
    int ok = EVP_DigestFinal_ex(run->md, digest, &digest_len) == 1 && digest_len == QEL_CRYPTO_SHA256_LEN;
    run->state = ok ? RUN_FINISHED : RUN_FAILED;
    /* The digest may be of secret bytes: the copy is wiped on every path. */
    if (ok) memcpy(out, digest, QEL_CRYPTO_SHA256_LEN);
    OPENSSL_cleanse(digest, sizeof digest);
    return ok ? 1 : qel_crypto_internal();
}

void qel_crypto_sha256_free(qel_crypto_sha256_run *run) {
    if (run == NULL) return;
    /* Freeing the digest context clears the state it holds. */
    EVP_MD_CTX_free(run->md);
    OPENSSL_clear_free(run, sizeof *run);
}
