#pragma once

// What the accounts party keeps instead of the proofs it is shown: a salted
// digest of each proof (the password proof, the recovery proof), the digest
// of each device token (tokens are random, so the digest is the lookup key),
// compared in constant time. Nothing a client proves with is stored as sent.

#include <string>
#include <string_view>

namespace qel::stand::credentials {

// `count` random bytes; throws std::runtime_error when the generator fails.
std::string randomBytes(std::size_t count);
// SHA-256 of the bytes.
std::string sha256(std::string_view bytes);
// SHA-256 of salt and proof: the form a proof is kept in.
std::string proofDigest(std::string_view salt, std::string_view proof);
// Equal bytes, in time that depends only on the lengths.
bool same(std::string_view a, std::string_view b);
// A bearer ticket for the speech host: "kt1.", a random part, ".", a second
// random part, each in the URL-safe Base64 letters without padding.
std::string ticket();

}  // namespace qel::stand::credentials
