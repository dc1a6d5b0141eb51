/*
 * Sets up a verified loopback connection entirely in the constructor, so the caller can use ssl()
 * at once. The constructor starts listening, launches the server thread, then connects and
 * handshakes from the calling thread while the other side accepts. The server thread handles one
 * connection and releases its own end when the callback returns. Destruction ends the client's
 * side first and then waits for that thread.
 */
#pragma once

// One TLS 1.3 connection on 127.0.0.1 between the benchmark's thread and a
// server thread of its own, made with the stand's CA and leaf: the floors
// of the transfer benchmarks measure the same library over it.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

namespace qel::bench {

// The release function is part of the type, so only the pointer is stored; a null left by a failed
// parse is skipped.
template <class T, void (*Free)(T*)>
struct Owned {
    T* p = nullptr;
    ~Owned() {
        if (p) Free(p);
    }
};

struct LoopbackCertificates {
    std::string caPEM, leafPEM, leafKeyPEM;
};

class LoopbackTLS {
public:
    // `serve` runs on the server thread with the accepted connection until
    // it returns; with `noDelay` both ends send small writes at once.
    LoopbackTLS(const LoopbackCertificates& inputs, std::function<void(SSL*)> serve, bool noDelay) {
        server_.p = SSL_CTX_new(TLS_server_method());
        client_.p = SSL_CTX_new(TLS_client_method());
        SSL_CTX_set_min_proto_version(server_.p, TLS1_3_VERSION);
        SSL_CTX_set_min_proto_version(client_.p, TLS1_3_VERSION);
        // A memory BIO reads the string in place without copying it, so the PEM text must stay
        // alive until parsed, which happens below.
        Owned<BIO, BIO_free_all> leaf{BIO_new_mem_buf(inputs.leafPEM.data(), static_cast<int>(inputs.leafPEM.size()))};
        Owned<BIO, BIO_free_all> key{BIO_new_mem_buf(inputs.leafKeyPEM.data(), static_cast<int>(inputs.leafKeyPEM.size()))};
        Owned<BIO, BIO_free_all> ca{BIO_new_mem_buf(inputs.caPEM.data(), static_cast<int>(inputs.caPEM.size()))};
        Owned<X509, X509_free> leafCert{PEM_read_bio_X509(leaf.p, nullptr, nullptr, nullptr)};
        Owned<EVP_PKEY, EVP_PKEY_free> leafKey{PEM_read_bio_PrivateKey(key.p, nullptr, nullptr, nullptr)};
        Owned<X509, X509_free> caCert{PEM_read_bio_X509(ca.p, nullptr, nullptr, nullptr)};
        // The contexts take their own references, so the local owners may free theirs. The key
        // goes in after the certificate, so a mismatched pair is refused here.
        if (!leafCert.p || !leafKey.p || !caCert.p || SSL_CTX_use_certificate(server_.p, leafCert.p) != 1 ||
            SSL_CTX_use_PrivateKey(server_.p, leafKey.p) != 1 ||
            X509_STORE_add_cert(SSL_CTX_get_cert_store(client_.p), caCert.p) != 1) {
            throw std::runtime_error("TLS set-up");
        }
        SSL_CTX_set_verify(client_.p, SSL_VERIFY_PEER, nullptr);

        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        // The port was left zero, so the kernel picks a free one; getsockname writes it back into
        // address for the connect below.
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listener, 1) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            ::close(listener);
            throw std::runtime_error("listen");
        }
        // Listening has already begun, so the client's connect can queue before accept runs. The
        // thread keeps this, so the object must stay put.
        server_thread_ = std::thread([this, listener, noDelay, serve = std::move(serve)] {
            const int fd = ::accept(listener, nullptr, nullptr);
            ::close(listener);
            if (fd < 0) return;
            if (noDelay) setNoDelay(fd);
            SSL* ssl = SSL_new(server_.p);
            SSL_set_fd(ssl, fd);
            if (SSL_accept(ssl) == 1) serve(ssl);
            SSL_free(ssl);
            ::close(fd);
        });
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error("connect");
        }
        if (noDelay) setNoDelay(fd_);
        ssl_ = SSL_new(client_.p);
        SSL_set_fd(ssl_, fd_);
        // Makes the handshake also require that the leaf names this IP address, so it must be set
        // before SSL_connect.
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), "127.0.0.1");
        if (SSL_connect(ssl_) != 1) throw std::runtime_error("TLS handshake");
    }
    ~LoopbackTLS() {
        // Ending the stream wakes a callback blocked in a read; join then waits until it returns,
        // so the callback must stop at end of stream.
        SSL_shutdown(ssl_);
        ::shutdown(fd_, SHUT_RDWR);
        server_thread_.join();
        SSL_free(ssl_);
        ::close(fd_);
    }
    LoopbackTLS(const LoopbackTLS&) = delete;
    LoopbackTLS& operator=(const LoopbackTLS&) = delete;

    // The client's end.
    SSL* ssl() const noexcept { return ssl_; }

private:
    static void setNoDelay(int fd) {
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }

    Owned<SSL_CTX, SSL_CTX_free> server_, client_;
    std::thread server_thread_;
    int fd_ = -1;
    SSL* ssl_ = nullptr;
};

}  // namespace qel::bench
