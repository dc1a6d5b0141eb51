/*
 * Makes a P-256 certificate authority and the server leaves it signs through OpenSSL, and hands
 * both out as PEM text. Nothing is kept between calls: a leaf is issued by reading the authority's
 * certificate and key back from their PEM. The overload that takes a kind only picks the names and
 * the validity window, then goes through the general one. Failures caught by the shared check
 * surface as std::runtime_error, and the owning pointers free the OpenSSL objects on the way out.
 */
#include "Certificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

#include <memory>
#include <stdexcept>

namespace qel::stand {

namespace {

// One deleter with an overload for each OpenSSL type, so that Owned<T> picks the matching free
// function at compile time. A new type used with Owned needs its overload here.
struct Free {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(BIO* p) const { BIO_free(p); }
    void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
};
template <class T>
using Owned = std::unique_ptr<T, Free>;

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("certificate: ") + what);
}

Owned<EVP_PKEY> newKey() {
    Owned<EVP_PKEY> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    check(key != nullptr, "key generation");
    return key;
}

std::string pemOfCertificate(X509* cert) {
    Owned<BIO> bio(BIO_new(BIO_s_mem()));
    check(PEM_write_bio_X509(bio.get(), cert) == 1, "write certificate");
    // The pointer leads into the BIO's own buffer, so the text is copied into the string before
    // `bio` is freed on return.
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(n));
}

std::string pemOfKey(EVP_PKEY* key) {
    Owned<BIO> bio(BIO_new(BIO_s_mem()));
    // With no cipher given, the key is written unencrypted, so readKey needs no passphrase.
    check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "write key");
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(n));
}

Owned<X509> readCertificate(const std::string& pem) {
    // This BIO reads straight from `pem` without copying it, so the string must outlive the BIO.
    Owned<BIO> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    Owned<X509> cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    check(cert != nullptr, "read certificate");
    return cert;
}

Owned<EVP_PKEY> readKey(const std::string& pem) {
    Owned<BIO> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    Owned<EVP_PKEY> key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    check(key != nullptr, "read key");
    return key;
}

// The context names issuer and subject because some values are computed from them: "hash" is taken
// from the subject's public key, which must therefore be set first. X509_add_ext stores a copy, so
// `ext` is still freed here; -1 appends it after the others.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    Owned<X509_EXTENSION> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
    check(ext != nullptr && X509_add_ext(cert, ext.get(), -1) == 1, "extension");
}

void setSerial(X509* cert) {
    unsigned char bytes[16];
    check(RAND_bytes(bytes, sizeof bytes) == 1, "serial");
    // Clearing the top bit keeps the serial within 16 bytes in DER, where a set top bit would need
    // a leading zero byte to stay positive. A first byte of 0xFF becomes 0x7F.
    bytes[0] &= 0x7F;
    BIGNUM* bn = BN_bin2bn(bytes, sizeof bytes, nullptr);
    // The number is written into the certificate's own serial field, so no separate set call
    // follows.
    check(bn != nullptr && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert)) != nullptr, "serial");
    BN_free(bn);
}

void setName(X509* cert, const std::string& commonName) {
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                               -1, -1, 0);
}

void setValidity(X509* cert, std::chrono::system_clock::time_point from, std::chrono::system_clock::time_point to) {
    check(ASN1_TIME_set(X509_getm_notBefore(cert), std::chrono::system_clock::to_time_t(from)) != nullptr, "time");
    check(ASN1_TIME_set(X509_getm_notAfter(cert), std::chrono::system_clock::to_time_t(to)) != nullptr, "time");
}

bool isAddress(const std::string& host) {
    unsigned char buf[16];
    return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

}  // namespace

KeyedCertificate makeAuthority(const std::string& commonName) {
    auto key = newKey();
    Owned<X509> cert(X509_new());
    check(cert != nullptr, "new");
    // Versions count from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    setSerial(cert.get());
    setName(cert.get(), commonName);
    // Issuer equal to subject makes it self-signed. The name is copied, so setName has to come
    // first.
    X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get()));
    const auto now = std::chrono::system_clock::now();
    // Starting a day back lets a client whose clock runs behind accept the authority.
    setValidity(cert.get(), now - std::chrono::hours(24), now + std::chrono::hours(24 * 3650));
    X509_set_pubkey(cert.get(), key.get());
    addExtension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(cert.get(), cert.get(), NID_subject_key_identifier, "hash");
    // Signing comes last because the signature covers the fields set above. X509_sign returns the
    // signature's length, and 0 on failure.
    check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "sign");
    return {pemOfCertificate(cert.get()), pemOfKey(key.get())};
}

