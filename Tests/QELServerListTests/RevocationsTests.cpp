/*
 * Builds signed revocation files in memory and checks which ones RevocationFile::verify accepts,
 * which cosigners it counts, and whether a refusal is a format or a signature error. A test starts
 * from a document object, which is encoded canonically, signed by the revoke key, cosigned by some
 * release keys and framed with a magic. Verification also takes the keys and lists that are
 * already withdrawn, because only new withdrawals need cosigners. The RevocationListTest cases
 * skip signatures and feed bytes or values straight to the document parser. The damage test at the
 * end relies on the byte layout of the frame and its signature bundle.
 */
#include "QELServerList/Revocations.h"

#include "SignedDocuments.h"

#include "QELServerList/ListFile.h"
#include "QELWire/Binary.h"
#include "QELWire/WireHash.h"
#include "QELWire/WirePrefix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace qel {
namespace {

using test::errorOf;
using Object = CanonicalValue::Object;
using Array = CanonicalValue::Array;

// Repeats one byte 32 times, so digestHex(7) is "07" written 32 times: 64 lower-case digits. A
// larger n gives a larger string, so a loop over rising n yields a sorted array without repeats.
std::string digestHex(std::uint8_t n) { return Hex::encode(Bytes(32, n)); }

// Keeps the given order and any repeats, so a test can also build arrays that the parser must
// refuse.
Array hexArray(const std::vector<std::string>& texts) {
    Array out;
    for (const std::string& t : texts) out.emplace_back(t);
    return out;
}

// With no arguments this is a valid document that withdraws nothing. The sha256 array has no
// parameter; tests that need it filled assign it on the returned object.
Object document(std::vector<std::string> keys = {}, std::vector<std::string> lists = {},
                std::vector<std::string> digests = {}, std::string notes = "") {
    // The arrays are passed on as given, so a caller that wants a valid document must supply
    // sorted hex texts without repeats.
    return Object{
        {"digests", hexArray(digests)}, {"issued", 1700000000}, {"keys", hexArray(keys)},
        {"kind", "revoked"},            {"lists", hexArray(lists)}, {"notes", std::move(notes)},
        {"product", "Yelto"},           {"sha256", Array{}},        {"v", 2},
    };
}

using test::cosignMessage;
using test::revocationFile;

class RevocationFileTest : public ::testing::Test {
protected:
    // Three release keys with threshold 2: a newly withdrawn key needs two cosigners, a newly
    // withdrawn list needs one.
    const ReleaseKeyset keyset = test::keyset(3, 2);
    // Both sets stay empty in the fixture, so errorFor treats whatever a document withdraws as
    // new. Tests about earlier withdrawals pass their own sets.
    std::unordered_set<Fingerprint> revokedKeys;
    std::set<Bytes> revokedLists;

