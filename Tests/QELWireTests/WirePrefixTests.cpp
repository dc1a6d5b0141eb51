/*
 * Pins the exact bytes of the program's labels and the relations between them. allLabels pairs
 * what each accessor returns with the text expected of it, and the three tests share that table:
 * one compares the bytes, one compares the labels with each other, and one takes the leading rows
 * as the expected order of allSignatures.
 */
#include "QELWire/WirePrefix.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qel {
namespace {

// Builds the expected bytes of a label that ends in a zero byte, which the written text leaves
// out.
Bytes terminated(std::string_view text) {
    Bytes b = bytesOf(text);
    b.push_back(0);
    return b;
}

struct Label {
    const char* name;
    // Only a reference, so the accessor must hand out a buffer that outlives the table.
    const Bytes& bytes;
    std::string text;
    bool terminated;
};

std::vector<Label> allLabels() {
    using namespace WirePrefix;
    // The first 14 rows, servers to legacy, stand in the order of allSignatures and are matched to
    // it by index. A row inserted among them breaks SignatureListInOrder, so other labels belong
    // below.
    return {
        {"servers", servers(), "yelto-servers-1", true},
        {"service", service(), "yelto-service-1", true},
        {"epoch", epoch(), "yelto-epoch-1", true},
        {"greeting", greeting(), "yelto-greeting-1", true},
        {"login", login(), "yelto-login-1", true},
        {"accountRecord", accountRecord(), "yelto-account-record-1", true},
        {"op", op(), "yelto-op-1", true},
        {"receipt", receipt(), "yelto-receipt-1", true},
        {"nameRequest", nameRequest(), "yelto-name-request-1", true},
        {"vote", vote(), "yelto-vote-1", true},
        {"oplogHead", oplogHead(), "yelto-oplog-head-1", true},
        {"peer", peer(), "yelto-peer-1", true},
        {"post", post(), "yelto-post-1", true},
        {"legacy", legacy(), "yelto-legacy-1", true},
        {"serversList", serversList(), "Yelto-servers-v1", true},
        {"accountRecordID", accountRecordID(), "Yelto-account-record-id-1", true},
        {"accountCred", accountCred(), "Yelto-account-cred-1", true},
        {"opID", opID(), "Yelto-op-id-1", true},
        {"letterUID", letterUID(), "Yelto-letter-uid-1", true},
        {"systemID", systemID(), "Yelto-system-id-1", true},
        {"nameRequestID", nameRequestID(), "Yelto-name-request-id-1", true},
        {"nameCert", nameCert(), "Yelto-name-cert-1", true},
        {"oplogEntry", oplogEntry(), "Yelto-oplog-entry-1", true},
        {"deviceCommit", deviceCommit(), "yelto-device-commit-1", true},
        {"deviceCode", deviceCode(), "yelto-device-code-1", true},
        {"accountSalt", accountSalt(), "Yelto-account-v1", true},
        {"phraseCheck", phraseCheck(), "Yelto-phrase-v1", true},
        {"keyset", keyset(), "Yelto-keyset-v2", true},
        {"revoke", revoke(), "yelto-revoke-2", true},
        {"revokeCosign", revokeCosign(), "yelto-revoke-cosign-1", true},
        {"revocations", revocations(), "Yelto-revocations-v2", true},
        {"deviceID", deviceID(), "yelto-device-id-2", true},
        {"hkdfPasswordECDSA", hkdfPasswordECDSA(), "yelto-password-key-1|ecdsa", false},
        {"hkdfPasswordMLDSA", hkdfPasswordMLDSA(), "yelto-password-key-1|mldsa", false},
        {"hkdfPhraseECDSA", hkdfPhraseECDSA(), "yelto-phrase-1|key-ecdsa", false},
        {"hkdfPhraseMLDSA", hkdfPhraseMLDSA(), "yelto-phrase-1|key-mldsa", false},
        {"hkdfPhraseAuth", hkdfPhraseAuth(), "yelto-phrase-1|auth", false},
        {"hkdfPhraseWrap", hkdfPhraseWrap(), "yelto-phrase-1|wrap", false},
        {"hkdfPeerKeys", hkdfPeerKeys(), "yelto-peer-1|keys", false},
        {"wrapAAD", wrapAAD(), "yelto-wrap-1|", false},
        {"vaultAAD", vaultAAD(), "yelto-vault-1|", false},
    };
}

TEST(WirePrefix, LabelsHaveTheirBytes) {
    for (const Label& label : allLabels()) {
        SCOPED_TRACE(label.name);
        EXPECT_EQ(label.bytes, label.terminated ? terminated(label.text) : bytesOf(label.text));
    }
    // "yelto-servers-1" has 15 characters and its zero makes 16. The label checked two lines below
    // has 26 characters and no zero, so its last byte is the letter a.
    EXPECT_EQ(WirePrefix::servers().size(), 16u);
    EXPECT_EQ(WirePrefix::serversList().size(), 17u);
    EXPECT_EQ(WirePrefix::hkdfPasswordECDSA().size(), 26u);
    EXPECT_EQ(WirePrefix::hkdfPasswordECDSA().back(), 'a');
    EXPECT_EQ(WirePrefix::wrapAAD().back(), '|');
    EXPECT_EQ(WirePrefix::vaultAAD().size(), 14u);
}

TEST(WirePrefix, LabelsAreDistinctAndNoTerminatedOnePrefixesAnother) {
    std::vector<Label> labels = allLabels();
    for (KeyRole role : allKeyRoles) {
        // The text stays empty because this test compares bytes only. Marking the row as
        // terminated brings the fingerprint labels into the prefix check.
        labels.push_back({"fingerprint", WirePrefix::fingerprint(role), "", true});
    }
    // Goes through the pairs in both orders, because being a prefix works in one direction only.
    for (std::size_t i = 0; i < labels.size(); ++i) {
        for (std::size_t j = 0; j < labels.size(); ++j) {
            if (i == j) continue;
            SCOPED_TRACE(std::string(labels[i].name) + " / " + labels[j].name);
            EXPECT_NE(labels[i].bytes, labels[j].bytes);
            // The closing zero is what keeps one label from starting another: "yelto-op-1" would
            // be a prefix of a label "yelto-op-10", but with its zero it is not. Labels without a
            // zero are only checked for being different.
            if (labels[i].terminated && labels[j].terminated) {
                const Bytes& a = labels[i].bytes;
                const Bytes& b = labels[j].bytes;
                // The size test must come first, since std::equal reads as many bytes of b as a
                // has.
                EXPECT_FALSE(a.size() <= b.size() && std::equal(a.begin(), a.end(), b.begin()));
            }
        }
    }
}

TEST(WirePrefix, SignatureListInOrder) {
    const std::vector<Bytes>& all = WirePrefix::allSignatures();
    // Stops here on a wrong count, which also keeps the loop below inside the signature rows of
    // the table.
    ASSERT_EQ(all.size(), 14u);
    EXPECT_EQ(all.front(), WirePrefix::servers());
    EXPECT_EQ(all.back(), WirePrefix::legacy());
    const std::vector<Label> labels = allLabels();
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(labels[i].name);
        EXPECT_EQ(all[i], labels[i].bytes);
    }
    // Compares addresses: both names must lead to one and the same object, not to two equal
    // copies.
    EXPECT_EQ(&WirePrefix::deviceID(), &DeviceID::prefix());
    EXPECT_EQ(&WirePrefix::fingerprint(KeyRole::persona), &prefix(KeyRole::persona));
}

}  // namespace
}  // namespace qel
