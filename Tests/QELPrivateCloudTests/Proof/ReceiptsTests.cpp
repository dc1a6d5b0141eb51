/*
 * Builds signed storage receipts and node registries, damages them in one place at a time, and
 * checks the refusal code that comes back. Make describes a receipt, receiptOf signs it with a
 * numbered test key, and checkError, setError and parseError turn the result of the code under
 * test into an optional code, where nullopt means accepted. Registry entries draw on the same
 * numbered keys, so a receipt fits its node when both use the same number. Time is a fixed value
 * handed to the checks, which makes the limits exact to the second.
 */
#include "QELPrivateCloud/Proof/CloudReceipts.h"
#include "QELWire/Binary.h"
#include "QELWire/Canonical.h"

#include "TestSigner.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qel {
namespace {

using RCode = CloudReceiptRefusal::Code;
using Object = CanonicalValue::Object;

// The receipts and registry windows are set relative to this second, and no test here reads a real
// clock.
constexpr std::int64_t now = 1700000000;
const std::string nonce = "0123456789abcdef0123456789abcdef";

// Returns key number n, making it and the lower numbers on first use and keeping them for the
// whole run. The unique_ptr matters: references handed out earlier stay valid when the vector
// grows, for instance when signer(9) is asked for after signer(2).
const test::TestSigner& signer(std::uint8_t n) {
    static std::vector<std::unique_ptr<test::TestSigner>> signers;
    while (signers.size() <= n) signers.push_back(std::make_unique<test::TestSigner>(static_cast<std::uint8_t>(signers.size())));
    return *signers[n];
}

// A registry entry for a node with key number key. The default window from 1000 until 2000000000
// contains now, so a test that is not about windows need not set one.
CloudNodeRegistry::Entry entry(std::string node, std::string placement, std::uint8_t key, std::int64_t from = 1000,
                               std::int64_t until = 2000000000) {
    return {std::move(node), std::move(placement), "Узел " + std::to_string(key), signer(key).key().spki(),
            signer(key).key().mldsa(), from, until};
}

// Four nodes, two in each placement.
std::vector<CloudNodeRegistry::Entry> fourNodes() {
    // Names ascend and each node has its own key, as parsing demands both. Several tests depend on
    // node-a having key 1, node-b key 2, and so on.
    return {entry("node-a", "east", 1), entry("node-b", "west", 2), entry("node-c", "east", 3), entry("node-d", "west", 4)};
}

// The object the receipts speak of. A permanent object has no expiry and a temporary one needs
// one; a mismatch is refused as format.
CloudProofObject object(std::string kind = "permanent", std::optional<std::int64_t> expiresAt = std::nullopt) {
    return {"00112233445566778899aabbccddeeff", "ffeeddccbbaa99887766554433221100", 3, 1000,
            "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08", std::move(kind), expiresAt};
}

// The recipe of one receipt. Left as it is, it gives a good receipt of node-a, so a test changes
// just the field it is about.
struct Make {
    std::string node = "node-a";
    std::uint8_t key = 1;
    // Qualified because the member has the same name as the function and would hide it.
    CloudProofObject object = qel::object();
    std::string nonce = qel::nonce;
    std::int64_t issued = now - 10;
    // Issued at now - 10 and valid until now + 110 makes a validity of 120 s.
    std::int64_t valid = now + 110;
    // 890 s beyond the end of validity, well over the 300 s a receipt has to be held after it.
    std::int64_t hold = now + 1000;
    // Changes the signed body after signing.
    std::function<void(Object&)> afterSigning;
    // Changes the whole receipt last.
    std::function<void(Object&)> last;
};

// Makes a receipt in a fixed order: body, message, both signatures, then the changes. The message
// is taken from the body before afterSigning runs, so that change leaves signatures over the
// earlier body.
CanonicalValue receiptOf(const Make& m) {
    CanonicalValue body = CloudReceipts::receiptBody(m.node, m.object, m.nonce, m.issued, m.valid, m.hold);
    const Bytes message = CloudReceipts::signedMessage(body);
    // The two halves sign the same message, so breaking one leaves the other good.
    const Bytes ecdsa = signer(m.key).ecdsa(message);
    const Bytes mldsa = signer(m.key).mldsa(message);
    if (m.afterSigning) m.afterSigning(*body.objectValue());
    const test::TestSigner& s = signer(m.key);
    // The fingerprint is that of the key that really signed. With another key number the receipt
    // is consistent in itself and fails because the registry lists a different key for the node.
    CanonicalValue receipt =
        CloudReceipts::receipt(std::move(body), CloudReceipts::fingerprint(s.key().spki(), s.key().mldsa()), ecdsa, mldsa);
    // Runs on the finished receipt and can therefore reach the signatures under "s" as well as add
    // members.
    if (m.last) m.last(*receipt.objectValue());
    return receipt;
}

Make at(std::string node, std::uint8_t key) {
    Make m;
    m.node = std::move(node);
    m.key = key;
    return m;
}

// Checks one receipt against the node, object and time the caller expects, which may differ from
// those in the recipe. The expected nonce is always the constant above. Exceptions other than a
// refusal are not caught and fail the test.
std::optional<RCode> checkError(const Make& m, const CloudNodeRegistry& registry, const std::string& node = "node-a",
                                const CloudProofObject& expected = object(), std::int64_t when = now) {
    try {
        CloudReceipts::check(Canonical::encode(receiptOf(m)), registry, node, expected, nonce, when);
        return std::nullopt;
    } catch (const CloudReceiptRefusal& e) {
        return e.code();
    }
}

std::optional<RCode> setError(const Bytes& set, const CloudNodeRegistry& registry, CloudReceiptSet* out = nullptr,
                              const CloudProofObject& expected = object()) {
    try {
        CloudReceiptSet result = CloudReceipts::checkSet(set, registry, expected, nonce, now);
        // Written only when the set is accepted, so after a refusal the caller's value is
        // unchanged.
        if (out) *out = result;
        return std::nullopt;
    } catch (const CloudReceiptRefusal& e) {
        return e.code();
    }
}

// Gives nullopt for a registry document that parses, else the code of its refusal.
std::optional<RCode> parseError(const Bytes& document) {
    try {
        (void)CloudNodeRegistry::parse(document);
        return std::nullopt;
    } catch (const CloudReceiptRefusal& e) {
        return e.code();
    }
}

TEST(NodeRegistry, ReadsADocumentAndItsDigest) {
    const Bytes document = CloudNodeRegistry::document(fourNodes());
    const CloudNodeRegistry registry = CloudNodeRegistry::parse(document);
    ASSERT_EQ(registry.nodes.size(), 4u);
    EXPECT_EQ(registry.nodes[1].node, "node-b");
    EXPECT_EQ(registry.nodes[1].placement, "west");
    EXPECT_EQ(registry.nodes[1].spki, signer(2).key().spki());
    EXPECT_EQ(registry.nodes[1].fingerprint, CloudReceipts::fingerprint(signer(2).key().spki(), signer(2).key().mldsa()));
    EXPECT_NE(registry.nodes[0].fingerprint, registry.nodes[1].fingerprint);
    EXPECT_EQ(registry.sha256.size(), 64u);
    // The lookup returns a pointer into the registry's own nodes, not a copy, so it lasts no
    // longer than they do.
    EXPECT_EQ(registry.node("node-c"), &registry.nodes[2]);
    EXPECT_EQ(registry.node("node-e"), nullptr);

    EXPECT_EQ(CloudNodeRegistry::pinned(document, registry.sha256), registry);
    std::string other = registry.sha256;
    // Changes one digit to another valid one, so the digest keeps its 64 hex characters and fails
    // by value, not by shape.
    other[0] = other[0] == '0' ? '1' : '0';
    EXPECT_EQ(CloudNodeRegistry::pinned(document, other), std::nullopt);
    Bytes altered = document;
    // Here the digest stays and the document changes by one bit.
    altered[altered.size() - 3] ^= 1;
    EXPECT_EQ(CloudNodeRegistry::pinned(altered, registry.sha256), std::nullopt);
}

TEST(NodeRegistry, RefusesEveryDefectAsFormat) {
    // Writing a document does not judge the entries, which lets the table below produce defective
    // ones for parse to refuse.
    const auto documentOf = [](std::vector<CloudNodeRegistry::Entry> entries) { return CloudNodeRegistry::document(entries); };
    std::vector<CloudNodeRegistry::Entry> label64 = fourNodes();
    label64[0].label.clear();
    // The letter takes two bytes in UTF-8, so the label has 64 scalars in 128 bytes. It is
    // accepted, which shows that the limit counts scalars; one more letter goes over it.
    for (int i = 0; i < 64; ++i) label64[0].label += "я";
    std::vector<CloudNodeRegistry::Entry> label65 = label64;
    label65[0].label += "a";
    std::vector<CloudNodeRegistry::Entry> emptyLabel = fourNodes();
    emptyLabel[0].label.clear();
    Bytes spaced = CloudNodeRegistry::document(fourNodes());
    // A space after the opening brace leaves the JSON value as it was but not its bytes, and only
    // the canonical bytes are accepted.
    spaced.insert(spaced.begin() + 1, ' ');
    Bytes oversized = CloudNodeRegistry::document(fourNodes());
    // Padded with spaces to one byte over the cap of 65,536.
    oversized.resize(65537, ' ');
    // Between 2 and 4 nodes are accepted, in ascending order, with names and keys that do not
    // repeat and at least two placements. A window whose from equals its until is refused, since
    // it would hold no second at all.
    const struct {
        const char* name;
        Bytes document;
        std::optional<RCode> expected;
    } cases[] = {
        {"four nodes", documentOf(fourNodes()), std::nullopt},
        {"two nodes", documentOf({entry("a", "east", 1), entry("b", "west", 2)}), std::nullopt},
        {"one node", documentOf({entry("a", "east", 1)}), RCode::format},
        {"five nodes", documentOf({entry("a", "east", 1), entry("b", "west", 2), entry("c", "east", 3),
                                   entry("d", "west", 4), entry("e", "east", 5)}), RCode::format},
        {"out of order", documentOf({entry("b", "east", 1), entry("a", "west", 2)}), RCode::format},
        {"a repeated name", documentOf({entry("a", "east", 1), entry("a", "west", 2)}), RCode::format},
        {"a repeated key", documentOf({entry("a", "east", 1), entry("b", "west", 1)}), RCode::format},
        {"one placement", documentOf({entry("a", "east", 1), entry("b", "east", 2)}), RCode::format},
        {"from equal to until", documentOf({entry("a", "east", 1, 5, 5), entry("b", "west", 2)}), RCode::format},
        {"a label of 64 scalars", documentOf(label64), std::nullopt},
        {"a label of 65 scalars", documentOf(label65), RCode::format},
        {"an empty label", documentOf(emptyLabel), RCode::format},
        {"a name in upper case", documentOf({entry("A", "east", 1), entry("b", "west", 2)}), RCode::format},
        {"a name starting with a digit", documentOf({entry("1a", "east", 1), entry("b", "west", 2)}), RCode::format},
        {"a placement with a dot", documentOf({entry("a", "ea.st", 1), entry("b", "west", 2)}), RCode::format},
        {"not canonical", spaced, RCode::format},
        {"over 65,536 bytes", oversized, RCode::format},
        {"not JSON", bytesOf("nodes"), RCode::format},
        {"another kind", bytesOf(R"({"kind":"cloud-node","nodes":[],"v":1})"), RCode::format},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseError(c.document), c.expected);
    }
    // A key that is not a P-256 SPKI.
    std::vector<CloudNodeRegistry::Entry> badKey = fourNodes();
    // A DER public key starts with 0x30, the tag of a sequence. The damaged entry still makes a
    // canonical document, so the refusal comes from looking at the key.
    badKey[0].spki[0] = 0x31;
    EXPECT_EQ(parseError(documentOf(badKey)), RCode::format);
}

