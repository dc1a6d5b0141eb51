/*
 * Checks signed receipts in which storage nodes confirm that they hold one exact object, and
 * builds the same documents. A registry parsed from a canonical document supplies each node's
 * keys, placement and time window. A receipt first passes shape, which looks at form alone, and
 * then rest, which compares it with the registry, the expected object and the nonce and verifies
 * its signature. checkSet runs both over a whole set and demands two different placements; check
 * does so for one receipt of a named node. Failed checks throw CloudReceiptRefusal, and its code
 * tells which rule was broken first.
 */
#include "QELPrivateCloud/Proof/CloudReceipts.h"

#include "QELPrivateCloud/Archive/Detail/CloudCrypto.h"
#include "QELWire/Binary.h"
#include "QELWire/HybridSignature.h"
#include "QELWire/Keys.h"
#include "QELWire/WireError.h"

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <set>

namespace qel {

namespace {

using Refusal = CloudReceiptRefusal;
using RCode = CloudReceiptRefusal::Code;
using Object = CanonicalValue::Object;

[[noreturn]] void refuse(RCode code) { throw CloudReceiptRefusal(code); }

// Equal size plus each key found means there are no extra keys, provided the listed keys are
// distinct. Callers can then use at for these keys without a further test.
const Object& exactly(const CanonicalValue& value, std::initializer_list<std::string_view> keys) {
    const Object* object = value.objectValue();
    if (object == nullptr || object->size() != keys.size()) refuse(RCode::format);
    for (std::string_view key : keys) {
        if (object->find(key) == object->end()) refuse(RCode::format);
    }
    return *object;
}

// The key must be present: find is dereferenced unchecked, so exactly has to accept the object
// first.
const CanonicalValue& at(const Object& object, std::string_view key) { return object.find(key)->second; }

const std::string& stringAt(const Object& object, std::string_view key) {
    const std::string* text = at(object, key).stringValue();
    if (text == nullptr) refuse(RCode::format);
    return *text;
}

std::int64_t integerAt(const Object& object, std::string_view key) {
    const std::optional<std::int64_t> value = at(object, key).integerValue();
    if (!value) refuse(RCode::format);
    return *value;
}

// Upper-case digits are refused, so one value has one spelling and digests and nonces can be
// compared as plain strings.
bool isHex(std::string_view text, std::size_t length) noexcept {
    if (text.size() != length) return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a label of three Cyrillic
// letters is 6 bytes long and counts as 3.
std::size_t scalarCount(std::string_view text) noexcept {
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; }));
}

CanonicalValue parseCanonical(ByteView bytes) {
    try {
        return Canonical::parse(bytes);
    } catch (const WireError&) {
        refuse(RCode::format);
    }
}

// The caller picks the code by whose value it is: RCode::object for the object asked about,
// RCode::format for something taken from a receipt.
Bytes encodeOr(const CanonicalValue& value, RCode code) {
    try {
        return Canonical::encode(value);
    } catch (const WireError&) {
        refuse(code);
    }
}

// One receipt whose form has been accepted.
struct Shaped {
    std::string node;
    // These two pointers lead into the parsed document, so the CanonicalValue given to shape must
    // outlive the Shaped. check and checkSet keep it in a local until they return.
    const CanonicalValue* r = nullptr;
    const CanonicalValue* object = nullptr;
    std::string nonce;
    std::int64_t issuedAt = 0;
    std::int64_t validUntil = 0;
    std::int64_t holdUntil = 0;
    bool temp = false;
    std::optional<std::int64_t> expiresAt;
    std::string key;
    std::string ecdsa;
    std::string mldsa;
};

