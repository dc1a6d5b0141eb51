/* SHA-256 over bytes that arrive in chunks, so that a file of any size is
 * hashed while it is read and never held whole. The digest equals the
 * one-shot qel_crypto_sha256 of the same bytes joined. Results are 1 for
 * success and -1 for a misuse or an internal failure; there is no 0. One
 * running hash belongs to one thread at a time; different ones may run
 * concurrently. Each call leaves the calling thread's error queue empty. */
#ifndef QEL_SHA256_H
#define QEL_SHA256_H

#include "CQELCrypto/qel_crypto.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qel_crypto_sha256_run qel_crypto_sha256_run;

/* qel_crypto_sha256_init returns a new running hash over no bytes yet, or
 * NULL for a NULL ctx, no memory or a library failure. The handle ctx may be
 * destroyed afterwards; the running hash keeps what it needs. Free it with
 * qel_crypto_sha256_free. May run concurrently. */
qel_crypto_sha256_run *qel_crypto_sha256_init(qel_crypto_ctx *ctx);

/* qel_crypto_sha256_update feeds len bytes of data: 1; -1 for a NULL run, a
 * NULL data with len above 0, a run already finished or failed, or a
 * library failure. After any -1 for a run, the run is failed: every later
 * update and final answers -1. len 0 feeds nothing. */
int qel_crypto_sha256_update(qel_crypto_sha256_run *run, const uint8_t *data, size_t len);

/* qel_crypto_sha256_final writes the digest of every byte fed to out: 1;
 * -1 for a NULL run or out, a run already finished or failed, or a library
 * failure (the run is failed after any -1). out is written only on success.
 * The run then takes nothing more (update and final answer -1); free it. */
int qel_crypto_sha256_final(qel_crypto_sha256_run *run, uint8_t out[32]);

/* qel_crypto_sha256_free clears and frees a running hash in any state;
 * nothing for NULL. */
void qel_crypto_sha256_free(qel_crypto_sha256_run *run);

#ifdef __cplusplus
}
#endif

#endif
