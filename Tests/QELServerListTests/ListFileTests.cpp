/*
 * Tests the signed server list from the inside out: the release keyset that names who may sign,
 * the bundle of hybrid signatures, then the whole file, which frames a list with its bundle and is
 * checked against keysets and withdrawn keys. Bad inputs are made by editing a good document or
 * laying out bytes by hand. errorOf turns a thrown WireError into a value, and WireError("none")
 * stands for nothing thrown. The kind of error matters as much as the refusal, because it shows
 * which check answered.
 */
#include "QELServerList/ListFile.h"

#include "SignedDocuments.h"

#include "QELServerList/ReleaseKeyset.h"
#include "QELWire/Binary.h"
#include "QELWire/WirePrefix.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace qel {
namespace {

using test::errorOf;
using Object = CanonicalValue::Object;
using Array = CanonicalValue::Array;

// ---- the keyset document

TEST(ReleaseKeysetTest, ReadsAKeyset) {
    const Object value = test::keysetValue(3, 2);
    const Bytes bytes = Canonical::encode(CanonicalValue(value));
    const ReleaseKeyset keyset = ReleaseKeyset::parse(bytes);
    EXPECT_EQ(keyset.epoch(), 1);
    EXPECT_EQ(keyset.threshold(), 2);
    EXPECT_EQ(keyset.delayDays(), 3);
    EXPECT_EQ(keyset.delay(), 3 * 86400);
    ASSERT_EQ(keyset.release().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(keyset.release()[i].n, static_cast<int>(i + 1));
        EXPECT_EQ(keyset.release()[i].fingerprint, test::signer(i).fingerprint(KeyRole::release));
    }
    EXPECT_EQ(*keyset.revokeFingerprint(), test::revokeSigner().fingerprint(KeyRole::release));
    EXPECT_EQ(Hex::encode(keyset.fingerprint()), *value.at("fingerprint").stringValue());
    EXPECT_EQ(Canonical::encode(keyset.canonical()), bytes);
    // The result points at the keyset's own entry, not at a copy, so it must not outlive the
    // keyset; a key that is not listed gives null.
    EXPECT_EQ(keyset.releaseKey(test::signer(1).fingerprint()), &keyset.release()[1]);
    EXPECT_EQ(keyset.releaseKey(test::stranger().fingerprint()), nullptr);

    // 60 is the longest delay accepted, since 61 is refused below, and 60 * 86400 gives 5184000
    // seconds. Without a revoke key both accessors are empty, so callers have to test them before
    // dereferencing.
    const ReleaseKeyset slow(CanonicalValue(test::keysetValue(1, 1, false, [](Object& o) { o["delay_days"] = 60; })));
    EXPECT_EQ(slow.delay(), 5184000);
    EXPECT_FALSE(slow.revoke().has_value());
    EXPECT_FALSE(slow.revokeFingerprint().has_value());
}

TEST(ReleaseKeysetTest, Refusals) {
    struct Case {
        const char* name;
        std::function<void(Object&)> change;
        bool ok;
    };
    // Pairs a signer with a chosen number. Signers count from 0 and the usual numbers from 1, so
    // releaseKey(1, 1) is the second signer carrying the first key's number.
    const auto releaseKey = [](std::size_t signer, int n) {
        Object key = *test::signer(signer).key().canonical().objectValue();
        key.emplace("n", n);
        return CanonicalValue(std::move(key));
    };
    const Case cases[] = {
        {"delay 1", [](Object& o) { o["delay_days"] = 1; }, true},
        {"delay 0", [](Object& o) { o["delay_days"] = 0; }, false},
        {"delay 61", [](Object& o) { o["delay_days"] = 61; }, false},
        {"threshold 0", [](Object& o) { o["threshold"] = 0; }, false},
        {"threshold 3 of 3", [](Object& o) { o["threshold"] = 3; }, true},
        {"threshold 4 of 3", [](Object& o) { o["threshold"] = 4; }, false},
        {"threshold as text", [](Object& o) { o["threshold"] = "2"; }, false},
        {"epoch 0", [](Object& o) { o["epoch"] = 0; }, false},
        {"v 1", [](Object& o) { o["v"] = 1; }, false},
        {"product", [](Object& o) { o["product"] = "Other"; }, false},
        {"extra key", [](Object& o) { o["note"] = "x"; }, false},
        {"missing epoch", [](Object& o) { o.erase("epoch"); }, false},
        {"no release keys", [](Object& o) { o["release"] = Array{}; }, false},
        {"release not an array", [](Object& o) { o["release"] = Object{}; }, false},
        {"repeated n", [&](Object& o) { (*o["release"].arrayValue())[1] = releaseKey(1, 1); }, false},
        {"n 0", [&](Object& o) { (*o["release"].arrayValue())[0] = releaseKey(0, 0); }, false},
        {"n 10", [&](Object& o) { (*o["release"].arrayValue())[0] = releaseKey(0, 10); }, false},
        {"n out of order is fine", [&](Object& o) {
             (*o["release"].arrayValue())[0] = releaseKey(0, 9);
         }, true},
        {"release key with an extra member", [](Object& o) {
             (*(*o["release"].arrayValue())[0].objectValue())["x"] = 1;
         }, false},
        {"release key without n", [](Object& o) {
             (*o["release"].arrayValue())[0].objectValue()->erase("n");
         }, false},
        {"same key twice", [&](Object& o) { (*o["release"].arrayValue())[1] = releaseKey(0, 2); }, false},
        {"same SPKI twice", [&](Object& o) {
             // The halves of two signers make a key that equals neither, yet its SPKI is signer
             // 0's, already held by the first entry. The number 2 is the one the replaced entry
             // had, so a number clash cannot be the cause.
             Object key = *KeyObject(test::signer(0).key().spki(), test::signer(1).key().mldsa()).canonical().objectValue();
             key.emplace("n", 2);
             (*o["release"].arrayValue())[1] = CanonicalValue(std::move(key));
         }, false},
        {"revoke key is a release key", [](Object& o) { o["revoke"] = test::signer(2).key().canonical(); }, false},
        {"revoke null", [](Object& o) { o["revoke"] = nullptr; }, false},
        {"nine keys", [&](Object& o) {
             // Signers 0 to 8 take the numbers 1 to 9, which uses up the permitted range and makes
             // this the largest keyset possible.
             Array release;
             for (int i = 0; i < 9; ++i) release.push_back(releaseKey(static_cast<std::size_t>(i), i + 1));
             o["release"] = release;
         }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = Canonical::encode(CanonicalValue(test::keysetValue(3, 2, true, c.change)));
        if (c.ok) {
            // Re-encoding has to give back the exact input, so parsing may not reorder or
            // renumber: keys numbered 9, 2, 3 stay in that order.
            EXPECT_EQ(Canonical::encode(ReleaseKeyset::parse(bytes).canonical()), bytes);
        } else {
            EXPECT_EQ(errorOf([&] { ReleaseKeyset::parse(bytes); }), WireError::format);
        }
    }
}

TEST(ReleaseKeysetTest, TenKeysAreRefused) {
    // A tenth key (the stranger) on a keyset of nine. Ten keys cannot carry
    // ten distinct numbers from 1 to 9, so the keyset is refused whichever
    // of the two rules is checked first.
    Object value = test::keysetValue(9, 2, false, [](Object& o) {
        Object key = *test::stranger().key().canonical().objectValue();
        key.emplace("n", 9);
        o["release"].arrayValue()->push_back(CanonicalValue(std::move(key)));
    });
    EXPECT_EQ(errorOf([&] { ReleaseKeyset(CanonicalValue(value)); }), WireError::format);
}

TEST(ReleaseKeysetTest, FingerprintMustMatchExactly) {
    Object value = test::keysetValue(3, 2);
    std::string fingerprint = *value["fingerprint"].stringValue();
    const auto read = [&](std::string text) {
        Object changed = value;
        changed["fingerprint"] = std::move(text);
        return errorOf([&] { ReleaseKeyset(CanonicalValue(changed)); });
    };
    EXPECT_EQ(read(fingerprint), WireError("none"));
    std::string upper = fingerprint;
    for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
    // A fingerprint made of digits alone would come out of the upper-casing unchanged, and the
    // next check would then test nothing, hence the assertion.
    ASSERT_NE(upper, fingerprint);
    EXPECT_EQ(read(upper), WireError::format);
    std::string other = fingerprint;
    // Swapping one digit for another keeps the length and alphabet valid, so only a comparison
    // with the rest of the document can catch this.
    other[10] = other[10] == '0' ? '1' : '0';
    EXPECT_EQ(read(other), WireError::format);
    EXPECT_EQ(read(fingerprint.substr(2)), WireError::format);
    value["fingerprint"] = 5;
    EXPECT_EQ(errorOf([&] { ReleaseKeyset(CanonicalValue(value)); }), WireError::format);
}

TEST(ReleaseKeysetTest, SizeLimit) {
    // The unknown key x is there from the start with an empty value, so base already counts its
    // name and quotes, and each added letter costs exactly one byte.
    Object value = test::keysetValue(3, 2, true, [](Object& o) { o["x"] = ""; });
    const std::size_t base = Canonical::encode(CanonicalValue(value)).size();
    value["x"] = std::string(ReleaseKeyset::maxBytes - base, 'a');
    Bytes bytes = Canonical::encode(CanonicalValue(value));
    ASSERT_EQ(bytes.size(), ReleaseKeyset::maxBytes);
    // At the limit the size check passes and the unknown key is what gets refused; one byte more
    // gives the size error instead. The differing errors show that size is judged before content.
    EXPECT_EQ(errorOf([&] { ReleaseKeyset::parse(bytes); }), WireError::format);
    value["x"] = std::string(ReleaseKeyset::maxBytes - base + 1, 'a');
    bytes = Canonical::encode(CanonicalValue(value));
    EXPECT_EQ(errorOf([&] { ReleaseKeyset::parse(bytes); }), WireError::size);
}

// ---- the bundle

struct BundleEntry {
    // The defaults describe an entry of valid shape. mldsaLength is what the length field claims
    // and mldsaBytes is how much is really written, so a test can make the two disagree.
    Bytes fingerprint = Bytes(32, 0x11);
    std::size_t ecdsaLength = 70;
    std::size_t mldsaLength = HybridSignature::mldsaLength;
    std::size_t mldsaBytes = HybridSignature::mldsaLength;
};

// Layout: four magic bytes, a one-byte count, then per entry a 32-byte fingerprint and the two
// halves, each behind a two-byte length, high byte first. With the defaults an entry takes 32 + 2
// + 70 + 2 + 4627 = 4733 bytes and a bundle of one 4738. The count is written as given and not
// compared with the entries, which is what makes the mismatched count cases possible.
Bytes rawBundle(std::size_t count, const std::vector<BundleEntry>& entries) {
    Bytes out = bytesOf("QES2");
    out.push_back(static_cast<std::uint8_t>(count));
    for (const BundleEntry& e : entries) {
        out.insert(out.end(), e.fingerprint.begin(), e.fingerprint.end());
        out.push_back(static_cast<std::uint8_t>(e.ecdsaLength >> 8));
        out.push_back(static_cast<std::uint8_t>(e.ecdsaLength));
        out.insert(out.end(), e.ecdsaLength, 0x30);
        out.push_back(static_cast<std::uint8_t>(e.mldsaLength >> 8));
        out.push_back(static_cast<std::uint8_t>(e.mldsaLength));
        out.insert(out.end(), e.mldsaBytes, 0x5a);
    }
    return out;
}

TEST(ListFileBundleTest, Format) {
    BundleEntry second;
    second.fingerprint = Bytes(32, 0x22);
    // The ECDSA length changes both the claim and the bytes written, the ML-DSA length only the
    // claim, so 4628 asks for one byte more than is there.
    const auto bytesWith = [](std::size_t ecdsa, std::size_t mldsa) {
        BundleEntry e;
        e.ecdsaLength = ecdsa;
        e.mldsaLength = mldsa;
        return rawBundle(1, {e});
    };
    struct Case {
        const char* name;
        Bytes bundle;
        bool ok;
    };
    Bytes trailing = rawBundle(1, {BundleEntry{}});
    trailing.push_back(0);
    Bytes shortBody = rawBundle(1, {BundleEntry{}});
    shortBody.pop_back();
    Bytes badMagic = rawBundle(1, {BundleEntry{}});
    badMagic[3] = '1';
    BundleEntry shortHalf;
    shortHalf.mldsaBytes = HybridSignature::mldsaLength - 1;
    std::vector<BundleEntry> sixteen;
    std::vector<BundleEntry> seventeen;
    // Distinct fingerprints keep the duplicate rule out of play, leaving the count as the
    // difference between sixteen and seventeen.
    for (std::uint8_t i = 0; i < 17; ++i) {
        BundleEntry e;
        e.fingerprint = Bytes(32, i);
        if (i < 16) sixteen.push_back(e);
        seventeen.push_back(e);
    }
    const Case cases[] = {
        {"one entry", rawBundle(1, {BundleEntry{}}), true},
        {"two entries", rawBundle(2, {BundleEntry{}, second}), true},
        {"ecdsa 8", bytesWith(8, HybridSignature::mldsaLength), true},
        {"ecdsa 72", bytesWith(72, HybridSignature::mldsaLength), true},
        {"ecdsa 7", bytesWith(7, HybridSignature::mldsaLength), false},
        {"ecdsa 73", bytesWith(73, HybridSignature::mldsaLength), false},
        {"mldsa 4626", bytesWith(70, 4626), false},
        {"mldsa 4628", bytesWith(70, 4628), false},
        {"trailing byte", trailing, false},
        {"one byte short", shortBody, false},
        {"ml-dsa half cut", rawBundle(1, {shortHalf}), false},
        {"count 0", rawBundle(0, {}), false},
        {"count above the entries", rawBundle(2, {BundleEntry{}}), false},
        {"count below the entries", rawBundle(1, {BundleEntry{}, second}), false},
        {"sixteen", rawBundle(16, sixteen), true},
        {"seventeen", rawBundle(17, seventeen), false},
        {"repeated fingerprint", rawBundle(2, {BundleEntry{}, BundleEntry{}}), false},
        {"wrong magic", badMagic, false},
        {"magic only", bytesOf("QES2"), false},
        {"empty", Bytes{}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The halves are filler and not real signatures; entries() accepts them because it reads
        // the structure without verifying. The structural failures in the table come back as a
        // signature error, not as format.
        const WireError error = errorOf([&] { ListFile::entries(c.bundle, ListFile::maxBundleBytes, 16); });
        EXPECT_EQ(error, c.ok ? WireError("none") : WireError::signature);
    }
    const Bytes two = rawBundle(2, {BundleEntry{}, second});
    const auto read = ListFile::entries(two, ListFile::maxBundleBytes, 16);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(Bytes(read[1].key().bytes().begin(), read[1].key().bytes().end()), Bytes(32, 0x22));
    EXPECT_EQ(read[0].ecdsa(), Bytes(70, 0x30));
    EXPECT_EQ(ListFile::bundle(read), two);
    // The byte limit of the caller, at N and N + 1.
    EXPECT_EQ(errorOf([&] { ListFile::entries(two, two.size(), 16); }), WireError("none"));
    EXPECT_EQ(errorOf([&] { ListFile::entries(two, two.size() - 1, 16); }), WireError::signature);
    // The entry limit is the caller's too: two entries against a limit of 1 are refused although
    // the bytes fit.
    EXPECT_EQ(errorOf([&] { ListFile::entries(two, two.size(), 1); }), WireError::signature);
}

// ---- the file and its threshold

class ListFileTest : public ::testing::Test {
protected:
    const Bytes list = Canonical::encode(CanonicalValue(test::listValue(1)));
    // Signers 0, 1 and 2 with a threshold of 2; signers 3 and 4 are unknown to this keyset.
    const std::vector<ReleaseKeyset> keysets{test::keyset(3, 2)};
    const std::unordered_set<Fingerprint> none;

    WireError verifyError(const Bytes& file, const std::unordered_set<Fingerprint>& revoked = {}) const {
        return errorOf([&] { ListFile::verify(file, keysets, revoked); });
    }
};

TEST_F(ListFileTest, AcceptsAListSignedByEnoughKeys) {
    const ServerList parsed = ListFile::verify(test::listFile(list, std::vector<std::size_t>{0, 2}), keysets, none);
    EXPECT_EQ(parsed.canonical(), list);
}

TEST_F(ListFileTest, Thresholds) {
    // A signature covers the label followed by the list bytes, so hand-built bundles must sign
    // this concatenation. The case signed under the other label fails because the signed bytes
    // differ.
    const Bytes message = test::concat(WirePrefix::servers(), list);
    const Fingerprint k1 = test::signer(1).fingerprint();
    struct Case {
        const char* name;
        std::vector<HybridSignature> bundle;
        std::unordered_set<Fingerprint> revoked;
        WireError expected;
    };
    // Well formed and made by a listed key, but over other bytes, so it fails on verification and
    // not on parsing.
    HybridSignature wrongMessage = test::signer(2).sign(bytesOf("another message"));
    // With 0 and 1 signing and 1 withdrawn, two signatures hold but one counts, which gives
    // revoked; with 1 alone the threshold is missed in any case, which gives signature. Keys the
    // keyset does not list are skipped, so signers 0 and 2 still make two among three others. A
    // failing signature by a listed key, or one by the revoke key, refuses the file even when two
    // good ones stand beside it.
    const Case cases[] = {
        {"two of three", test::signatures(WirePrefix::servers(), list, {1, 2}), {}, WireError("none")},
        {"three of three", test::signatures(WirePrefix::servers(), list, {0, 1, 2}), {}, WireError("none")},
        {"one of three", test::signatures(WirePrefix::servers(), list, {0}), {}, WireError::signature},
        {"met only with a withdrawn key", test::signatures(WirePrefix::servers(), list, {0, 1}), {k1},
         WireError::revoked},
        {"met without the withdrawn key", test::signatures(WirePrefix::servers(), list, {0, 1, 2}), {k1},
         WireError("none")},
        {"missed even with the withdrawn key", test::signatures(WirePrefix::servers(), list, {1}), {k1},
         WireError::signature},
        {"strangers ignored",
         {test::stranger().sign(message), test::signer(3).sign(message), test::signer(0).sign(message),
          test::signer(4).sign(message), test::signer(2).sign(message)},
         {}, WireError("none")},
        {"revoke key beside enough signatures",
         {test::signer(0).sign(message), test::signer(1).sign(message), test::revokeSigner().sign(message)},
         {}, WireError::signature},
        {"a listed key that fails beside enough signatures",
         {test::signer(0).sign(message), test::signer(1).sign(message), wrongMessage}, {}, WireError::signature},
        {"signed under another role",
         {test::signer(0).sign(message), test::signer(1).sign(message, KeyRole::server)}, {}, WireError::signature},
        {"signed over the list label",
         test::signatures(WirePrefix::serversList(), list, {0, 1}), {}, WireError::signature},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(verifyError(test::listFile(list, c.bundle), c.revoked), c.expected);
    }
}

TEST_F(ListFileTest, EveryKeysetMustBeMet) {
    // A second keyset of signers 0..4 with threshold 4.
    const ReleaseKeyset second = test::keyset(5, 4, false);
    const std::vector<ReleaseKeyset> both{keysets[0], second};
    const auto check = [&](const std::vector<std::size_t>& signers, std::span<const ReleaseKeyset> sets,
                           const std::unordered_set<Fingerprint>& revoked = {}) {
        return errorOf([&] { ListFile::verify(test::listFile(list, signers), sets, revoked); });
    };
    // Two signatures satisfy the first keyset and are two short of the second, so meeting one is
    // not enough.
    EXPECT_EQ(check({0, 1}, both), WireError::signature);
    // Signer 3 is unlisted in the first keyset and skipped there, where three count; the second
    // counts all four.
    EXPECT_EQ(check({0, 1, 2, 3}, both), WireError("none"));
    EXPECT_EQ(check({0, 1, 2, 3}, std::vector<ReleaseKeyset>{second, keysets[0]}), WireError("none"));
    // The second keyset needs the withdrawn key, the first does not.
    EXPECT_EQ(check({0, 1, 2, 3}, both, {test::signer(3).fingerprint()}), WireError::revoked);
    // With no keyset there is no threshold to miss, yet the result is a refusal: an empty set must
    // not let a file through.
    EXPECT_EQ(check({0, 1}, std::vector<ReleaseKeyset>{}), WireError::signature);
}

TEST_F(ListFileTest, Frame) {
    const Bytes good = test::listFile(list, std::vector<std::size_t>{0, 1});
    struct Case {
        const char* name;
        Bytes file;
        WireError expected;
    };
    Bytes badMagic = good;
    // The header is 18 bytes: 14 of magic, at 0 to 13, then the list length in four bytes, high
    // byte first. This changes the last magic byte.
    badMagic[13] = '\r';
    Bytes longLength = good;
    // One more than all the bytes after the header, list and bundle together, so the list would
    // run past the end of the file.
    const std::size_t claimed = good.size() - ListFile::headerLength + 1;
    longLength[14] = static_cast<std::uint8_t>(claimed >> 24);
    longLength[15] = static_cast<std::uint8_t>(claimed >> 16);
    longLength[16] = static_cast<std::uint8_t>(claimed >> 8);
    longLength[17] = static_cast<std::uint8_t>(claimed);
    Bytes shortLength = good;
    // A length one too small moves the list's last byte into the bundle. Both parts are then
    // broken, and the expected format error shows that the list is the one reported.
    shortLength[17] = static_cast<std::uint8_t>(shortLength[17] - 1);
    Bytes trailing = good;
    trailing.push_back(0);
    const Bytes header = ListFile::frame(ListFile::magic, {}, {});
    // The bundle has no overall length field and runs to the end of the file, so an added byte is
    // a bundle error. An unreadable list beside an empty bundle gives format, as the list's error
    // takes precedence.
    const Case cases[] = {
        {"good", good, WireError("none")},
        {"17 bytes", Bytes(header.begin(), header.end() - 1), WireError::format},
        {"18 bytes, empty list", header, WireError::format},
        {"wrong magic", badMagic, WireError::format},
        {"length past the end", longLength, WireError::format},
        {"length one short", shortLength, WireError::format},
        {"trailing byte", trailing, WireError::signature},
        {"no bundle", ListFile::frame(ListFile::magic, list, {}), WireError::signature},
        {"not canonical list", ListFile::frame(ListFile::magic, bytesOf("{ }"), ListFile::bundle({})), WireError::format},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(verifyError(c.file), c.expected);
    }
}

TEST_F(ListFileTest, SizeLimits) {
    // A whole file over the limit is refused before anything is read.
    EXPECT_EQ(verifyError(Bytes(ListFile::maxBytes + 1, 'Q')), WireError::size);
    EXPECT_EQ(verifyError(Bytes(ListFile::maxBytes, 'Q')), WireError::format);
    // A list over its own limit inside a file within the file limit.
    Bytes bigList(ServerList::maxBytes + 1, ' ');
    // Spaces are no valid list either, so getting size and not format shows that the length is
    // checked before parsing.
    EXPECT_EQ(verifyError(ListFile::frame(ListFile::magic, bigList, {})), WireError::size);
    // A bundle over its limit.
    Bytes bundle = ListFile::bundle(test::signatures(WirePrefix::servers(), list, {0, 1}));
    // Unlike an oversized list, a bundle that is too long is reported as a signature error.
    bundle.resize(ListFile::maxBundleBytes + 1, 0);
    EXPECT_EQ(verifyError(ListFile::frame(ListFile::magic, list, bundle)), WireError::signature);
}

TEST_F(ListFileTest, EveryDamageIsRefused) {
    const std::vector<HybridSignature> signatures = test::signatures(WirePrefix::servers(), list, {0, 1});
    const Bytes good = test::listFile(list, signatures);
    // If the undamaged file were refused, the checks below could pass without proving anything.
    ASSERT_EQ(verifyError(good), WireError("none"));
    // Each signed byte of the list.
    for (std::size_t i = 0; i < list.size(); ++i) {
        Bytes damaged = good;
        damaged[ListFile::headerLength + i] ^= 0x01;
        const WireError error = verifyError(damaged);
        // A flipped bit may break the syntax or yield another readable list: a quote, 0x22,
        // becomes '#', while the digit 0 becomes 1, which can still parse and then fails the
        // signatures. Two errors are therefore acceptable, and a plain equality check would not
        // do.
        if (error != WireError::format && error != WireError::signature) {
            ADD_FAILURE() << "list byte " << i << " gave " << error.reject();
        }
    }
    // Each half of each signature, and its fingerprint.
    const std::size_t bundleStart = ListFile::headerLength + list.size();
    std::size_t entry = bundleStart + 5;
    for (const HybridSignature& signature : signatures) {
        // 32 bytes of fingerprint and two of length come before the ECDSA half. That half's size
        // is asked for below because DER signatures vary in length.
        const std::size_t ecdsa = entry + 34;
        const std::size_t mldsa = ecdsa + signature.ecdsa().size() + 2;
        std::vector<std::size_t> offsets;
        // A changed fingerprint names a key the keyset does not list, so that signature is skipped
        // and one is left where two are needed.
        for (std::size_t i = 0; i < 32; i += 7) offsets.push_back(entry + i);
        for (std::size_t i = 0; i < signature.ecdsa().size(); ++i) offsets.push_back(ecdsa + i);
        // Samples 48 places, 0 to 4559 in steps of 97; the last byte, 4626, is not on that grid
        // and is added separately.
        for (std::size_t i = 0; i < HybridSignature::mldsaLength; i += 97) offsets.push_back(mldsa + i);
        offsets.push_back(mldsa + HybridSignature::mldsaLength - 1);
        for (std::size_t offset : offsets) {
            Bytes damaged = good;
            damaged[offset] ^= 0x01;
            EXPECT_EQ(verifyError(damaged), WireError::signature) << "bundle byte " << offset - bundleStart;
        }
        entry = mldsa + HybridSignature::mldsaLength;
    }
    // Landing exactly on the file's end confirms that the offsets above followed the real layout.
    EXPECT_EQ(entry, good.size());
}

}  // namespace
}  // namespace qel
