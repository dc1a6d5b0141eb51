/* The in-memory TLS 1.3 engine: one connection over caller-fed buffers. */
#ifndef QEL_VOICE_H
#define QEL_VOICE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qel_crypto_ctx qel_crypto_ctx;
typedef struct qel_voice_handle qel_voice_handle;

qel_voice_handle *qel_voice_new(qel_crypto_ctx *ctx, const uint8_t *pkcs8, size_t pkcs8_len, int role);
void qel_voice_free(qel_voice_handle *handle);
int qel_voice_handshake(qel_voice_handle *handle);
int qel_voice_feed(qel_voice_handle *handle, const uint8_t *bytes, size_t len);
int qel_voice_drain(qel_voice_handle *handle, uint8_t *out, size_t cap);
int qel_voice_read(qel_voice_handle *handle, uint8_t *out, size_t cap);
int qel_voice_write(qel_voice_handle *handle, const uint8_t *bytes, size_t len);
int qel_voice_finished(qel_voice_handle *handle, uint8_t out[64]);
int qel_voice_certificate(qel_voice_handle *handle, int own, uint8_t *out, size_t cap);
int qel_voice_spki(qel_crypto_ctx *ctx, const uint8_t *cert, size_t cert_len, uint8_t spki_out[91]);

#ifdef __cplusplus
}
#endif

#endif