// Accepts or refuses the form alone, with no registry, clock or signature involved. The values it
// returns are still unproved claims until rest has run.
Shaped shape(const CanonicalValue& value) {
    const Object& receipt = exactly(value, {"r", "s"});
    const CanonicalValue::Array* signatures = at(receipt, "s").arrayValue();
    if (signatures == nullptr || signatures->size() != 1) refuse(RCode::format);
    const Object& signature = exactly(signatures->front(), {"key", "ecdsa", "mldsa"});
    Shaped shaped;
    shaped.key = stringAt(signature, "key");
    shaped.ecdsa = stringAt(signature, "ecdsa");
    shaped.mldsa = stringAt(signature, "mldsa");
    shaped.r = &at(receipt, "r");
    const Object& r =
        exactly(*shaped.r, {"v", "kind", "node", "object", "nonce", "issued_at", "valid_until", "hold_until"});
    shaped.object = &at(r, "object");
    const Object& object = exactly(*shaped.object, {"scope", "id", "rev", "size", "sha256", "kind", "expires_at"});
    shaped.node = stringAt(r, "node");
    if (!CloudReceipts::isName(shaped.node)) refuse(RCode::format);
    if (!isHex(stringAt(object, "scope"), 32) || !isHex(stringAt(object, "id"), 32)) refuse(RCode::format);
    if (integerAt(object, "rev") < 1 || integerAt(object, "size") < 1) refuse(RCode::format);
    if (!isHex(stringAt(object, "sha256"), 64)) refuse(RCode::format);
    const std::string& kind = stringAt(object, "kind");
    if (kind != "temp" && kind != "permanent") refuse(RCode::format);
    shaped.nonce = stringAt(r, "nonce");
    if (!isHex(shaped.nonce, 32)) refuse(RCode::format);
    shaped.issuedAt = integerAt(r, "issued_at");
    shaped.validUntil = integerAt(r, "valid_until");
    shaped.holdUntil = integerAt(r, "hold_until");
    if (integerAt(r, "v") != 1 || stringAt(r, "kind") != "cloud-receipt") refuse(RCode::format);
    const CanonicalValue& expires = at(object, "expires_at");
    shaped.temp = kind == "temp";
    // expires_at is present in both kinds: an integer for a temporary object, null for a permanent
    // one. Either mismatch is a format refusal, so expiresAt is set exactly when temp is true.
    if (shaped.temp) {
        if (!expires.integerValue()) refuse(RCode::format);
        shaped.expiresAt = expires.integerValue();
    } else if (!expires.isNull()) {
        refuse(RCode::format);
    }
    return shaped;
}

// The first failing test decides the refusal code, so reordering the tests changes what callers
// see. The signature comes last; a receipt for another object is reported as object even if its
// signature is bad too.
void rest(const Shaped& shaped, const CloudNodeRegistry& registry, std::string_view expectedNode,
          const Bytes& expectedObject, std::string_view nonce, std::int64_t now) {
    // Only check can fail here, because checkSet passes the receipt's own node name as the
    // expected one.
    if (shaped.node != expectedNode) refuse(RCode::node);
    const CloudNodeRegistry::Node* node = registry.node(shaped.node);
    if (node == nullptr) refuse(RCode::node);
    if (shaped.key != node->fingerprint) refuse(RCode::key);
    // The window includes from and excludes until: with 100 and 200, a time of 100 passes and 200
    // is refused.
    if (now < node->from || now >= node->until) refuse(RCode::window);
    // Comparing canonical bytes covers all seven object fields at once, including the kind and the
    // expiry.
    if (encodeOr(*shaped.object, RCode::format) != expectedObject) refuse(RCode::object);
    if (shaped.nonce != nonce) refuse(RCode::nonce);
    // The receipt's times are compared with each other and not with now; the age of a proof is
    // measured later from the device's own clocks. With issued_at 1000 and valid_until 1300 the
    // validity is 300 and passes, hold_until must be at least 1600, and a temporary object must
    // not expire before hold_until.
    const std::int64_t valid = shaped.validUntil - shaped.issuedAt;
    if (valid < 1 || valid > 300) refuse(RCode::times);
    if (shaped.holdUntil - shaped.validUntil < 300) refuse(RCode::times);
    if (shaped.temp && shaped.expiresAt && *shaped.expiresAt < shaped.holdUntil) refuse(RCode::expiring);
    const Bytes message = CloudReceipts::signedMessage(*shaped.r);
    Bytes ecdsa;
    Bytes mldsa;
    std::optional<KeyObject> key;
    // Bad Base64 or unusable key bytes count as a signature refusal, not as a format one, because
    // shape has looked at these fields only as strings.
    try {
        ecdsa = Base64::decode(shaped.ecdsa);
        mldsa = Base64::decode(shaped.mldsa);
        key.emplace(node->spki, node->mldsa);
    } catch (const WireError&) {
        refuse(RCode::signature);
    }
    try {
        HybridSignature::verifyHalves(message, ecdsa, mldsa, *key);
    } catch (const WireError& e) {
        // A failure of the cryptographic backend keeps its own code, so it is not mistaken for a
        // signature that was checked and found wrong.
        refuse(e.code() == WireError::Code::backend ? RCode::backend : RCode::signature);
    }
}

}  // namespace

std::string_view CloudReceiptRefusal::raw(Code code) noexcept {
    switch (code) {
    case Code::format: return "format";
    case Code::node: return "node";
    case Code::key: return "key";
    case Code::window: return "window";
    case Code::object: return "object";
    case Code::nonce: return "nonce";
    case Code::times: return "times";
    case Code::expiring: return "expiring";
    case Code::signature: return "signature";
    case Code::count: return "count";
    case Code::sameNode: return "same_node";
    case Code::placements: return "placements";
    case Code::backend: return "backend";
    }
    return "format";
}

