/*
 * Pins down the key types: role names and labels, the accepted shape of a KeyObject, and the
 * fingerprints and device ids derived from it. A KeyObject holds an ECDSA key as
 * SubjectPublicKeyInfo and an ML-DSA key, but no role; the role enters when Fingerprint::of hashes
 * its label in front of both halves, and DeviceID::of then works on a fingerprint. The known
 * answers therefore depend on the labels and on the bytes shapedKey returns, and a change to
 * either breaks them.
 */
#include "QELWire/Binary.h"
#include "QELWire/Keys.h"
#include "QELWire/WireError.h"

#include "TestKeys.h"
#include "WireErrorOf.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace qel {
namespace {

using test::expectFormat;
using test::shapedKey;

TEST(KeyRole, RawValuesAndLabels) {
    struct Case {
        KeyRole role;
        const char* raw;
        const char* label;
        // Counts the zero byte that ends the label: "Yelto-server-key-v1" has 19 characters, so
        // its prefix has 20 bytes.
        std::size_t labelBytes;
    };
    const std::vector<Case> cases = {
        {KeyRole::server, "server", "Yelto-server-key-v1", 20},
        {KeyRole::service, "service", "Yelto-service-key-v1", 21},
        {KeyRole::password, "password", "Yelto-password-key-v1", 22},
        {KeyRole::phrase, "phrase", "Yelto-phrase-key-v1", 20},
        {KeyRole::device, "device", "Yelto-device-key-v1", 20},
        {KeyRole::persona, "persona", "Yelto-PQ-identity-v2", 21},
        {KeyRole::release, "release", "Yelto-release-v1", 17},
    };
    // Must stop the test on a mismatch, since the loop indexes both lists with the same i. The
    // cases also fix the order of allKeyRoles.
    ASSERT_EQ(allKeyRoles.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(allKeyRoles[i], c.role);
        EXPECT_EQ(rawValue(c.role), c.raw);
        EXPECT_EQ(keyRole(c.raw), c.role);
        Bytes label = bytesOf(c.label);
        label.push_back(0);
        EXPECT_EQ(prefix(c.role), label);
        EXPECT_EQ(prefix(c.role).size(), c.labelBytes);
    }
    // Names match exactly, with no folding of case and no trimming. An unknown name gives an empty
    // result, not an error, and "identity" is refused although the label of persona contains it.
    for (const char* raw : {"Server", "SERVER", "", "servers", "identity", "persona\n", " device"}) {
        SCOPED_TRACE(raw);
        EXPECT_FALSE(keyRole(raw).has_value());
    }
}

TEST(KeyObject, RefusesWrongShapes) {
    const KeyObject good = shapedKey();
    struct Case {
        const char* name;
        Bytes spki;
        Bytes mldsa;
    };
    Bytes compressed2 = good.spki();
    // Index 26 is the point marker, after 26 header bytes and before the 64 bytes of the point, 91
    // in all. The length stays right, so only a look at the marker can refuse this key.
    compressed2[26] = 0x02;
    Bytes compressed3 = good.spki();
    compressed3[26] = 0x03;
    Bytes header = good.spki();
    // Changes one header byte and leaves length and marker alone, so the header has to be compared
    // too.
    header[3] = 0x14;
    // The 59-byte SubjectPublicKeyInfo of a compressed point.
    Bytes shortSpki = {0x30, 0x39, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01, 0x06,
                       0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x22, 0x00, 0x02};
    // The 27 bytes listed are filled up with 32 more to reach 59.
    shortSpki.resize(59, 0x11);
    Bytes longSpki = good.spki();
    longSpki.push_back(0);
    // The other half is good in each case, so the refusal comes from the one named. The ML-DSA
    // lengths 2591 and 2593 lie on either side of the valid 2592.
    const std::vector<Case> cases = {
        {"compressed marker 02", compressed2, good.mldsa()},
        {"compressed marker 03", compressed3, good.mldsa()},
        {"damaged header", header, good.mldsa()},
        {"59-byte compressed key", shortSpki, good.mldsa()},
        {"92-byte key", longSpki, good.mldsa()},
        {"empty key", {}, good.mldsa()},
        {"2591-byte ml-dsa", good.spki(), Bytes(2591, 1)},
        {"2593-byte ml-dsa", good.spki(), Bytes(2593, 1)},
        {"empty ml-dsa", good.spki(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectFormat([&] { KeyObject(c.spki, c.mldsa); });
    }
}

TEST(KeyObject, CanonicalFormRoundTrips) {
    const KeyObject key = shapedKey();
    const CanonicalValue value = key.canonical();
    const Bytes text = Canonical::encode(value);
    const std::string expected =
        "{\"ecdsa\":\"" + Base64::encode(key.spki()) + "\",\"mldsa\":\"" + Base64::encode(key.mldsa()) + "\"}";
    EXPECT_EQ(std::string(text.begin(), text.end()), expected);
    // Goes through the text rather than the value in memory, so parsing and the reader are both
    // covered.
    const KeyObject read(Canonical::parse(text));
    EXPECT_EQ(read, key);
    EXPECT_EQ(Canonical::encode(read.canonical()), text);
}

TEST(KeyObject, CanonicalReaderRefusesBadForms) {
    const KeyObject key = shapedKey();
    const std::string ecdsa = Base64::encode(key.spki());
    const std::string mldsa = Base64::encode(key.mldsa());
    using Object = CanonicalValue::Object;
    struct Case {
        const char* name;
        CanonicalValue value;
    };
    // The swapped halves are proper Base64 under the right names; they fail on what they decode
    // to, 2592 bytes where 91 belong and the reverse. So the reader must apply the same shape
    // checks as the constructor that takes bytes.
    const std::vector<Case> cases = {
        {"third member", Object{{"ecdsa", ecdsa}, {"mldsa", mldsa}, {"x", 1}}},
        {"number member", Object{{"ecdsa", 5}, {"mldsa", mldsa}}},
        {"line break in Base64", Object{{"ecdsa", ecdsa.substr(0, 20) + "\n" + ecdsa.substr(20)}, {"mldsa", mldsa}}},
        {"missing mldsa", Object{{"ecdsa", ecdsa}}},
        {"other name", Object{{"ecdsa", ecdsa}, {"mldsb", mldsa}}},
        {"empty strings", Object{{"ecdsa", ""}, {"mldsa", ""}}},
        {"halves swapped", Object{{"ecdsa", mldsa}, {"mldsa", ecdsa}}},
        {"array", CanonicalValue::Array{ecdsa, mldsa}},
        {"string", ecdsa},
        {"null", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectFormat([&] { KeyObject{c.value}; });
    }
}

// Known answers computed independently: SHA-256 over the role label, its
// zero byte, the SPKI and the ML-DSA key of shapedKey().
TEST(Fingerprint, HashesTheRoleLabelAndBothHalves) {
    const KeyObject key = shapedKey();
    EXPECT_EQ(Fingerprint::of(KeyRole::server, key).hex(),
              "f6662565092a72a3379beb73859ed39dc6f10c6be208e7780a3b71b80662bcf3");
    EXPECT_EQ(Fingerprint::of(KeyRole::persona, key).hex(),
              "5977c054366dca7f343f5e863eb2702ae669305b62662fba8d0892bd6c194f96");
    const Fingerprint device = Fingerprint::of(KeyRole::device, key);
    EXPECT_EQ(device.hex(), "ccf55700809d4e2050a6ccb4cb7c5b45529bb48b227bfab38c94b709ddc95c81");
    // A device id has 16 hex digits, and they are not simply the first 16 of the fingerprint,
    // which begins with ccf55700.
    EXPECT_EQ(DeviceID::of(device).hex(), "c59f45a9e1903fa5");

    // A set drops duplicates, so two roles sharing a fingerprint for this key would leave it
    // smaller than the list of roles.
    std::set<std::string> seen;
    for (KeyRole role : allKeyRoles) seen.insert(Fingerprint::of(role, key).hex());
    EXPECT_EQ(seen.size(), allKeyRoles.size());
    EXPECT_NE(Fingerprint::of(KeyRole::server, key), Fingerprint::of(KeyRole::server, shapedKey(1)));
}

TEST(Fingerprint, TextAndByteForms) {
    const std::string hex = "ccf55700809d4e2050a6ccb4cb7c5b45529bb48b227bfab38c94b709ddc95c81";
    const Fingerprint fp = Fingerprint::fromHex(hex);
    EXPECT_EQ(fp.hex(), hex);
    EXPECT_EQ(Fingerprint::fromBytes(fp.bytes()), fp);
    std::string upper = hex;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The valid form is exactly 64 lower-case digits; the bad ones are upper case, 62 digits, 66
    // digits and empty.
    for (const std::string& bad : {upper, hex.substr(0, 62), hex + "00", std::string()}) {
        SCOPED_TRACE(bad);
        expectFormat([&] { (void)Fingerprint::fromHex(bad); });
    }
    // One byte less and one more than the 32 of a SHA-256 digest.
    expectFormat([] { (void)Fingerprint::fromBytes(Bytes(31)); });
    expectFormat([] { (void)Fingerprint::fromBytes(Bytes(33)); });
}

TEST(DeviceID, TextForm) {
    const DeviceID id = DeviceID::fromHex("c59f45a9e1903fa5");
    EXPECT_EQ(id.hex(), "c59f45a9e1903fa5");
    // The bytes keep the order of the text: the first two digits, c5, are byte 0.
    EXPECT_EQ(id.bytes()[0], 0xc5);
    // Upper case, 14 digits, 18 digits and none at all, around the valid 16.
    for (const char* bad : {"C59F45A9E1903FA5", "c59f45a9e1903f", "c59f45a9e1903fa500", ""}) {
        SCOPED_TRACE(bad);
        expectFormat([&] { (void)DeviceID::fromHex(bad); });
    }
    Bytes label = bytesOf("yelto-device-id-2");
    // As with the role labels, a zero byte ends the prefix.
    label.push_back(0);
    EXPECT_EQ(DeviceID::prefix(), label);
}

}  // namespace
}  // namespace qel
