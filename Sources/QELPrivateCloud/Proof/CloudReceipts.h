#pragma once

// The storage nodes a device trusts and the receipts they sign. A node
// registry is one canonical document listing two to four nodes with their
// hybrid keys, placements and validity windows; a receipt is a canonical
// object signed by one node saying that it holds one object for one request
// nonce; a receipt set gathers two to four receipts in ascending node order.
// Everything here is pure logic over bytes: the caller passes the wall-clock
// second, nothing is stored.

#include "QELPrivateCloud/Requests/CloudR1Values.h"
#include "QELWire/Bytes.h"
#include "QELWire/Canonical.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// Why a registry, a receipt or a receipt set is refused: the thrown error of
// every check below.
class CloudReceiptRefusal : public std::exception {
public:
    enum class Code {
        format,
        node,
        key,
        window,
        object,
        nonce,
        times,
        expiring,
        signature,
        count,
        sameNode,
        placements,
        backend,
    };
    static constexpr std::array<Code, 13> allCases = {
        Code::format, Code::node,     Code::key,   Code::window,  Code::object,     Code::nonce,   Code::times,
        Code::expiring, Code::signature, Code::count, Code::sameNode, Code::placements, Code::backend,
    };

    explicit CloudReceiptRefusal(Code code) noexcept : code_(code) {}
    Code code() const noexcept { return code_; }
    // "format", "node", ..., "same_node", "placements", "backend".
    static std::string_view raw(Code code) noexcept;
    std::string_view raw() const noexcept { return raw(code_); }
    // The case of exactly that raw text; nothing for any other text.
    static std::optional<Code> from(std::string_view raw) noexcept;
    const char* what() const noexcept override;

    friend bool operator==(const CloudReceiptRefusal& a, const CloudReceiptRefusal& b) noexcept {
        return a.code_ == b.code_;
    }

private:
    Code code_;
};

// The storage nodes whose receipts count.
struct CloudNodeRegistry {
    struct Node {
        std::string node;         // name rule
        std::string placement;    // name rule
        std::string label;        // 1...64 Unicode scalars
        Bytes spki;               // 91-byte P-256 SubjectPublicKeyInfo
        Bytes mldsa;              // 2,592-byte ML-DSA-87 public key
        std::string fingerprint;  // 64 lower-case hex characters
        std::int64_t from = 0;    // first second receipts are accepted
        std::int64_t until = 0;   // first second they are no longer accepted

        friend bool operator==(const Node&, const Node&) = default;
    };

    std::vector<Node> nodes;  // 2...4, strictly ascending by name
    std::string sha256;       // lower-case hex of SHA-256 over the parsed document

    // Reads a registry document; CloudReceiptRefusal format for every defect.
    static CloudNodeRegistry parse(ByteView document);
    // The registry a document gives when its SHA-256 is exactly
    // `expectedSHA256` (64 lower-case hex characters) and it parses;
    // nothing otherwise.
    static std::optional<CloudNodeRegistry> pinned(ByteView document, std::string_view expectedSHA256);
    // The first node of that name, or null.
    const Node* node(std::string_view name) const noexcept;

    // One node as a registry document lists it, for writing documents.
    struct Entry {
        std::string node;
        std::string placement;
        std::string label;
        Bytes spki;
        Bytes mldsa;
        std::int64_t from = 0;
        std::int64_t until = 0;
    };
    // The canonical document of these entries, in the order given; throws
    // WireError format when a value cannot be written canonically.
    static Bytes document(const std::vector<Entry>& entries);

    friend bool operator==(const CloudNodeRegistry&, const CloudNodeRegistry&) = default;
};

// What a receipt must speak of.
struct CloudProofObject {
    std::string scope;   // 32 lower-case hex characters
    std::string id;      // 32 lower-case hex characters
    std::int64_t rev = 0;
    std::int64_t size = 0;
    std::string sha256;  // 64 lower-case hex characters
    std::string kind;    // "permanent" or "temp"
    std::optional<std::int64_t> expiresAt;

    // The object of a listed cloud item in a scope.
    static CloudProofObject of(std::string scope, const CloudR1Item& item);
    // {"expires_at", "id", "kind", "rev", "scope", "sha256", "size"}.
    CanonicalValue canonical() const;

    friend bool operator==(const CloudProofObject&, const CloudProofObject&) = default;
};

// The outcome of an accepted receipt set.
struct CloudReceiptSet {
    std::vector<std::string> passed;   // verified nodes, in receipt order
    std::vector<std::string> skipped;  // nodes the registry does not list
    std::int64_t shortestValid = 0;    // smallest valid_until - issued_at

    friend bool operator==(const CloudReceiptSet&, const CloudReceiptSet&) = default;
};

namespace CloudReceipts {

inline constexpr std::size_t registryMax = 65536;
inline constexpr std::size_t receiptMax = 16384;
inline constexpr std::size_t setMax = 32768;

// "Yelto-cloud-node-key-v1" and a zero byte: the label of a node fingerprint.
const Bytes& rolePrefix();
// "yelto-cloud-receipt-1" and a zero byte: the label of a signed receipt.
const Bytes& receiptPrefix();

// 1...32 bytes, the first a-z, every further a-z, 0-9 or "-".
bool isName(std::string_view text) noexcept;
// Lower-case hex of SHA-256 over rolePrefix, the SPKI and the ML-DSA key.
std::string fingerprint(ByteView spki, ByteView mldsa);

// Checks one receipt that must come from `node`, speak of `object` and
// answer `nonce` at wall-clock second `now`; throws a CloudReceiptRefusal.
void check(ByteView receipt, const CloudNodeRegistry& registry, std::string_view node,
           const CloudProofObject& object, std::string_view nonce, std::int64_t now);
// Checks a receipt set; returns what passed or throws a CloudReceiptRefusal.
CloudReceiptSet checkSet(ByteView set, const CloudNodeRegistry& registry, const CloudProofObject& object,
                         std::string_view nonce, std::int64_t now);

// Builders for the signing side (the stand's nodes, tests).
// The signed object "r" of a receipt.
CanonicalValue receiptBody(std::string_view node, const CloudProofObject& object, std::string_view nonce,
                           std::int64_t issuedAt, std::int64_t validUntil, std::int64_t holdUntil);
// The bytes a node signs: receiptPrefix and the canonical encoding of "r".
Bytes signedMessage(const CanonicalValue& body);
// A whole receipt: "r" and one signature object naming `keyFingerprint`.
CanonicalValue receipt(CanonicalValue body, std::string_view keyFingerprint, ByteView ecdsa, ByteView mldsa);
// The canonical set of receipts, in the order given.
Bytes set(std::vector<CanonicalValue> receipts);

}  // namespace CloudReceipts

}  // namespace qel