std::optional<CloudReceiptRefusal::Code> CloudReceiptRefusal::from(std::string_view text) noexcept {
    for (Code code : allCases) {
        if (raw(code) == text) return code;
    }
    return std::nullopt;
}

// data() can serve as a C string because raw returns views of whole string literals.
const char* CloudReceiptRefusal::what() const noexcept { return raw(code_).data(); }

// Builds the registry in two passes: each entry is checked by itself, then the entries are
// compared with one another. A single bad entry refuses the whole document.
CloudNodeRegistry CloudNodeRegistry::parse(ByteView document) {
    if (document.size() > CloudReceipts::registryMax) refuse(RCode::format);
    const CanonicalValue value = parseCanonical(document);
    const Object& top = exactly(value, {"v", "kind", "nodes"});
    if (integerAt(top, "v") != 1 || stringAt(top, "kind") != "cloud-nodes") refuse(RCode::format);
    const CanonicalValue::Array* nodes = at(top, "nodes").arrayValue();
    if (nodes == nullptr || nodes->size() < 2 || nodes->size() > 4) refuse(RCode::format);
    CloudNodeRegistry registry;
    for (const CanonicalValue& element : *nodes) {
        const Object& entry = exactly(element, {"node", "placement", "label", "key", "from", "until"});
        Node node;
        node.node = stringAt(entry, "node");
        node.placement = stringAt(entry, "placement");
        node.label = stringAt(entry, "label");
        if (!CloudReceipts::isName(node.node) || !CloudReceipts::isName(node.placement)) refuse(RCode::format);
        const std::size_t scalars = scalarCount(node.label);
        if (scalars < 1 || scalars > 64) refuse(RCode::format);
        node.from = integerAt(entry, "from");
        node.until = integerAt(entry, "until");
        if (node.from >= node.until) refuse(RCode::format);
        const Object& key = exactly(at(entry, "key"), {"ecdsa", "mldsa"});
        // The fingerprint is computed here from the key and is not read from the document. rest
        // compares it with the key field of a receipt.
        try {
            const KeyObject object(Base64::decode(stringAt(key, "ecdsa")), Base64::decode(stringAt(key, "mldsa")));
            node.spki = object.spki();
            node.mldsa = object.mldsa();
            node.fingerprint = CloudReceipts::fingerprint(node.spki, node.mldsa);
        } catch (const WireError&) {
            refuse(RCode::format);
        }
        registry.nodes.push_back(std::move(node));
    }
    // The views point into registry.nodes, which must not grow or be reordered while they are in
    // use.
    std::vector<std::string_view> names;
    std::set<std::string_view> fingerprints;
    std::set<Bytes> spkis;
    std::set<Bytes> mldsas;
    std::set<std::string_view> placements;
    for (const Node& node : registry.nodes) {
        names.push_back(node.node);
        fingerprints.insert(node.fingerprint);
        spkis.insert(node.spki);
        mldsas.insert(node.mldsa);
        placements.insert(node.placement);
    }
    if (!Canonical::isSortedSet(names)) refuse(RCode::format);
    const std::size_t count = registry.nodes.size();
    // A set smaller than the node count reveals a duplicate: three nodes of which two share an
    // spki leave 2 entries and are refused.
    if (fingerprints.size() != count || spkis.size() != count || mldsas.size() != count) refuse(RCode::format);
    // Nodes may share a placement, but not all of them: with a single placement checkSet could not
    // succeed.
    if (placements.size() < 2) refuse(RCode::format);
    registry.sha256 = Hex::encode(CloudCrypto::sha256(document));
    return registry;
}

// The digest is taken over the raw bytes and compared before parsing, so a document that differs
// in one byte is not parsed at all. A malformed expected digest, a mismatch and a refused document
// all give nothing.
std::optional<CloudNodeRegistry> CloudNodeRegistry::pinned(ByteView document, std::string_view expectedSHA256) {
    if (!isHex(expectedSHA256, 64)) return std::nullopt;
    if (Hex::encode(CloudCrypto::sha256(document)) != expectedSHA256) return std::nullopt;
    try {
        return parse(document);
    } catch (const CloudReceiptRefusal&) {
        return std::nullopt;
    }
}

// The pointer leads into nodes and is valid while the registry lives and that vector is unchanged.
const CloudNodeRegistry::Node* CloudNodeRegistry::node(std::string_view name) const noexcept {
    for (const Node& node : nodes) {
        if (node.node == name) return &node;
    }
    return nullptr;
}

