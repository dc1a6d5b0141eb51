/*
 * Runs both sides of a TLS handshake in memory, carrying bytes between them without a socket.
 * runHandshake knows only the Endpoint interface, so an engine handle in VoiceEndpoint and a
 * libssl connection in PeerEndpoint can be paired freely: what one end drains is fed to the other
 * until both have a result. Once connected, transfer and readUpTo move application bytes between
 * engine handles. The remaining helpers write P-256 keys in two PKCS#8 layouts and build
 * certificates, one of which a libssl server end presents.
 */
#include "VoiceTLSSupport.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

namespace qel::voicetest {

namespace {

constexpr std::array<std::uint8_t, 35> shortPrefix{
    0x30, 0x41, 0x02, 0x01, 0x00, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48,
    0xce, 0x3d, 0x02, 0x01, 0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03,
    0x01, 0x07, 0x04, 0x27, 0x30, 0x25, 0x02, 0x01, 0x01, 0x04, 0x20};
constexpr std::array<std::uint8_t, 36> longPrefix{
    0x30, 0x81, 0x87, 0x02, 0x01, 0x00, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86,
    0x48, 0xce, 0x3d, 0x02, 0x01, 0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d,
    0x03, 0x01, 0x07, 0x04, 0x6d, 0x30, 0x6b, 0x02, 0x01, 0x01, 0x04, 0x20};
constexpr std::array<std::uint8_t, 5> pointTag{0xa1, 0x44, 0x03, 0x42, 0x00};

}  // namespace

// The prefix is constant and does not adapt to its input, so the scalar has to be 32 bytes: 35 +
// 32 gives the 67 bytes of the short form.
Bytes shortPkcs8(ByteView scalar) {
    Bytes out(shortPrefix.begin(), shortPrefix.end());
    out.insert(out.end(), scalar.begin(), scalar.end());
    return out;
}

// Sizes add up as 36 + 32 + 5 + 65 = 138, which holds only for a 32-byte scalar and a 65-byte
// point; neither length is checked here.
Bytes longPkcs8(ByteView scalar, ByteView point65) {
    Bytes out(longPrefix.begin(), longPrefix.end());
    out.insert(out.end(), scalar.begin(), scalar.end());
    out.insert(out.end(), pointTag.begin(), pointTag.end());
    out.insert(out.end(), point65.begin(), point65.end());
    return out;
}

Identity makeIdentity(qel_crypto_ctx* ctx) {
    Identity id;
    id.scalar.resize(32);
    if (qel_crypto_random(ctx, id.scalar.data(), id.scalar.size()) != 1)
        throw std::runtime_error("random failed");
    // The scalar is big-endian, so clearing the top bit keeps it under 2^255, while the P-256
    // order starts with 0xff bytes. No retry loop is needed.
    id.scalar[0] &= 0x7f;  // below the group order
    id.scalar[31] |= 0x01; // never zero
    id.spki.resize(91);
    if (qel_crypto_p256_from_scalar(ctx, id.scalar.data(), id.spki.data()) != 1)
        throw std::runtime_error("public key failed");
    id.shortForm = shortPkcs8(id.scalar);
    // The public point is the last part of the 91-byte SPKI: 91 - 26 = 65 bytes.
    id.longForm = longPkcs8(id.scalar, ByteView(id.spki).subspan(26));
    return id;
}

// An empty view counts as accepted and never reaches the engine, so the pump can pass on a round
// without output.
bool VoiceEndpoint::feed(ByteView bytes) {
    return bytes.empty() || qel_voice_feed(handle_, bytes.data(), bytes.size()) == 1;
}

// Appends chunk by chunk until the engine reports 0. On a failure, chunks taken earlier stay in
// out.
bool VoiceEndpoint::drain(Bytes& out) {
    std::array<std::uint8_t, 4096> chunk{};
    for (;;) {
        int n = qel_voice_drain(handle_, chunk.data(), chunk.size());
        if (n < 0) return false;
        if (n == 0) return true;
        out.insert(out.end(), chunk.begin(), chunk.begin() + n);
    }
}

// A failed setup step leaves ssl_ null instead of throwing, so ready() has to be checked before
// the other methods, which use ssl_ unchecked.
PeerEndpoint::PeerEndpoint(bool server, const PeerProfile& profile) {
    std::unique_ptr<SSL_CTX, SSLCtxFree> ctx(SSL_CTX_new(TLS_method()));
    if (!ctx) return;
    bool ok = SSL_CTX_set_min_proto_version(ctx.get(), profile.minVersion) == 1
              && SSL_CTX_set_max_proto_version(ctx.get(), profile.maxVersion) == 1
              && SSL_CTX_set1_groups_list(ctx.get(), profile.groups.c_str()) == 1
              && SSL_CTX_set_ciphersuites(ctx.get(), profile.suites.c_str()) == 1
              && SSL_CTX_set_cipher_list(ctx.get(), profile.ciphers.c_str()) == 1;
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_NONE, nullptr);
    if (ok && server) {
        Key key = makeP256Key();
        Cert cert = key ? makeSelfSigned(key.get(), true, profile.certificatePadding) : nullptr;
        // The context takes its own references, so key and cert may be released when this block
        // ends.
        ok = cert && SSL_CTX_use_certificate(ctx.get(), cert.get()) == 1
             && SSL_CTX_use_PrivateKey(ctx.get(), key.get()) == 1;
    }
    if (!ok) {
        ERR_clear_error();
        return;
    }
    ssl_.reset(SSL_new(ctx.get()));
    if (!ssl_) return;
    // SSL_set_bio takes ownership of both buffers: the first holds input written by feed, the
    // second output collected by drain. The SSL also keeps its own reference to the context, which
    // the local pointer drops on return.
    SSL_set_bio(ssl_.get(), BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
    if (server)
        SSL_set_accept_state(ssl_.get());
    else
        SSL_set_connect_state(ssl_.get());
}

int PeerEndpoint::handshake() {
    int r = SSL_do_handshake(ssl_.get());
    if (r == 1) return 1;
    // SSL_get_error looks at the thread's error queue, so the queue may be cleared only after this
    // call; leftovers could distort the result of a later one.
    int reason = SSL_get_error(ssl_.get(), r);
    ERR_clear_error();
    return reason == SSL_ERROR_WANT_READ ? 0 : -1;
}

bool PeerEndpoint::feed(ByteView bytes) {
    if (bytes.empty()) return true;
    return BIO_write(SSL_get_rbio(ssl_.get()), bytes.data(), static_cast<int>(bytes.size()))
           == static_cast<int>(bytes.size());
}

bool PeerEndpoint::drain(Bytes& out) {
    BIO* wbio = SSL_get_wbio(ssl_.get());
    std::size_t waiting = BIO_ctrl_pending(wbio);
    std::size_t start = out.size();
    out.resize(start + waiting);
    // Reading an empty memory buffer does not return 0 but signals a retry, so the case of nothing
    // waiting is settled before BIO_read.
    return waiting == 0
           || BIO_read(wbio, out.data() + start, static_cast<int>(waiting)) == static_cast<int>(waiting);
}

// The client moves first in each round and its output reaches the server before the server's turn.
// For TLS 1.3 without a retry: round 0 carries the ClientHello and the server's flight, in round 1
// the client finishes and its last message lets the server finish, and round 2 stops at the top.
// The limit of 16 rounds bounds ends that keep asking for input.
HandshakeOutcome runHandshake(Endpoint& client, Endpoint& server) {
    HandshakeOutcome result;
    for (int round = 0; round < 16; ++round) {
        if (result.client != 0 && result.server != 0) break;
        bool progressed = false;
        Bytes toServer;
        if (result.client == 0) result.client = client.handshake();
        // Draining goes on even after this end finished or failed, because its last message or
        // alert may still be waiting and the other end needs it.
        if (!client.drain(toServer) || !server.feed(toServer)) {
            result.moved = false;
            break;
        }
        Bytes toClient;
        if (result.server == 0) result.server = server.handshake();
        if (!server.drain(toClient) || !client.feed(toClient)) {
            result.moved = false;
            break;
        }
        progressed = !toServer.empty() || !toClient.empty();
        if (!progressed && (result.client != 0 || result.server != 0)) {
            // One end is done or failed and nothing is on the way: give the
            // other one last look at what it has.
            if (result.client == 0) result.client = client.handshake();
            if (result.server == 0) result.server = server.handshake();
            break;
        }
    }
    return result;
}

// A source with nothing waiting counts as success, since feed accepts an empty view.
bool transfer(qel_voice_handle* from, qel_voice_handle* to) {
    VoiceEndpoint source(from);
    VoiceEndpoint sink(to);
    Bytes bytes;
    return source.drain(bytes) && sink.feed(bytes);
}

// The count is compared with the whole of out, including what it held before, so a caller that got
// 0 can transfer more and call again with the same buffer. Whole pieces are appended, so out may
// pass the count: with count 10 and pieces of 7 bytes it ends at 14.
int readUpTo(qel_voice_handle* handle, std::size_t count, Bytes& out) {
    std::array<std::uint8_t, QEL_VOICE_PIECE_MAX> piece{};
    while (out.size() < count) {
        int n = qel_voice_read(handle, piece.data(), piece.size());
        if (n < 0) return -1;
        if (n == 0) return 0;
        out.insert(out.end(), piece.begin(), piece.begin() + n);
    }
    return 1;
}

Key makeP256Key() { return Key(EVP_EC_gen("P-256")); }

Cert makeSelfSigned(EVP_PKEY* key, bool withDigest, std::size_t padding) {
    Cert cert(X509_new());
    if (!cert) return nullptr;
    if (padding > 0) {
        std::string filler(padding, 'x');
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, nullptr, NID_netscape_comment, filler.c_str());
        bool added = ext != nullptr && X509_add_ext(cert.get(), ext, -1) == 1;
        // X509_add_ext stores a copy, so the extension is freed whether or not it was added;
        // freeing null is harmless.
        X509_EXTENSION_free(ext);
        if (!added) return nullptr;
    }
    // The name belongs to the certificate and must not be freed. The chain below runs in order:
    // the CN is added before the name is copied as issuer, and signing comes last because the
    // signature covers the other fields.
    X509_NAME* name = X509_get_subject_name(cert.get());
    bool ok = X509_set_version(cert.get(), X509_VERSION_3) == 1
              && ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 7) == 1
              && X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                            reinterpret_cast<const unsigned char*>("peer"), -1, -1, 0) == 1
              && X509_set_issuer_name(cert.get(), name) == 1
              && X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60) != nullptr
              && X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400) != nullptr
              && X509_set_pubkey(cert.get(), key) == 1
              && X509_sign(cert.get(), key, withDigest ? EVP_sha256() : nullptr) > 0;
    if (!ok) return nullptr;
    return cert;
}

Bytes derOf(X509* cert) {
    int len = i2d_X509(cert, nullptr);
    if (len <= 0) return {};
    Bytes out(static_cast<std::size_t>(len));
    // i2d_X509 advances the pointer it is given, so it gets a copy of the buffer's address. The
    // first call, with null, only measured the length.
    unsigned char* p = out.data();
    i2d_X509(cert, &p);
    return out;
}

}  // namespace qel::voicetest
