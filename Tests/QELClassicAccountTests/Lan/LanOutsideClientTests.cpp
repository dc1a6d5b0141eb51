// A TLS 1.3 client written on OpenSSL's own API against a qel-lan-peer that
// accepts, in a network namespace of the test's own.
#include "LanTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestPaths.h"

namespace qel {
namespace {

// Starts the peer as a child process, waits until it reports that it listens, connects over
// loopback, and then checks in turn the handshake, the certificate and the first framed message.
TEST(LanOutsideClientTest, SeesTheSelfSignedCertificateAndReadsHello) {
    // A namespace of this process alone, so that port 45821 is ours.
    if (::geteuid() == 0 && ::unshare(CLONE_NEWNET) == 0) {
        ASSERT_EQ(std::system("ip link set lo up >/dev/null 2>&1"), 0);
    }
    test::LanTempFolder store;
    int out[2];
    // Close-on-exec keeps both pipe ends out of the peer. The copy that dup2 makes on descriptor 1
    // does not inherit the flag and stays open as its output.
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::execl(QEL_LAN_PEER, QEL_LAN_PEER, "--store", store.path().c_str(), "--test-keychain", "--accept", nullptr);
        ::_exit(127);
    }
    ::close(out[1]);
    // Whatever the test's outcome, the peer does not outlive it (a peer left
    // running keeps the test's output open).
    struct Reaped {
        pid_t pid;
        int fd;
        // Also runs when an ASSERT returns early. The store is declared before this object and so
        // is destroyed after it, once the peer has been waited for.
        ~Reaped() {
            ::kill(pid, SIGTERM);
            int status = 0;
            ::waitpid(pid, &status, 0);
            ::close(fd);
        }
    } reaped{pid, out[0]};
    // Wait for the "listening" line (a real process: bounded by the poll).
    std::string printed;
    // Output may arrive in pieces, so it is gathered until the word appears. If the peer exits
    // first, read returns 0 and the test fails at once; this needs the parent's own write end
    // closed above.
    while (printed.find("\"listening\"") == std::string::npos) {
        pollfd p{out[0], POLLIN, 0};
        ASSERT_GT(::poll(&p, 1, 30000), 0);
        char buffer[1024];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        ASSERT_GT(n, 0);
        printed.append(buffer, static_cast<std::size_t>(n));
    }

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(45821);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_client_method()), &SSL_CTX_free);
    ASSERT_TRUE(ctx);
    SSL_CTX_set_min_proto_version(ctx.get(), TLS1_3_VERSION);
    // A self-signed certificate would fail the default chain check, so verification is off here
    // and the certificate is examined by hand below.
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_NONE, nullptr);
    ASSERT_EQ(SSL_CTX_set1_groups_list(ctx.get(), "SecP384r1MLKEM1024:X25519MLKEM768:X25519:P-256"), 1);
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(ctx.get()), &SSL_free);
    // The socket stays owned by this test: SSL_free does not close a descriptor set this way.
    SSL_set_fd(ssl.get(), fd);
    ASSERT_EQ(SSL_connect(ssl.get()), 1) << ERR_error_string(ERR_get_error(), nullptr);
    EXPECT_EQ(SSL_version(ssl.get()), TLS1_3_VERSION);

    // This call hands over a reference that must be freed, unlike X509_get0_pubkey below, whose
    // key belongs to the certificate.
    std::unique_ptr<X509, decltype(&X509_free)> cert(SSL_get1_peer_certificate(ssl.get()), &X509_free);
    ASSERT_TRUE(cert);
    char name[128] = {};
    X509_NAME_get_text_by_NID(X509_get_subject_name(cert.get()), NID_commonName, name, sizeof name);
    EXPECT_STREQ(name, "Messenger device");
    EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(cert.get()), X509_get_issuer_name(cert.get())), 0);
    EVP_PKEY* key = X509_get0_pubkey(cert.get());
    ASSERT_NE(key, nullptr);
    // Equal subject and issuer names prove little alone; the signature must also verify with the
    // certificate's own key.
    EXPECT_EQ(X509_verify(cert.get(), key), 1);
    char group[64] = {};
    std::size_t groupLength = 0;
    ASSERT_EQ(EVP_PKEY_get_group_name(key, group, sizeof group, &groupLength), 1);
    EXPECT_STREQ(group, "prime256v1");

    unsigned char header[4];
    ASSERT_EQ(SSL_read(ssl.get(), header, 4), 4);
    // The length is big-endian: bytes 00 00 0e 10 give 14 * 256 + 16 = 3600. It is checked against
    // its limits before the buffer is sized from it.
    const std::size_t length = (std::size_t{header[0]} << 24) | (std::size_t{header[1]} << 16) |
                               (std::size_t{header[2]} << 8) | header[3];
    ASSERT_GT(length, 0u);
    ASSERT_LE(length, 394240u);
    std::string body(length, '\0');
    std::size_t got = 0;
    // One SSL_read returns at most one record's data, up to 16384 bytes, so a longer body takes
    // several.
    while (got < length) {
        const int n = SSL_read(ssl.get(), body.data() + got, static_cast<int>(length - got));
        ASSERT_GT(n, 0);
        got += static_cast<std::size_t>(n);
    }
    const auto hello = nlohmann::json::parse(body);
    EXPECT_EQ(hello.at("type"), "hello");
    // The JSON library treats 3 and 3.0 as equal, so the type needs its own check.
    EXPECT_TRUE(hello.at("version").is_number_integer());
    EXPECT_EQ(hello.at("version"), 3);
    const std::string challenge = hello.at("challenge");
    EXPECT_EQ(challenge.size(), 64u);
    EXPECT_EQ(challenge.find_first_not_of("0123456789abcdef"), std::string::npos);
    const std::string pq = hello.at("pq_public");
    std::unique_ptr<unsigned char[]> decoded(new unsigned char[pq.size()]);
    const int decodedLength =
        EVP_DecodeBlock(decoded.get(), reinterpret_cast<const unsigned char*>(pq.data()), static_cast<int>(pq.size()));
    // EVP_DecodeBlock counts padding as decoded zero bytes, so each "=" is taken off. A key of
    // 2592 bytes divides by 3 and encodes to 3456 characters with no padding; a failed decode
    // gives -1 and cannot match.
    const int padding = static_cast<int>(std::count(pq.end() - 2, pq.end(), '='));
    EXPECT_EQ(decodedLength - padding, 2592);

    // Sends the closing alert while the socket is still open.
    SSL_shutdown(ssl.get());
    ::close(fd);
}

}  // namespace
}  // namespace qel