// Writes the form that parse reads, but checks none of its rules. Entries keep the order given, so
// the caller must supply them sorted by node name, with two to four nodes.
Bytes CloudNodeRegistry::document(const std::vector<Entry>& entries) {
    CanonicalValue::Array nodes;
    for (const Entry& entry : entries) {
        Object key;
        key.emplace("ecdsa", Base64::encode(entry.spki));
        key.emplace("mldsa", Base64::encode(entry.mldsa));
        Object node;
        node.emplace("node", entry.node);
        node.emplace("placement", entry.placement);
        node.emplace("label", entry.label);
        node.emplace("key", std::move(key));
        node.emplace("from", CanonicalValue::integer(entry.from));
        node.emplace("until", CanonicalValue::integer(entry.until));
        nodes.emplace_back(std::move(node));
    }
    Object top;
    top.emplace("v", CanonicalValue::integer(1));
    top.emplace("kind", "cloud-nodes");
    top.emplace("nodes", std::move(nodes));
    return Canonical::encode(CanonicalValue(std::move(top)));
}

CloudProofObject CloudProofObject::of(std::string scope, const CloudR1Item& item) {
    CloudProofObject object;
    object.scope = std::move(scope);
    object.id = item.id;
    object.rev = item.revision;
    object.size = item.size;
    object.sha256 = Hex::encode(item.digest);
    // Any kind other than permanent is written as temp.
    object.kind = item.kind == CloudR1Kind::permanent ? "permanent" : "temp";
    object.expiresAt = item.expiresAt;
    return object;
}

CanonicalValue CloudProofObject::canonical() const {
    Object object;
    object.emplace("scope", scope);
    object.emplace("id", id);
    object.emplace("rev", CanonicalValue::integer(rev));
    object.emplace("size", CanonicalValue::integer(size));
    object.emplace("sha256", sha256);
    object.emplace("kind", kind);
    // The key is written even without an expiry, because shape demands all seven keys. A permanent
    // object that carries an expiry matches no receipt, since shape accepts only null there.
    if (expiresAt) {
        object.emplace("expires_at", CanonicalValue::integer(*expiresAt));
    } else {
        object.emplace("expires_at", CanonicalValue::null());
    }
    return CanonicalValue(std::move(object));
}

