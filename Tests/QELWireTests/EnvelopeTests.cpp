/*
 * Signs a fixed record with test keys, wraps it as an envelope {"r": record, "s": signatures} and
 * checks reading, verification and the id. Two stages fail differently: building or parsing an
 * envelope reports WireError::format for a bad shape, while verify reports WireError::signature
 * when the signatures, the signer list or the prefix do not fit. signaturesBy and envelopeValue
 * make the envelope side and signersOf the list to verify against, all three using the role
 * service and the same signer indexes. The signatures cover the prefix followed by the canonical
 * record, so a test breaks them by changing either one afterwards.
 */
#include "QELWire/Binary.h"
#include "QELWire/Envelope.h"
#include "QELWire/WireError.h"
#include "QELWire/WirePrefix.h"

#include "TestKeys.h"
#include "WireErrorOf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qel {
namespace {

using Object = CanonicalValue::Object;
using Array = CanonicalValue::Array;
using test::signer;

using test::errorOf;
// Shared by the helpers and the expected values; the known digest in the id test depends on its
// exact content.
const CanonicalValue record = Object{{"server", "a.example"}, {"until", 1700000000}};

// Signatures by the given signers (index into test::signer, role service),
// sorted by fingerprint as an envelope holds them.
std::vector<HybridSignature> signaturesBy(const std::vector<std::size_t>& who, ByteView prefix) {
    // The signed message is the prefix directly followed by the canonical text of the record, the
    // same bytes that verify has to rebuild.
    Bytes message(prefix.begin(), prefix.end());
    const Bytes body = Canonical::encode(record);
    message.insert(message.end(), body.begin(), body.end());
    std::vector<HybridSignature> list;
    for (std::size_t i : who) list.push_back(signer(i).sign(message, KeyRole::service));
    // The order of the indexes says nothing about the order of the fingerprints, and an envelope
    // with descending keys is refused, so the list is sorted whatever order the caller gave.
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.key() < b.key(); });
    return list;
}

// The signatures are not made anew for r: passing another record gives an envelope that is well
// formed but signed for different content.
CanonicalValue envelopeValue(const std::vector<HybridSignature>& signatures, CanonicalValue r = record) {
    Array s;
    for (const auto& sig : signatures) s.push_back(sig.canonical());
    return Object{{"r", std::move(r)}, {"s", std::move(s)}};
}

// Keeps the caller's order and repeats, which the verification tests use to pass reversed and
// doubled lists.
std::vector<Signer> signersOf(const std::vector<std::size_t>& who) {
    std::vector<Signer> list;
    for (std::size_t i : who) list.push_back(Signer{KeyRole::service, signer(i).key()});
    return list;
}

TEST(Envelope, ParsesVerifiesAndReencodes) {
    const auto signatures = signaturesBy({0, 1}, WirePrefix::service());
    const Bytes text = Canonical::encode(envelopeValue(signatures));
    const Envelope envelope = Envelope::parse(text);
    EXPECT_EQ(envelope.r(), record);
    EXPECT_EQ(envelope.body(), Canonical::encode(record));
    EXPECT_EQ(envelope.signatures(), signatures);
    EXPECT_EQ(Canonical::encode(envelope.canonical()), text);
    const auto signers = signersOf({0, 1});
    EXPECT_NO_THROW(envelope.verify(WirePrefix::service(), signers));
    // The signer list is matched as a set of keys: its order need not follow the sorted order of
    // the signatures.
    const auto reversed = signersOf({1, 0});
    EXPECT_NO_THROW(envelope.verify(WirePrefix::service(), reversed));
}

