#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace qel::stand {

// A certificate and its private key, both as PEM text.
struct KeyedCertificate {
    std::string certificatePEM;
    std::string keyPEM;
};

// Which leaf the stand serves: a good one, one whose validity window has
// passed or not yet begun, or one for a name no client asks for.
enum class LeafKind { valid, expired, future, otherName };

// A fresh self-signed P-256 test CA.
KeyedCertificate makeAuthority(const std::string& commonName);

// A fresh P-256 private key as PEM text.
std::string newKeyPEM();

// A P-256 server leaf signed by `authority` for the given DNS names and IP
// addresses, valid from `notBefore` to `notAfter`: for the key given as
// PEM text, or for a fresh key when none is given.
KeyedCertificate issueLeaf(const KeyedCertificate& authority, const std::vector<std::string>& names,
                           std::chrono::system_clock::time_point notBefore,
                           std::chrono::system_clock::time_point notAfter, const std::string& keyPEM = {});

// A leaf of the given kind for `host` (and localhost).
KeyedCertificate issueLeaf(const KeyedCertificate& authority, LeafKind kind, const std::string& host);

// "sha256/" and the Base64 of the SHA-256 of the certificate's DER SubjectPublicKeyInfo.
std::string pinOf(const std::string& certificatePEM);

// The DER of the first certificate in a PEM text.
std::vector<unsigned char> derOf(const std::string& certificatePEM);

}  // namespace qel::stand