    // Gives WireError("none") when verify does not throw, so accepted and refused files can be
    // compared in the same way.
    WireError errorFor(const Bytes& file) const {
        return errorOf([&] { RevocationFile::verify(file, keyset, revokedKeys, revokedLists); });
    }
};

TEST_F(RevocationFileTest, AnEmptyDocumentNeedsOnlyTheRevokeKey) {
    const VerifiedRevocations verified =
        RevocationFile::verify(revocationFile(document(), {}), keyset, revokedKeys, revokedLists);
    EXPECT_TRUE(verified.cosigners.empty());
    EXPECT_TRUE(verified.list.keys().empty());
    // The fingerprint is a hash over the prefix and the canonical document alone. Signatures are
    // not part of it, so the same document keeps its fingerprint whoever cosigns.
    EXPECT_EQ(verified.list.fingerprint(),
              WireHash::sha256(test::concat(WirePrefix::revocations(), Canonical::encode(CanonicalValue(document())))));
}

TEST_F(RevocationFileTest, Cosigners) {
    const std::string k0 = test::signer(0).fingerprint().hex();
    const std::string k1 = test::signer(1).fingerprint().hex();
    const std::string revokeKey = test::revokeSigner().fingerprint().hex();
    struct Case {
        const char* name;
        Object doc;
        // Zero-based indexes for test::signer, in the order in which the cosignatures enter the
        // bundle.
        std::vector<std::size_t> cosigners;
        // Keys and lists that count as withdrawn before this file is read. They reduce what is new
        // in the document, and such a key can no longer cosign.
        std::vector<Fingerprint> alreadyRevoked;
        std::vector<Bytes> alreadyRevokedLists;
        WireError expected;
        // Expected cosigners as one-based positions in the keyset, so signers 1 and 2 appear as 2
        // and 3. Looked at only when the file is accepted.
        std::vector<int> counted;
    };
    // The raw form of digestHex(7): documents carry hex text, while the set of withdrawn lists
    // holds bytes.
    const Bytes list7(32, 7);
    // A key that the document withdraws cannot vouch for its own withdrawal: with k0 withdrawn and
    // cosigners 0 and 1, signer 0 is dropped and one of the two needed remains. Likewise, when
    // signer 0 was withdrawn earlier, cosigners 0 and 2 leave just one for k1.
    const Case cases[] = {
        {"one new key, two cosigners", document({k0}), {1, 2}, {}, {}, WireError("none"), {2, 3}},
        {"one new key, one cosigner", document({k0}), {1}, {}, {}, WireError::signature, {}},
        {"withdrawn key's own cosignature does not count", document({k0}), {0, 1}, {}, {}, WireError::signature, {}},
        {"already withdrawn key's cosignature does not count", document({k1}), {0, 2}, {test::signer(0).fingerprint()},
         {}, WireError::signature, {}},
        {"key already withdrawn needs no one", document({k0}), {}, {test::signer(0).fingerprint()}, {},
         WireError("none"), {}},
        {"only the revoke key needs no one", document({revokeKey}), {}, {}, {}, WireError("none"), {}},
        {"one new list, one cosigner", document({}, {digestHex(7)}), {2}, {}, {}, WireError("none"), {3}},
        {"one new list, no cosigner", document({}, {digestHex(7)}), {}, {}, {}, WireError::signature, {}},
        {"list already withdrawn", document({}, {digestHex(7)}), {}, {}, {list7}, WireError("none"), {}},
        {"ascending whatever the bundle order", document({k0}), {2, 1}, {}, {}, WireError("none"), {2, 3}},
        {"digests need no cosigner", document({}, {}, {digestHex(1), digestHex(2)}), {}, {}, {},
         WireError("none"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unordered_set<Fingerprint> keys(c.alreadyRevoked.begin(), c.alreadyRevoked.end());
        std::set<Bytes> lists(c.alreadyRevokedLists.begin(), c.alreadyRevokedLists.end());
        const Bytes file = revocationFile(c.doc, c.cosigners);
        EXPECT_EQ(errorOf([&] { RevocationFile::verify(file, keyset, keys, lists); }), c.expected);
        if (c.expected == WireError("none")) {
            // errorOf hands back just the error, so an accepted file is verified a second time to
            // look at the result.
            const VerifiedRevocations v = RevocationFile::verify(file, keyset, keys, lists);
            EXPECT_EQ(v.cosigners, c.counted);
            // This matters for the case whose document names the revoke key: the file is accepted,
            // yet the parsed key set leaves that key out.
            EXPECT_FALSE(v.list.keys().contains(test::revokeSigner().fingerprint()));
        }
    }
}

TEST(RevocationCountsTest, ListCosignsRequired) {
    struct Case {
        std::size_t keys;
        int threshold;
        int keyCosigns;
        int listCosigns;
    };
    // The key count equals the threshold. The list count in these rows fits keys minus threshold,
    // but at least one: 5 - 3 = 2, 9 - 2 = 7, and 3 - 3 = 0 is raised to 1.
    const Case cases[] = {{5, 3, 3, 2}, {3, 3, 3, 1}, {3, 2, 2, 1}, {1, 1, 1, 1}, {9, 2, 2, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.keys) + "/" + std::to_string(c.threshold));
        const ReleaseKeyset keyset = test::keyset(c.keys, c.threshold);
        EXPECT_EQ(RevocationFile::cosignsRequired(keyset), c.keyCosigns);
        EXPECT_EQ(RevocationFile::listCosignsRequired(keyset), c.listCosigns);
    }
    // With five keys and threshold 3 a new list takes two cosigners.
    const ReleaseKeyset five = test::keyset(5, 3);
    const Object doc = document({}, {digestHex(9)});
    // Signer 4 alone is one cosigner of the two needed. Adding signer 0 is enough, and the result
    // is {1, 5}: one-based and ascending, although the bundle had signer 4 first.
    EXPECT_EQ(errorOf([&] { RevocationFile::verify(revocationFile(doc, {4}), five, {}, {}); }), WireError::signature);
    EXPECT_EQ(RevocationFile::verify(revocationFile(doc, {4, 0}), five, {}, {}).cosigners, (std::vector<int>{1, 5}));
}

TEST_F(RevocationFileTest, TheRevokeKeyMustSign) {
    const Object doc = document({test::signer(0).fingerprint().hex()});
    // Three cosigners are more than the threshold asks for, but they cannot replace the revoke
    // key's signature, which the last argument leaves out.
    EXPECT_EQ(errorFor(revocationFile(doc, {0, 1, 2}, false)), WireError::signature);
    // A keyset without a revoke key refuses even a document that withdraws nothing, since there is
    // no key to check the first signature against.
    const ReleaseKeyset noRevoke = test::keyset(3, 2, false);
    EXPECT_EQ(errorOf([&] { RevocationFile::verify(revocationFile(document(), {}), noRevoke, {}, {}); }),
              WireError::signature);
    // The revoke key over the cosign message is not its own signature.
    const Bytes bytes = Canonical::encode(CanonicalValue(doc));
    // The right key signs here, but over the cosign prefix and message instead of the revoke
    // prefix and the document bytes, so the signature must not verify in that role.
    std::vector<HybridSignature> bundle{
        test::revokeSigner().sign(test::concat(WirePrefix::revokeCosign(), cosignMessage(doc)))};
    EXPECT_EQ(errorFor(ListFile::frame(RevocationFile::magic, bytes, ListFile::bundle(bundle))), WireError::signature);
}

TEST_F(RevocationFileTest, CosignaturesCoverOnlyKeysAndLists) {
    const Object doc = document({test::signer(0).fingerprint().hex()}, {digestHex(3)});
    const Bytes bytes = Canonical::encode(CanonicalValue(doc));
    // Made once over the first document and then reused unchanged, so a later refusal shows that
    // the edited field is part of the cosign message.
    const std::vector<HybridSignature> cosigns =
        test::signatures(WirePrefix::revokeCosign(), cosignMessage(doc), {1, 2});
    // Another document with the same cosignatures and a fresh revoke signature.
    const auto withCosigns = [&](const Object& other) {
        const Bytes otherBytes = Canonical::encode(CanonicalValue(other));
        // The revoke key signs the edited bytes anew and stays first in the bundle. That leaves
        // the cosignatures as the one thing that can fail.
        std::vector<HybridSignature> bundle{test::revokeSigner().sign(test::concat(WirePrefix::revoke(), otherBytes))};
        bundle.insert(bundle.end(), cosigns.begin(), cosigns.end());
        return ListFile::frame(RevocationFile::magic, otherBytes, ListFile::bundle(bundle));
    };
    // The unchanged document must pass first; otherwise the refusals below would prove nothing.
    EXPECT_EQ(errorFor(withCosigns(doc)), WireError("none"));
    Object notes = doc;
    notes["notes"] = "changed";
    EXPECT_EQ(errorFor(withCosigns(notes)), WireError("none"));
    Object digests = doc;
    digests["digests"] = hexArray({digestHex(5)});
    EXPECT_EQ(errorFor(withCosigns(digests)), WireError("none"));
    Object keys = doc;
    // Naming another key changes the cosign message, so the two old cosignatures no longer match
    // and none is left to count.
    keys["keys"] = hexArray({test::signer(2).fingerprint().hex()});
    EXPECT_EQ(errorFor(withCosigns(keys)), WireError::signature);
    Object lists = doc;
    lists["lists"] = hexArray({digestHex(4)});
    EXPECT_EQ(errorFor(withCosigns(lists)), WireError::signature);
    // The revoke signature covers the notes.
    std::vector<HybridSignature> bundle{test::revokeSigner().sign(test::concat(WirePrefix::revoke(), bytes))};
    bundle.insert(bundle.end(), cosigns.begin(), cosigns.end());
    const Bytes notesBytes = Canonical::encode(CanonicalValue(notes));
    EXPECT_EQ(errorFor(ListFile::frame(RevocationFile::magic, notesBytes, ListFile::bundle(bundle))),
              WireError::signature);
}

TEST(RevocationListTest, DocumentRules) {
    struct Case {
        const char* name;
        // Edits a fresh valid document in place. Each refused case breaks one rule, so the error
        // can be traced to that rule.
        std::function<void(Object&)> change;
        bool ok;
    };
    std::vector<std::string> digests129;
    std::vector<std::string> keys33;
    // The values 0 to 128 fit in one byte and rise, so both long arrays are sorted and free of
    // repeats. Their length is the one thing wrong with them.
    for (int i = 0; i < 129; ++i) digests129.push_back(digestHex(static_cast<std::uint8_t>(i)));
    for (int i = 0; i < 33; ++i) keys33.push_back(digestHex(static_cast<std::uint8_t>(i)));
    // Dropping the last element gives the longest accepted array: 128 for digests and sha256, 32
    // for keys and lists.
    const std::vector<std::string> digests128(digests129.begin(), digests129.end() - 1);
    const std::vector<std::string> keys32(keys33.begin(), keys33.end() - 1);
    std::string upper = digestHex(0xab);
    // The text holds only the letters a and b; subtracting 32 gives their ASCII capitals. It
    // remains valid hex, so its refusal shows that lower case is required.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return c == 'a' || c == 'b' ? c - 32 : c; });
    std::string cyrillic;
    // Two bytes per character, so 1024 characters fill 2048 bytes. One more ASCII letter is
    // refused, which shows that the limit counts bytes and not characters.
    for (int i = 0; i < 1024; ++i) cyrillic += "\xd0\xb6";
    Case cases[] = {
        {"as made", [](Object&) {}, true},
        {"128 digests", [&](Object& o) { o["digests"] = hexArray(digests128); }, true},
        {"129 digests", [&](Object& o) { o["digests"] = hexArray(digests129); }, false},
        {"128 sha256", [&](Object& o) { o["sha256"] = hexArray(digests128); }, true},
        {"129 sha256", [&](Object& o) { o["sha256"] = hexArray(digests129); }, false},
        {"32 keys", [&](Object& o) { o["keys"] = hexArray(keys32); }, true},
        {"33 keys", [&](Object& o) { o["keys"] = hexArray(keys33); }, false},
        {"32 lists", [&](Object& o) { o["lists"] = hexArray(keys32); }, true},
        {"33 lists", [&](Object& o) { o["lists"] = hexArray(keys33); }, false},
        {"notes of 2048 non-ASCII bytes", [&](Object& o) { o["notes"] = cyrillic; }, true},
        {"notes of 2049 bytes", [&](Object& o) { o["notes"] = cyrillic + "a"; }, false},
        {"v 1", [](Object& o) { o["v"] = 1; }, false},
        {"kind", [](Object& o) { o["kind"] = "revocations"; }, false},
        {"product", [](Object& o) { o["product"] = "yelto"; }, false},
        {"issued as text", [](Object& o) { o["issued"] = "1"; }, false},
        {"notes as number", [](Object& o) { o["notes"] = 1; }, false},
        {"missing sha256", [](Object& o) { o.erase("sha256"); }, false},
        {"extra key", [](Object& o) { o["extra"] = Array{}; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Object doc = document();
        c.change(doc);
        const Bytes bytes = Canonical::encode(CanonicalValue(doc));
        if (c.ok) {
            const RevocationList list = RevocationList::parse(bytes);
            // An accepted document must come back byte for byte, both from the stored bytes and
            // when its value is encoded again, because signatures and fingerprint cover those
            // bytes.
            EXPECT_EQ(list.canonical(), bytes);
            EXPECT_EQ(Canonical::encode(list.value()), bytes);
        } else {
            EXPECT_EQ(errorOf([&] { RevocationList::parse(bytes); }), WireError::format);
        }
    }
    // Each array refuses bad members alike.
    for (const char* key : {"digests", "sha256", "keys", "lists"}) {
        // The repeat and the wrong order use members that are valid by themselves, so the array
        // has to be strictly ascending.
        const std::vector<std::pair<const char*, Array>> bad = {
            {"upper case", hexArray({upper})},
            {"62 digits", hexArray({digestHex(1).substr(2)})},
            {"repeat", hexArray({digestHex(1), digestHex(1)})},
            {"out of order", hexArray({digestHex(2), digestHex(1)})},
            {"number", Array{1}},
        };
        for (const auto& [name, value] : bad) {
            SCOPED_TRACE(std::string(key) + " " + name);
            Object doc = document();
            doc[key] = value;
            // Built from a value instead of bytes: the constructor applies the same rules as
            // parse.
            EXPECT_EQ(errorOf([&] { RevocationList(CanonicalValue(doc)); }), WireError::format);
        }
    }
}

TEST(RevocationListTest, NotesRefuseControlCharacters) {
    // A tab or line feed inside a string cannot be written canonically, so the
    // document is read from a value; U+007F likewise.
    for (const char* notes : {"a\tb", "a\nb", "a\x7f"}) {
        SCOPED_TRACE(notes);
        Object doc = document({}, {}, {}, notes);
        EXPECT_EQ(errorOf([&] { RevocationList(CanonicalValue(doc)); }), WireError::format);
    }
}

TEST_F(RevocationFileTest, Frame) {
    const Bytes good = revocationFile(document(), {});
    Bytes trailing = good;
    trailing.push_back(0);
    Bytes badMagic = good;
    badMagic[5] = 'X';
    Bytes listMagic = good;
    // A file with the server list's magic is refused as a format error, so the two kinds of file
    // cannot be mistaken for each other.
    std::copy(ListFile::magic.begin(), ListFile::magic.end(), listMagic.begin());
    struct Case {
        const char* name;
        Bytes file;
        WireError expected;
    };
    // An extra byte at the end lands in the signature bundle and therefore gives a signature
    // error. A wrong magic, a cut file or an oversized part gives a format error.
    const Case cases[] = {
        {"good", good, WireError("none")},
        {"17 bytes", Bytes(good.begin(), good.begin() + 17), WireError::format},
        {"wrong magic", badMagic, WireError::format},
        {"list magic", listMagic, WireError::format},
        {"trailing byte", trailing, WireError::signature},
        {"over the limit", Bytes(RevocationFile::maxBytes + 1, 'Q'), WireError::format},
        {"document over its limit",
         ListFile::frame(RevocationFile::magic, Bytes(RevocationList::maxBytes + 1, ' '), {}), WireError::format},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorFor(c.file), c.expected);
    }
}

TEST_F(RevocationFileTest, EveryDamageIsRefused) {
    const Object doc = document({test::signer(0).fingerprint().hex()}, {digestHex(9)});
    const Bytes good = revocationFile(doc, {1, 2});
    ASSERT_EQ(errorFor(good), WireError("none"));
    // The document's length in the file, needed to find where the signature bundle begins.
    const std::size_t length = Canonical::encode(CanonicalValue(doc)).size();
    for (std::size_t i = 0; i < length; ++i) {
        Bytes damaged = good;
        // Flipping the lowest bit may break the JSON or a rule, or may leave a valid but different
        // document. Hence format and signature are both accepted as the answer.
        damaged[ListFile::headerLength + i] ^= 0x01;
        const WireError error = errorFor(damaged);
        if (error != WireError::format && error != WireError::signature) {
            ADD_FAILURE() << "document byte " << i << " gave " << error.reject();
        }
    }
    const std::vector<HybridSignature> bundle =
        ListFile::entries(ByteView(good).subspan(ListFile::headerLength + length), RevocationFile::maxBundleBytes, 16);
    // The offsets follow the bundle's layout: five bytes before the first entry, then in each
    // entry 34 bytes, the ECDSA signature, two bytes and the ML-DSA signature. A change to that
    // layout must be matched here.
    std::size_t entry = ListFile::headerLength + length + 5;
    for (const HybridSignature& signature : bundle) {
        const std::size_t ecdsa = entry + 34;
        // The ECDSA length is read from each signature, not assumed, as it may differ between
        // entries.
        const std::size_t mldsa = ecdsa + signature.ecdsa().size() + 2;
        std::vector<std::size_t> offsets{entry, entry + 31};
        // Steps of 3 and 211 sample the signatures, because every damaged copy costs a whole
        // verification.
        for (std::size_t i = 0; i < signature.ecdsa().size(); i += 3) offsets.push_back(ecdsa + i);
        for (std::size_t i = 0; i < HybridSignature::mldsaLength; i += 211) offsets.push_back(mldsa + i);
        for (std::size_t offset : offsets) {
            Bytes damaged = good;
            damaged[offset] ^= 0x80;
            EXPECT_EQ(errorFor(damaged), WireError::signature) << "offset " << offset;
        }
        entry = mldsa + HybridSignature::mldsaLength;
    }
    // Ending exactly at the file's end confirms that the walk met the real entry borders and that
    // no bytes were passed over.
    EXPECT_EQ(entry, good.size());
}

}  // namespace
}  // namespace qel