namespace CloudReceipts {

// Hashed in front of a node's key pair by fingerprint. Changing a byte changes every fingerprint,
// and receipts that carry the old ones are then refused with key.
const Bytes& rolePrefix() {
    static const Bytes prefix = [] {
        Bytes b = bytesOf("Yelto-cloud-node-key-v1");
        b.push_back(0);
        return b;
    }();
    return prefix;
}

// Put in front of a receipt body before signing and verifying. It differs from rolePrefix, so the
// two kinds of input start with different bytes. Signer and verifier must use the same bytes.
const Bytes& receiptPrefix() {
    static const Bytes prefix = [] {
        Bytes b = bytesOf("yelto-cloud-receipt-1");
        b.push_back(0);
        return b;
    }();
    return prefix;
}

// The length test comes first because text[0] needs a character. "node-1" is a name; "1node",
// "Node" and an empty text are not.
bool isName(std::string_view text) noexcept {
    if (text.empty() || text.size() > 32) return false;
    if (text[0] < 'a' || text[0] > 'z') return false;
    return std::all_of(text.begin() + 1, text.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

std::string fingerprint(ByteView spki, ByteView mldsa) {
    CloudCrypto::Hash hash;
    hash.add(rolePrefix());
    hash.add(spki);
    hash.add(mldsa);
    return Hex::encode(hash.finish());
}

// Checks one receipt of the node the caller names. A node missing from the registry is refused
// here, whereas checkSet skips it.
void check(ByteView receipt, const CloudNodeRegistry& registry, std::string_view node,
           const CloudProofObject& object, std::string_view nonce, std::int64_t now) {
    if (receipt.size() > receiptMax) refuse(RCode::format);
    const CanonicalValue value = parseCanonical(receipt);
    const Shaped shaped = shape(value);
    const Bytes expected = encodeOr(object.canonical(), RCode::object);
    rest(shaped, registry, node, expected, nonce, now);
}

// Two kinds of failure differ here: a receipt of an unregistered node is set aside in skipped,
// while a registered node whose receipt fails any test refuses the whole set.
CloudReceiptSet checkSet(ByteView set, const CloudNodeRegistry& registry, const CloudProofObject& object,
                         std::string_view nonce, std::int64_t now) {
    if (set.size() > setMax) refuse(RCode::format);
    const CanonicalValue value = parseCanonical(set);
    const Object& top = exactly(value, {"receipts"});
    const CanonicalValue::Array* receipts = at(top, "receipts").arrayValue();
    if (receipts == nullptr) refuse(RCode::format);
    if (receipts->size() < 2 || receipts->size() > 4) refuse(RCode::count);
    std::vector<Shaped> shaped;
    shaped.reserve(receipts->size());
    for (const CanonicalValue& receipt : *receipts) {
        if (encodeOr(receipt, RCode::format).size() > receiptMax) refuse(RCode::format);
        // Forms are checked before any registry lookup, so a malformed receipt refuses the set
        // even when its node is unknown.
        shaped.push_back(shape(receipt));
    }
    // Comparing neighbours is enough because the names must ascend. With a, b, a the last pair is
    // out of order and gives format; with a, a the code is sameNode.
    for (std::size_t i = 1; i < shaped.size(); ++i) {
        const std::string& first = shaped[i - 1].node;
        const std::string& second = shaped[i].node;
        if (first == second) refuse(RCode::sameNode);
        if (Canonical::byteOrderLess(Canonical::detail::asBytes(second), Canonical::detail::asBytes(first))) {
            refuse(RCode::format);
        }
    }
    const Bytes expected = encodeOr(object.canonical(), RCode::object);
    CloudReceiptSet result;
    // The maximum is a starting value for min. It remains only if no receipt passed, and then the
    // placement test below refuses, so a returned set has a value from 1 to 300.
    result.shortestValid = std::numeric_limits<std::int64_t>::max();
    std::set<std::string> placements;
    for (const Shaped& receipt : shaped) {
        const CloudNodeRegistry::Node* node = registry.node(receipt.node);
        if (node == nullptr) {
            result.skipped.push_back(receipt.node);
            continue;
        }
        rest(receipt, registry, receipt.node, expected, nonce, now);
        result.passed.push_back(receipt.node);
        placements.insert(node->placement);
        result.shortestValid = std::min(result.shortestValid, receipt.validUntil - receipt.issuedAt);
    }
    // Placements are counted, not receipts: two passed receipts from one placement and a skipped
    // third give 1 and are refused.
    if (placements.size() < 2) refuse(RCode::placements);
    return result;
}

// Produces the eight keys that shape expects in r. The arguments are not checked here, so a bad
// name or time shows up only when the receipt is checked.
CanonicalValue receiptBody(std::string_view node, const CloudProofObject& object, std::string_view nonce,
                           std::int64_t issuedAt, std::int64_t validUntil, std::int64_t holdUntil) {
    Object body;
    body.emplace("v", CanonicalValue::integer(1));
    body.emplace("kind", "cloud-receipt");
    body.emplace("node", node);
    body.emplace("object", object.canonical());
    body.emplace("nonce", nonce);
    body.emplace("issued_at", CanonicalValue::integer(issuedAt));
    body.emplace("valid_until", CanonicalValue::integer(validUntil));
    body.emplace("hold_until", CanonicalValue::integer(holdUntil));
    return CanonicalValue(std::move(body));
}

// encode is given the copied prefix to write into, so the message is the prefix followed by the
// canonical body. rest verifies against this result, so a signature must be made over the same
// bytes.
Bytes signedMessage(const CanonicalValue& body) {
    Bytes message = receiptPrefix();
    try {
        Canonical::encode(body, message);
    } catch (const WireError&) {
        refuse(RCode::format);
    }
    return message;
}

// Wraps the body with a one-element signature list, the only length shape accepts. It neither
// signs nor verifies; both signature halves must already be made over signedMessage of this body.
CanonicalValue receipt(CanonicalValue body, std::string_view keyFingerprint, ByteView ecdsa, ByteView mldsa) {
    Object signature;
    signature.emplace("key", keyFingerprint);
    signature.emplace("ecdsa", Base64::encode(ecdsa));
    signature.emplace("mldsa", Base64::encode(mldsa));
    CanonicalValue::Array signatures;
    signatures.emplace_back(std::move(signature));
    Object whole;
    whole.emplace("r", std::move(body));
    whole.emplace("s", std::move(signatures));
    return CanonicalValue(std::move(whole));
}

// Keeps the receipts in the order given, while checkSet demands ascending node names and two to
// four receipts, so the caller has to see to both.
Bytes set(std::vector<CanonicalValue> receipts) {
    Object top;
    top.emplace("receipts", CanonicalValue::Array(std::move(receipts)));
    return Canonical::encode(CanonicalValue(std::move(top)));
}

}  // namespace CloudReceipts

}  // namespace qel
