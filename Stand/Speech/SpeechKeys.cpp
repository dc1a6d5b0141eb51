#include "Speech/SpeechKeys.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace qel::stand {

namespace {

struct Free {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(BIO* p) const { BIO_free(p); }
    void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
    void operator()(BIGNUM* p) const { BN_free(p); }
};
template <class T>
using Owned = std::unique_ptr<T, Free>;

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("speech certificate: ") + what);
}

std::string bioText(BIO* bio) {
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(n));
}

std::string keyPEM(EVP_PKEY* key) {
    Owned<BIO> bio(BIO_new(BIO_s_mem()));
    check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "write key");
    return bioText(bio.get());
}

Owned<EVP_PKEY> readKey(const std::string& pem) {
    Owned<BIO> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    Owned<EVP_PKEY> key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    check(key != nullptr, "read key");
    return key;
}

Owned<X509> readCertificate(const std::string& pem) {
    Owned<BIO> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    Owned<X509> cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    check(cert != nullptr, "read certificate");
    return cert;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::filesystem::path& path, const std::string& text, bool secret) {
    const auto temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (secret) std::filesystem::permissions(temporary, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        out << text;
        if (!out) throw std::runtime_error("cannot write " + temporary);
    }
    std::filesystem::rename(temporary, path);
}

// The key in `path`, made there first when missing.
std::string keyAt(const std::filesystem::path& path) {
    if (std::filesystem::exists(path)) return readFile(path);
    Owned<EVP_PKEY> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    check(key != nullptr, "key generation");
    const std::string pem = keyPEM(key.get());
    writeFile(path, pem, true);
    return pem;
}

void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    Owned<X509_EXTENSION> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
    check(ext != nullptr && X509_add_ext(cert, ext.get(), -1) == 1, "extension");
}

bool isAddress(const std::string& host) {
    unsigned char buf[16];
    return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

std::string leafUnder(const KeyedCertificate& authority, const std::string& keyText, const std::vector<std::string>& names,
                      std::chrono::system_clock::time_point from, std::chrono::system_clock::time_point to) {
    auto caCert = readCertificate(authority.certificatePEM);
    auto caKey = readKey(authority.keyPEM);
    auto key = readKey(keyText);
    Owned<X509> cert(X509_new());
    check(cert != nullptr, "new");
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    check(RAND_bytes(serial, sizeof serial) == 1, "serial");
    serial[0] &= 0x7F;
    Owned<BIGNUM> bn(BN_bin2bn(serial, sizeof serial, nullptr));
    check(bn != nullptr && BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert.get())) != nullptr, "serial");
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(names.front().c_str()), -1, -1, 0);
    X509_set_issuer_name(cert.get(), X509_get_subject_name(caCert.get()));
    check(ASN1_TIME_set(X509_getm_notBefore(cert.get()), std::chrono::system_clock::to_time_t(from)) != nullptr, "time");
    check(ASN1_TIME_set(X509_getm_notAfter(cert.get()), std::chrono::system_clock::to_time_t(to)) != nullptr, "time");
    X509_set_pubkey(cert.get(), key.get());
    std::string alt;
    for (const std::string& n : names) {
        if (!alt.empty()) alt += ",";
        alt += (isAddress(n) ? "IP:" : "DNS:") + n;
    }
    addExtension(cert.get(), caCert.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert.get(), caCert.get(), NID_key_usage, "critical,digitalSignature");
    addExtension(cert.get(), caCert.get(), NID_ext_key_usage, "serverAuth");
    addExtension(cert.get(), caCert.get(), NID_subject_alt_name, alt.c_str());
    check(X509_sign(cert.get(), caKey.get(), EVP_sha256()) > 0, "sign");
    Owned<BIO> bio(BIO_new(BIO_s_mem()));
    check(PEM_write_bio_X509(bio.get(), cert.get()) == 1, "write certificate");
    return bioText(bio.get());
}

}  // namespace

SpeechIdentity speechIdentity(const std::filesystem::path& state, const KeyedCertificate& authority, LeafKind kind,
                              const std::string& host, SpeechKey key) {
    using std::chrono::hours;
    const std::string keys[] = {keyAt(state / "speech-first.key"), keyAt(state / "speech-second.key"),
                                keyAt(state / "speech-third.key")};
    const auto now = std::chrono::system_clock::now();
    std::vector<std::string> names{"localhost"};
    if (host != "localhost") names.push_back(host);
    auto from = now - hours(1);
    auto to = now + hours(24 * 30);
    switch (kind) {
    case LeafKind::valid: break;
    case LeafKind::expired:
        from = now - hours(24 * 30);
        to = now - hours(24);
        break;
    case LeafKind::future:
        from = now + hours(24);
        break;
    case LeafKind::otherName: names = {"other.invalid"}; break;
    }
    SpeechIdentity identity;
    const std::string& served = keys[static_cast<int>(key)];
    identity.leaf = {leafUnder(authority, served, names, from, to), served};
    identity.firstPin = pinOf(leafUnder(authority, keys[0], {"pin"}, now - hours(1), now + hours(1)));
    identity.secondPin = pinOf(leafUnder(authority, keys[1], {"pin"}, now - hours(1), now + hours(1)));
    writeFile(state / "speech-pins.txt", identity.firstPin + "\n" + identity.secondPin + "\n", false);
    return identity;
}

}  // namespace qel::stand
