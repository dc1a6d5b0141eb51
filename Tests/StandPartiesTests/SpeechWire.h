#pragma once

// A raw TLS client of the stand's speech host for its tests: OpenSSL on a
// blocking socket, trusting the stand's CA, so a test writes exactly the
// bytes it wants and reads every byte the host sends until it closes.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qel::testing {

// A loopback port no one listens on now, for a listener the test starts.
inline int freeLoopbackPort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t size = sizeof address;
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        ::close(s);
        throw std::runtime_error("no free port");
    }
    ::close(s);
    return ntohs(address.sin_port);
}

struct SpeechWireOptions {
    int maxVersion = TLS1_3_VERSION;
    // The ALPN list offered, in wire form; empty offers none.
    std::string protocols = std::string("\x08http/1.1", 9);
};

// One HTTP answer as it came: the status line's code, the fields (lower-case
// names), the bytes after the head and all bytes received.
struct SpeechWireAnswer {
    int status = 0;
    std::map<std::string, std::vector<std::string>> fields;
    std::string body;
    std::string raw;
    bool headComplete = false;

    std::string field(const std::string& name) const {
        const auto found = fields.find(name);
        return found == fields.end() || found->second.empty() ? std::string() : found->second.front();
    }
};

inline SpeechWireAnswer parseSpeechAnswer(std::string raw) {
    SpeechWireAnswer a;
    a.raw = std::move(raw);
    const auto end = a.raw.find("\r\n\r\n");
    if (end == std::string::npos) return a;
    a.headComplete = true;
    const std::string head = a.raw.substr(0, end);
    a.body = a.raw.substr(end + 4);
    if (head.size() >= 12 && head.compare(0, 5, "HTTP/") == 0) a.status = std::stoi(head.substr(9, 3));
    for (std::size_t at = head.find("\r\n"); at != std::string::npos;) {
        const std::size_t next = head.find("\r\n", at + 2);
        const std::string line = head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
        const auto colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            std::string value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.erase(0, 1);
            a.fields[name].push_back(value);
        }
        at = next;
    }
    return a;
}

class SpeechWire {
public:
    SpeechWire(int port, const std::string& caPEM, const SpeechWireOptions& options = {}) {
        context_ = SSL_CTX_new(TLS_client_method());
        SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION);
        SSL_CTX_set_max_proto_version(context_, options.maxVersion);
        BIO* bio = BIO_new_mem_buf(caPEM.data(), static_cast<int>(caPEM.size()));
        X509* ca = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
        if (ca == nullptr) throw std::runtime_error("no CA");
        X509_STORE_add_cert(SSL_CTX_get_cert_store(context_), ca);
        X509_free(ca);
        SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, nullptr);
        socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // A host that never answers fails the test instead of holding it.
        timeval limit{30, 0};
        ::setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ::setsockopt(socket_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        if (::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error("no speech host on the port");
        }
        ssl_ = SSL_new(context_);
        SSL_set_fd(ssl_, socket_);
        static char serverName[] = "localhost";
        SSL_ctrl(ssl_, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, serverName);
        SSL_set1_host(ssl_, "localhost");
        if (!options.protocols.empty()) {
            SSL_set_alpn_protos(ssl_, reinterpret_cast<const unsigned char*>(options.protocols.data()),
                                static_cast<unsigned>(options.protocols.size()));
        }
        handshaken_ = SSL_connect(ssl_) == 1;
    }
    ~SpeechWire() {
        if (ssl_ != nullptr) SSL_free(ssl_);
        if (socket_ >= 0) ::close(socket_);
        SSL_CTX_free(context_);
    }
    SpeechWire(const SpeechWire&) = delete;
    SpeechWire& operator=(const SpeechWire&) = delete;

    bool handshaken() const { return handshaken_; }
    std::string version() const { return SSL_get_version(ssl_); }
    std::string protocol() const {
        const unsigned char* data = nullptr;
        unsigned size = 0;
        SSL_get0_alpn_selected(ssl_, &data, &size);
        return std::string(reinterpret_cast<const char*>(data), size);
    }
    // "sha256/" and the Base64 of the served leaf's SPKI digest.
    std::string pin() const {
        X509* leaf = SSL_get1_peer_certificate(ssl_);
        if (leaf == nullptr) return {};
        unsigned char* spki = nullptr;
        const int n = i2d_PUBKEY(X509_get0_pubkey(leaf), &spki);
        unsigned char digest[SHA256_DIGEST_LENGTH];
        SHA256(spki, static_cast<std::size_t>(n), digest);
        OPENSSL_free(spki);
        X509_free(leaf);
        unsigned char text[64] = {};
        const int length = EVP_EncodeBlock(text, digest, sizeof digest);
        return "sha256/" + std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
    }

    // False when the host has closed its side or the write failed.
    bool write(const std::string& bytes) {
        std::size_t at = 0;
        while (at < bytes.size()) {
            const int n = SSL_write(ssl_, bytes.data() + at, static_cast<int>(std::min<std::size_t>(bytes.size() - at, 1 << 20)));
            if (n <= 0) return false;
            at += static_cast<std::size_t>(n);
        }
        return true;
    }
    // Says it will send nothing more: close_notify and the end of the stream.
    void finishWriting() {
        SSL_shutdown(ssl_);
        ::shutdown(socket_, SHUT_WR);
    }
    // Every byte until the host closes (or 30 s pass).
    std::string readAll() {
        std::string out;
        char buffer[16384];
        for (;;) {
            const int n = SSL_read(ssl_, buffer, sizeof buffer);
            if (n <= 0) break;
            out.append(buffer, static_cast<std::size_t>(n));
        }
        return out;
    }
    SpeechWireAnswer exchange(const std::string& request) {
        write(request);
        return parseSpeechAnswer(readAll());
    }

private:
    SSL_CTX* context_ = nullptr;
    SSL* ssl_ = nullptr;
    int socket_ = -1;
    bool handshaken_ = false;
};

// A request head of the speech host's form with `fields` (each "Name: value")
// between Host and Connection.
inline std::string speechHead(const std::string& method, const std::string& path, const std::vector<std::string>& fields,
                              const std::string& host = "localhost") {
    std::string head = method + " " + path + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const std::string& f : fields) head += f + "\r\n";
    return head + "Accept-Encoding: identity\r\nConnection: close\r\n\r\n";
}

// A 44-byte-headed PCM WAV file.
inline std::string speechWav(const std::vector<std::int16_t>& samples, std::uint32_t rate, std::uint16_t channels = 1,
                             std::uint16_t bits = 16, std::uint16_t format = 1) {
    auto put32 = [](std::string& out, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    auto put16 = [](std::string& out, std::uint16_t v) {
        out.push_back(static_cast<char>(v & 0xFF));
        out.push_back(static_cast<char>(v >> 8));
    };
    const auto data = static_cast<std::uint32_t>(samples.size() * 2);
    std::string out = "RIFF";
    put32(out, 36 + data);
    out += "WAVEfmt ";
    put32(out, 16);
    put16(out, format);
    put16(out, channels);
    put32(out, rate);
    put32(out, rate * channels * bits / 8);
    put16(out, static_cast<std::uint16_t>(channels * bits / 8));
    put16(out, bits);
    out += "data";
    put32(out, data);
    for (const std::int16_t s : samples) put16(out, static_cast<std::uint16_t>(s));
    return out;
}

}  // namespace qel::testing