std::string newKeyPEM() {
    auto key = newKey();
    return pemOfKey(key.get());
}

KeyedCertificate issueLeaf(const KeyedCertificate& authority, const std::vector<std::string>& names,
                           std::chrono::system_clock::time_point notBefore,
                           std::chrono::system_clock::time_point notAfter, const std::string& keyPEM) {
    auto caCert = readCertificate(authority.certificatePEM);
    auto caKey = readKey(authority.keyPEM);
    // Passing the same key again gives a new leaf with the same pinOf value, since the pin covers
    // only the public key.
    auto key = keyPEM.empty() ? newKey() : readKey(keyPEM);
    Owned<X509> cert(X509_new());
    check(cert != nullptr, "new");
    X509_set_version(cert.get(), 2);
    setSerial(cert.get());
    setName(cert.get(), names.empty() ? "stand" : names.front());
    X509_set_issuer_name(cert.get(), X509_get_subject_name(caCert.get()));
    setValidity(cert.get(), notBefore, notAfter);
    X509_set_pubkey(cert.get(), key.get());
    std::string alt;
    for (const std::string& n : names) {
        if (!alt.empty()) alt += ",";
        alt += (isAddress(n) ? "IP:" : "DNS:") + n;
    }
    addExtension(cert.get(), caCert.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert.get(), caCert.get(), NID_key_usage, "critical,digitalSignature");
    addExtension(cert.get(), caCert.get(), NID_ext_key_usage, "serverAuth");
    if (!alt.empty()) addExtension(cert.get(), caCert.get(), NID_subject_alt_name, alt.c_str());
    // The authority's key signs, while the certificate carries the public half of the leaf's own
    // key.
    check(X509_sign(cert.get(), caKey.get(), EVP_sha256()) > 0, "sign");
    return {pemOfCertificate(cert.get()), pemOfKey(key.get())};
}

KeyedCertificate issueLeaf(const KeyedCertificate& authority, LeafKind kind, const std::string& host) {
    using std::chrono::hours;
    const auto now = std::chrono::system_clock::now();
    std::vector<std::string> names{"localhost"};
    if (host != "localhost") names.push_back(host);
    // Expired ended a day ago and future starts in a day; otherName keeps the valid window, so
    // that only its name fails to match.
    switch (kind) {
    case LeafKind::valid: return issueLeaf(authority, names, now - hours(1), now + hours(24 * 30));
    case LeafKind::expired: return issueLeaf(authority, names, now - hours(24 * 30), now - hours(24));
    case LeafKind::future: return issueLeaf(authority, names, now + hours(24), now + hours(24 * 30));
    case LeafKind::otherName: return issueLeaf(authority, {"other.invalid"}, now - hours(1), now + hours(24 * 30));
    }
    throw std::runtime_error("certificate: leaf kind");
}

std::vector<unsigned char> derOf(const std::string& certificatePEM) {
    auto cert = readCertificate(certificatePEM);
    unsigned char* out = nullptr;
    // Given a null pointer, i2d_X509 allocates the buffer itself, so it is copied and then
    // released with OPENSSL_free.
    const int n = i2d_X509(cert.get(), &out);
    check(n > 0, "der");
    std::vector<unsigned char> der(out, out + n);
    OPENSSL_free(out);
    return der;
}

std::string pinOf(const std::string& certificatePEM) {
    auto cert = readCertificate(certificatePEM);
    unsigned char* spki = nullptr;
    // X509_get0_pubkey lends the key and the certificate keeps ownership, so it is not wrapped in
    // Owned.
    const int n = i2d_PUBKEY(X509_get0_pubkey(cert.get()), &spki);
    check(n > 0, "spki");
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(spki, static_cast<std::size_t>(n), digest);
    OPENSSL_free(spki);
    // The 32 digest bytes become 44 Base64 characters and a terminating zero, which fits in 64.
    // The returned length leaves out the zero.
    unsigned char text[64] = {};
    const int length = EVP_EncodeBlock(text, digest, sizeof digest);
    return "sha256/" + std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
}

}  // namespace qel::stand