TEST(StorageReceipts, EachRefusalOfOneReceipt) {
    const CloudNodeRegistry registry = CloudNodeRegistry::parse(CloudNodeRegistry::document(fourNodes()));
    // Here node-a is listed for 100 s from now, for the window checks after the table.
    const CloudNodeRegistry narrow = CloudNodeRegistry::parse(CloudNodeRegistry::document(
        {entry("node-a", "east", 1, now, now + 100), entry("node-b", "west", 2)}));
    const auto with = [](std::function<void(Make&)> change) {
        Make m;
        change(m);
        return m;
    };
    CloudProofObject otherRev = object();
    // Differs from the expected object in the revision alone, 4 in place of 3.
    otherRev.rev = 4;
    // A receipt may be valid for 1 to 300 s and has to be held at least 300 s past that: with
    // valid at issued + 300, a hold of valid + 300 passes and valid + 299 is refused as times. A
    // temporary object must not expire before the hold ends: the default hold is now + 1000, so an
    // expiry at now + 1000 passes and now + 999 is refused as expiring.
    const struct {
        const char* name;
        Make make;
        std::string node;
        std::optional<RCode> expected;
    } cases[] = {
        {"a good receipt", Make{}, "node-a", std::nullopt},
        {"another node than expected", Make{}, "node-b", RCode::node},
        {"a node the registry does not list", at("node-x", 1), "node-x", RCode::node},
        {"another key", with([](Make& m) { m.key = 2; }), "node-a", RCode::key},
        {"another object", with([&](Make& m) { m.object = otherRev; }), "node-a", RCode::object},
        {"another nonce", with([](Make& m) { m.nonce = std::string(32, 'a'); }), "node-a", RCode::nonce},
        {"valid 300 s", with([](Make& m) { m.valid = m.issued + 300; m.hold = m.valid + 300; }), "node-a", std::nullopt},
        {"valid 301 s", with([](Make& m) { m.valid = m.issued + 301; m.hold = m.valid + 300; }), "node-a", RCode::times},
        {"valid 0 s", with([](Make& m) { m.valid = m.issued; }), "node-a", RCode::times},
        {"held 300 s more", with([](Make& m) { m.hold = m.valid + 300; }), "node-a", std::nullopt},
        {"held 299 s more", with([](Make& m) { m.hold = m.valid + 299; }), "node-a", RCode::times},
        {"a temporary object held to its expiry",
         with([](Make& m) { m.object = object("temp", now + 1000); }), "node-a", std::nullopt},
        {"a temporary object expiring one second early",
         with([](Make& m) { m.object = object("temp", now + 999); }), "node-a", RCode::expiring},
        {"issued one second earlier after signing",
         with([](Make& m) { m.afterSigning = [](Object& r) { r["issued_at"] = CanonicalValue::integer(now - 11); }; }),
         "node-a", RCode::signature},
        {"a broken ECDSA half", with([](Make& m) {
             m.last = [](Object& whole) {
                 Object& sig = *(*whole["s"].arrayValue())[0].objectValue();
                 Bytes ecdsa = Base64::decode(*sig["ecdsa"].stringValue());
                 // One bit of the last byte changes, and the length and the Base64 stay valid. The
                 // ML-DSA half is still good, so this shows that one good half is not enough.
                 ecdsa[ecdsa.size() - 1] ^= 1;
                 sig["ecdsa"] = Base64::encode(ecdsa);
             };
         }),
         "node-a", RCode::signature},
        {"a broken ML-DSA half", with([](Make& m) {
             m.last = [](Object& whole) {
                 Object& sig = *(*whole["s"].arrayValue())[0].objectValue();
                 Bytes mldsa = Base64::decode(*sig["mldsa"].stringValue());
                 // The counterpart: the ECDSA half is good, and the ML-DSA half alone causes the
                 // refusal.
                 mldsa[100] ^= 1;
                 sig["mldsa"] = Base64::encode(mldsa);
             };
         }),
         "node-a", RCode::signature},
        {"a half that is not Base64", with([](Make& m) {
             // Text that cannot be decoded counts as a bad signature, not as a bad format.
             m.last = [](Object& whole) { (*(*whole["s"].arrayValue())[0].objectValue())["mldsa"] = "***"; };
         }),
         "node-a", RCode::signature},
        {"an upper-case nonce", with([](Make& m) { m.nonce = "0123456789ABCDEF0123456789ABCDEF"; }), "node-a", RCode::format},
        {"an upper-case scope", with([](Make& m) { m.object.scope = "00112233445566778899AABBCCDDEEFF"; }), "node-a",
         RCode::format},
        {"two signatures", with([](Make& m) {
             m.last = [](Object& whole) {
                 CanonicalValue::Array& sigs = *whole["s"].arrayValue();
                 // The copy is itself a good signature; the number of signatures is what is
                 // refused.
                 sigs.push_back(sigs[0]);
             };
         }),
         "node-a", RCode::format},
        {"a permanent object with an expiry", with([](Make& m) { m.object.expiresAt = now + 5000; }), "node-a",
         RCode::format},
        {"a temporary object without one", with([](Make& m) { m.object.kind = "temp"; }), "node-a", RCode::format},
        {"another receipt kind", with([](Make& m) {
             // The change also spoils the signatures, yet the code is format: the shape of the
             // body is judged before the signatures are.
             m.afterSigning = [](Object& r) { r["kind"] = "cloud-receipts"; };
         }),
         "node-a", RCode::format},
        {"an extra key", with([](Make& m) { m.last = [](Object& whole) { whole["t"] = 1; }; }), "node-a", RCode::format},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A temporary object with an expiry is also the expected object, as otherwise the receipt
        // would be refused as object before its expiry mattered. The other rows are compared with
        // the standard permanent object.
        const CloudProofObject expected = c.make.object.kind == "temp" && c.make.object.expiresAt ? c.make.object : object();
        EXPECT_EQ(checkError(c.make, registry, c.node, expected), c.expected);
    }
    // The node's window: from is inside, until is not.
    EXPECT_EQ(checkError(Make{}, narrow, "node-a", object(), now), std::nullopt);
    // The receipt itself runs until now + 110, so at now + 100 it is the node's window that
    // refuses it. At now - 1 the receipt has already been issued, and again the window alone is
    // against it.
    EXPECT_EQ(checkError(Make{}, narrow, "node-a", object(), now + 100), RCode::window);
    EXPECT_EQ(checkError(Make{}, narrow, "node-a", object(), now - 1), RCode::window);
    // Over the size cap before parsing.
    Bytes big(16385, ' ');
    EXPECT_THROW(CloudReceipts::check(big, registry, "node-a", object(), nonce, now), CloudReceiptRefusal);
}