TEST(Envelope, ShapeErrorsAreFormat) {
    const auto one = signaturesBy({0}, WirePrefix::service());
    const auto four = signaturesBy({0, 1, 2, 3}, WirePrefix::service());
    std::vector<HybridSignature> five = four;
    five.push_back(four.back());
    // The four signatures are sorted ascending, so taking the second before the first gives a
    // descending pair.
    std::vector<HybridSignature> descending = {four[1], four[0]};
    std::vector<HybridSignature> twice = {four[0], four[0]};
    CanonicalValue withThird = envelopeValue(one);
    (*withThird.objectValue())["t"] = 1;
    // "AA==" is proper Base64 for one zero byte, but the key "00" has 2 hex digits where a
    // fingerprint has 64.
    Array badSignature = {Object{{"ecdsa", "AA=="}, {"key", "00"}, {"mldsa", "AA=="}}};
    struct Case {
        const char* name;
        CanonicalValue value;
    };
    const std::vector<Case> cases = {
        {"third member", withThird},
        {"r a string", envelopeValue(one, "record")},
        {"r an array", envelopeValue(one, Array{})},
        {"s empty", envelopeValue({})},
        {"s five", envelopeValue(five)},
        {"descending keys", envelopeValue(descending)},
        {"same key twice", envelopeValue(twice)},
        {"s an object", Object{{"r", record}, {"s", Object{}}}},
        {"missing s", Object{{"r", record}, {"x", Array{}}}},
        {"only r", Object{{"r", record}}},
        {"not an object", Array{record}},
        {"malformed signature", Object{{"r", record}, {"s", badSignature}}},
        {"r that cannot be encoded", envelopeValue(one, Object{{"Bad", 1}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The constructor alone must refuse; no verification is involved, although most of these
        // values carry genuine signatures.
        EXPECT_EQ(errorOf([&] { Envelope{c.value}; }), WireError::format);
    }
    // Four signatures are still accepted, so the refusals above do not come from a lower limit.
    EXPECT_NO_THROW(Envelope{envelopeValue(four)});
}

TEST(Envelope, ParseRefusesNonCanonicalTextFirst) {
    const auto one = signaturesBy({0}, WirePrefix::service());
    const Bytes text = Canonical::encode(envelopeValue(one));
    const std::string good(text.begin(), text.end());
    // The text has the form {"r":R,"s":S}. S starts 4 characters after the match, past "s":
    // itself, and the 5 taken off the length are those 4 and the closing brace. The member
    // "server" in the record does not match, because the search includes the closing quote and the
    // colon.
    const std::string sigText = good.substr(good.find("\"s\":") + 4, good.size() - good.find("\"s\":") - 5);
    // R starts at offset 5, after the opening brace, the quoted r and the colon, and runs up to
    // the comma before "s".
    const std::string rText = good.substr(5, good.find(",\"s\":") - 5);
    const std::vector<std::pair<const char*, std::string>> refused = {
        {"members out of order", "{\"s\":" + sigText + ",\"r\":" + rText + "}"},
        {"space", "{\"r\": " + rText + ",\"s\":" + sigText + "}"},
        {"trailing byte", good + "\n"},
        {"cut short", good.substr(0, good.size() - 1)},
    };
    for (const auto& [name, t] : refused) {
        SCOPED_TRACE(name);
        EXPECT_EQ(errorOf([&] { (void)Envelope::parse(bytesOf(t)); }), WireError::format);
    }
    // Puts the same two slices together in the right order. That this parses shows the slices are
    // cut correctly, so the refusals above come from the changed layout.
    EXPECT_EQ(Envelope::parse(bytesOf("{\"r\":" + rText + ",\"s\":" + sigText + "}")).r(), record);
}

TEST(Envelope, VerifyNeedsExactlyTheListedSigners) {
    const Envelope ab(envelopeValue(signaturesBy({0, 1}, WirePrefix::service())));
    const Envelope ac(envelopeValue(signaturesBy({0, 2}, WirePrefix::service())));
    struct Case {
        const char* name;
        // A reference, so the envelopes must be declared before the cases and outlive them.
        const Envelope& envelope;
        std::vector<Signer> signers;
    };
    // The key stays right and only the role changes. A fingerprint covers the role, so the
    // signature made as service does not answer for a device signer.
    std::vector<Signer> aAsDevice = signersOf({0, 1});
    aAsDevice[0].role = KeyRole::device;
    // Counts alone do not decide: A listed twice gives two signers for two signatures and must
    // still fail, because B's signature then belongs to nobody listed.
    const std::vector<Case> cases = {
        {"one signer, two signatures", ab, signersOf({0})},
        {"three signers, two signatures", ab, signersOf({0, 1, 2})},
        {"A and B for A and C", ac, signersOf({0, 1})},
        {"A twice for A and B", ab, signersOf({0, 0})},
        {"no signers", ab, {}},
        {"right key, other role", ab, aAsDevice},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorOf([&] { c.envelope.verify(WirePrefix::service(), c.signers); }), WireError::signature);
    }
    // Signers and signatures fit, but they were made under another prefix, so the message differs.
    EXPECT_EQ(errorOf([&] { ab.verify(WirePrefix::servers(), signersOf({0, 1})); }), WireError::signature);
}

TEST(Envelope, DamagedSignatureIsRefused) {
    auto signatures = signaturesBy({0, 1}, WirePrefix::service());
    Bytes mldsa = signatures[1].mldsa();
    mldsa[7] ^= 0x04;
    // Keeps the fingerprint and the ECDSA half, so the list stays sorted and the envelope can
    // still be built; the flipped bit shows only in verify.
    signatures[1] = HybridSignature(signatures[1].key(), signatures[1].ecdsa(), mldsa);
    const Envelope envelope(envelopeValue(signatures));
    EXPECT_EQ(errorOf([&] { envelope.verify(WirePrefix::service(), signersOf({0, 1})); }), WireError::signature);
    // A record changed after signing.
    const Envelope changed(envelopeValue(signaturesBy({0}, WirePrefix::service()),
                                         Object{{"server", "b.example"}, {"until", 1700000000}}));
    EXPECT_EQ(errorOf([&] { changed.verify(WirePrefix::service(), signersOf({0})); }), WireError::signature);
}

TEST(Envelope, IdCoversPrefixAndBodyOnly) {
    const Envelope a(envelopeValue(signaturesBy({0}, WirePrefix::service())));
    const Envelope b(envelopeValue(signaturesBy({1, 2}, WirePrefix::service())));
    // Different signers, and even a different number of them, give the same id.
    EXPECT_EQ(a.id(WirePrefix::service()), b.id(WirePrefix::service()));
    EXPECT_NE(a.id(WirePrefix::service()), a.id(WirePrefix::servers()));
    // SHA-256 of "yelto-service-1", 00 and {"server":"a.example","until":1700000000}.
    EXPECT_EQ(Hex::encode(a.id(WirePrefix::service())),
              "af9f96cea3c21a5ea5169b7305518a3ab9f0e02845e8d55f45b283fbcebf148d");
    // Equality, unlike the id, also takes in the signatures.
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace qel
