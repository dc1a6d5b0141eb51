/* The in-memory TLS 1.3 engine: one connection over caller-fed buffers.
 *
 * The engine never touches a socket: the caller feeds what its transport
 * received, drains what must be sent, and reads and writes application data.
 * The profile is fixed (TLS 1.3, group SecP384r1MLKEM1024, suite
 * TLS_AES_256_GCM_SHA384, no tickets, resumption or early data). The library
 * verifies no peer certificate: the caller compares the peer's key read with
 * qel_voice_spki and binds its own proofs to qel_voice_finished.
 *
 * Calling order: qel_voice_new; then, until qel_voice_handshake returns 1,
 * call it, drain and send all waiting output, and feed what arrives (the
 * client drains after its first call and again after the call that returns
 * 1); then qel_voice_finished and qel_voice_certificate; then any mix of
 * write plus drain and feed plus read; finally qel_voice_free.
 *
 * Results: 1 or a byte count on success, 0 where more input is needed
 * (handshake, read) or nothing waits (drain), -1 on every failure. Calls on
 * one handle must not overlap; different handles may be used on different
 * threads at once. */
#ifndef QEL_VOICE_H
#define QEL_VOICE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qel_crypto_ctx qel_crypto_ctx;
typedef struct qel_voice_handle qel_voice_handle;

enum {
    QEL_VOICE_CLIENT = 0,
    QEL_VOICE_SERVER = 1,
    QEL_VOICE_BUFFER_MAX = 131072, /* bytes that may wait in either buffer */
    QEL_VOICE_PIECE_MAX = 16384,   /* application data per read or write */
    QEL_VOICE_CERT_MAX = 16384,    /* an exported certificate */
    QEL_VOICE_FINISHED_MAX = 64,
    QEL_VOICE_SPKI_LEN = 91
};

/* qel_voice_new makes a connection for role 0 (client) or 1 (server) with a
 * fresh self-signed certificate of the P-256 identity key in pkcs8 (one of
 * the two exact 67- or 138-byte forms). Returns the handle, or NULL for a
 * NULL ctx or key, another length or role, a key that fails the PKCS#8
 * check, or any library failure (nothing is kept then). The checked scalar
 * is wiped at once. May run concurrently with any other call. */
qel_voice_handle *qel_voice_new(qel_crypto_ctx *ctx, const uint8_t *pkcs8, size_t pkcs8_len, int role);

/* qel_voice_free frees the connection, its buffers and the cleared handle;
 * NULL is allowed. Not concurrently with other calls on the handle. */
void qel_voice_free(qel_voice_handle *handle);

/* qel_voice_handshake advances the handshake. Returns 1 when it finished
 * with TLS 1.3, the fixed group and suite and no resumption (the handle is
 * then verified), 0 when it waits for more input, -1 on failure, a finish
 * with another profile, or a handshake already done. A failed handle stays
 * unusable for data. Not concurrently with other calls on the handle. */
int qel_voice_handshake(qel_voice_handle *handle);

/* qel_voice_feed queues len received bytes. Returns 1 when all were taken,
 * -1 for a NULL argument, len 0, or more than 131,072 bytes waiting with
 * them (nothing is queued then). Not concurrently with other calls on the
 * handle. */
int qel_voice_feed(qel_voice_handle *handle, const uint8_t *bytes, size_t len);

/* qel_voice_drain moves up to cap waiting bytes to out. Returns their count,
 * 0 when nothing waits, -1 for a NULL argument, cap 0 or above 131,072, or
 * more than 131,072 bytes waiting (written without draining); out is not
 * cleared. Not concurrently with other calls on the handle. */
int qel_voice_drain(qel_voice_handle *handle, uint8_t *out, size_t cap);

/* qel_voice_outgoing gives how many bytes wait for qel_voice_drain, so a
 * caller can drain them all at once into room of that size. Returns their
 * count (0 when nothing waits), or -1 for a NULL handle or more than 131,072
 * bytes waiting (a drain fails then). Changes nothing. Not concurrently with
 * other calls on the handle. */
int qel_voice_outgoing(qel_voice_handle *handle);

/* qel_voice_read reads up to cap (1…16,384) plaintext bytes into out.
 * Returns their count, 0 when more input is needed, -1 before the handshake,
 * for a bad argument, a damaged record or the peer's close; out is not
 * cleared. Not concurrently with other calls on the handle. */
int qel_voice_read(qel_voice_handle *handle, uint8_t *out, size_t cap);

/* qel_voice_pending gives how many received bytes the connection holds that
 * a qel_voice_read can still use without new input: the plaintext of a
 * record already opened and not yet read, plus fed ciphertext not yet taken
 * in (counted as at most 131,072). When it returns 0 a read would only ask
 * for more input, so a caller may feed first. 0 before the handshake, -1
 * for a NULL handle. Changes nothing. Not concurrently with other calls on
 * the handle. */
int qel_voice_pending(qel_voice_handle *handle);

/* qel_voice_write writes len (1…16,384) bytes as application data; the
 * records wait for qel_voice_drain. Returns 1 when all were written, -1
 * before the handshake, for a bad argument or a library failure. Not
 * concurrently with other calls on the handle. */
int qel_voice_write(qel_voice_handle *handle, const uint8_t *bytes, size_t len);

/* qel_voice_finished copies the verify data of the client's Finished message
 * (the same bytes on both ends, 48 with this suite) into out. Returns its
 * length, or -1 before the handshake or for a NULL argument. out is cleared
 * first and again on failure. Not concurrently with other calls on the
 * handle. */
int qel_voice_finished(qel_voice_handle *handle, uint8_t out[64]);

/* qel_voice_certificate writes the DER of the own (own non-zero) or the
 * peer's (own 0) certificate to out. Returns its length (1…16,384), or -1
 * before the handshake, when there is none (the server has no peer
 * certificate) or when it is longer than cap; out is written only on
 * success. Not concurrently with other calls on the handle. */
int qel_voice_certificate(qel_voice_handle *handle, int own, uint8_t *out, size_t cap);

/* qel_voice_spki writes the 91-byte P-256 SubjectPublicKeyInfo (named curve,
 * uncompressed point) of the key in the DER certificate cert. Returns 1, or
 * -1 for a NULL argument, cert_len 0 or above 16,384, DER that does not
 * parse exactly, or a key that is not a canonical P-256 key. The signature
 * and validity of the certificate are not examined. spki_out is cleared first
 * and again on failure. May run concurrently with any other call. */
int qel_voice_spki(qel_crypto_ctx *ctx, const uint8_t *cert, size_t cert_len, uint8_t spki_out[91]);

#ifdef __cplusplus
}
#endif

#endif