TEST(StorageReceipts, SetsOfReceipts) {
    const CloudNodeRegistry registry = CloudNodeRegistry::parse(CloudNodeRegistry::document(fourNodes()));
    // node-b and node-c keep their keys but have other placements than in the four-node registry.
    // The placement that counts is the one in the registry, as a receipt does not carry one.
    const CloudNodeRegistry twoListed = CloudNodeRegistry::parse(
        CloudNodeRegistry::document({entry("node-b", "east", 2), entry("node-c", "west", 3)}));
    // node-z is there because a registry needs two placements. It gives no receipt, so the listed
    // receipts all come from east.
    const CloudNodeRegistry sameSide = CloudNodeRegistry::parse(CloudNodeRegistry::document(
        {entry("node-b", "east", 2), entry("node-c", "east", 3), entry("node-z", "west", 9)}));
    const auto r = [](std::string node, std::uint8_t key) { return receiptOf(at(std::move(node), key)); };
    Make shorter = at("node-b", 2);
    // Valid for 45 s from issue, against 120 s for the other receipts. The hold moves with it to
    // stay at the required 300 s more.
    shorter.valid = shorter.issued + 45;
    shorter.hold = shorter.valid + 300;
    Make badNonce = at("node-b", 2);
    badNonce.nonce = std::string(32, 'e');

    // A set needs 2 to 4 receipts in ascending node order, and the listed ones must cover two
    // placements. A receipt of an unlisted node does not spoil the set but is reported apart. The
    // shortest validity is counted from issue: the row with the 45 s receipt gives 45, although 10
    // of those seconds have passed at now. A repeated node has its own code, sameNode, while
    // descending order is format.
    const struct {
        const char* name;
        Bytes set;
        const CloudNodeRegistry* registry;
        std::optional<RCode> expected;
        // The listed nodes, the unlisted nodes and the shortest validity in seconds; left empty
        // for a refused set.
        CloudReceiptSet result;
    } cases[] = {
        {"two placements", CloudReceipts::set({r("node-a", 1), receiptOf(shorter)}), &registry, std::nullopt,
         {{"node-a", "node-b"}, {}, 45}},
        {"four receipts, two unlisted", CloudReceipts::set({r("node-a", 1), r("node-b", 2), r("node-c", 3), r("node-d", 4)}),
         &twoListed, std::nullopt, {{"node-b", "node-c"}, {"node-a", "node-d"}, 120}},
        {"the two listed in one placement",
         CloudReceipts::set({r("node-a", 1), r("node-b", 2), r("node-c", 3), r("node-d", 4)}), &sameSide,
         RCode::placements, {}},
        {"one placement", CloudReceipts::set({r("node-a", 1), r("node-c", 3)}), &registry, RCode::placements, {}},
        {"one receipt", CloudReceipts::set({r("node-a", 1)}), &registry, RCode::count, {}},
        // Five real receipts pass the size cap; the count is looked at first.
        {"five receipts", bytesOf(R"({"receipts":[1,2,3,4,5]})"), &registry, RCode::count, {}},
        {"no receipts", bytesOf(R"({"receipts":[]})"), &registry, RCode::count, {}},
        {"a receipt that is not one", bytesOf(R"({"receipts":[1,2]})"), &registry, RCode::format, {}},
        {"one node twice", CloudReceipts::set({r("node-a", 1), r("node-a", 1)}), &registry, RCode::sameNode, {}},
        {"descending order", CloudReceipts::set({r("node-b", 2), r("node-a", 1)}), &registry, RCode::format, {}},
        {"a listed receipt failing", CloudReceipts::set({r("node-a", 1), receiptOf(badNonce)}), &registry, RCode::nonce, {}},
        {"not a set", bytesOf(R"({"receipt":[]})"), &registry, RCode::format, {}},
        {"receipts not an array", bytesOf(R"({"receipts":{}})"), &registry, RCode::format, {}},
        {"over 32,768 bytes", Bytes(32769, ' '), &registry, RCode::format, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CloudReceiptSet result;
        EXPECT_EQ(setError(c.set, *c.registry, &result), c.expected);
        // For a refused set there is no result to compare, and the code has been checked above.
        if (!c.expected) {
            EXPECT_EQ(result, c.result);
        }
    }
}

TEST(StorageReceipts, RefusalsHaveTheirRawValues) {
    EXPECT_EQ(CloudReceiptRefusal::raw(RCode::sameNode), "same_node");
    for (RCode code : CloudReceiptRefusal::allCases) {
        // The raw text of each code leads back to the same code, so no two codes can share one.
        EXPECT_EQ(CloudReceiptRefusal::from(CloudReceiptRefusal::raw(code)), code);
    }
    // The enumerator's own spelling is not a raw value and is not recognised.
    EXPECT_EQ(CloudReceiptRefusal::from("sameNode"), std::nullopt);
}

}  // namespace
}  // namespace qel
