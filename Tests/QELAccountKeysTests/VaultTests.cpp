/*
 * Fixes the sealed formats of vaults and key wraps and the code given for each refusal. A sealed
 * vault is a 12-byte nonce, the ciphertext and a 16-byte tag; the login and revision are not
 * stored in it but enter as associated data, so the opener must supply the same ones. Wraps work
 * alike, with a purpose in place of the revision and one fixed length. Across the tests, "format"
 * marks input of the wrong shape, "auth" a failed authentication and "locked" a wiped key.
 */
#include "QELAccountKeys/Vault.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace qel {
namespace {

using test::bytesOf;
using test::wireCode;

TEST(VaultAAD, RevisionIsDecimalText) {
    struct Case {
        std::int64_t rev;
        const char* aad;
    };
    // The revision is written without padding, from "0" up to the 19 digits of the largest signed
    // 64-bit value.
    const Case cases[] = {{0, "yelto-vault-1|alice|0"}, {7, "yelto-vault-1|alice|7"}, {10, "yelto-vault-1|alice|10"},
                          {INT64_MAX, "yelto-vault-1|alice|9223372036854775807"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rev);
        EXPECT_EQ(Vault::aad("alice", c.rev), bytesOf(c.aad));
    }
    // Zero is a valid revision but negative ones are not, and an empty login is refused for vaults
    // and wraps alike.
    EXPECT_EQ(wireCode([] { Vault::aad("alice", -1); }), "format");
    EXPECT_EQ(wireCode([] { Vault::aad("", 1); }), "format");
    EXPECT_EQ(KeyWrap::aad("alice", WrapPurpose::seed), bytesOf("yelto-wrap-1|alice|seed"));
    EXPECT_EQ(KeyWrap::aad("alice", WrapPurpose::pw), bytesOf("yelto-wrap-1|alice|pw"));
    EXPECT_EQ(wireCode([] { KeyWrap::aad("", WrapPurpose::pw); }), "format");
}

TEST(VaultSealing, OpensOnlyUnderItsLoginRevisionAndKey) {
    const AccountKey key = AccountKey::generate();
    const Bytes sealed = Vault::seal(bytesOf("{}"), key, "alice", 7);
    // 12 bytes of nonce, 2 of ciphertext for "{}" and 16 of tag make 30.
    ASSERT_EQ(sealed.size(), 30u);
    EXPECT_EQ(Vault::open(sealed, key, "alice", 7), bytesOf("{}"));
    const AccountKey other = AccountKey::generate();
    // Each call changes one input only, so each is shown to be bound to the ciphertext by itself.
    EXPECT_EQ(wireCode([&] { Vault::open(sealed, key, "alice", 8); }), "auth");
    EXPECT_EQ(wireCode([&] { Vault::open(sealed, key, "bob", 7); }), "auth");
    EXPECT_EQ(wireCode([&] { Vault::open(sealed, other, "alice", 7); }), "auth");
    // One bit is flipped in every position: 0 to 11 hit the nonce, 12 and 13 the ciphertext, 14 to
    // 29 the tag.
    for (std::size_t i = 0; i < sealed.size(); ++i) {
        SCOPED_TRACE(i);
        Bytes damaged = sealed;
        damaged[i] ^= 0x01;
        EXPECT_EQ(wireCode([&] { Vault::open(damaged, key, "alice", 7); }), "auth");
    }
    Bytes longer = sealed;
    // A vault has no fixed length, so an extra byte is not a format error; it shifts where the tag
    // is read and authentication fails.
    longer.push_back(0);
    EXPECT_EQ(wireCode([&] { Vault::open(longer, key, "alice", 7); }), "auth");
    EXPECT_EQ(wireCode([&] { Vault::open(sealed, key, "alice", -1); }), "format");
}

TEST(VaultSealing, TwoSealsDifferAndNonceIsUsedAsGiven) {
    const AccountKey key = AccountKey::generate();
    // Without a given nonce each call picks its own, so equal inputs give different output.
    EXPECT_NE(Vault::seal(bytesOf("{}"), key, "alice", 1), Vault::seal(bytesOf("{}"), key, "alice", 1));
    const Bytes nonce(12, 3);
    const Bytes sealed = Vault::seal(bytesOf("{\"a\":1}"), key, "alice", 1, nonce);
    // The nonce is stored in front, where opening finds it again.
    EXPECT_TRUE(std::equal(nonce.begin(), nonce.end(), sealed.begin()));
    EXPECT_EQ(wireCode([&] { Vault::seal(bytesOf("{}"), key, "alice", 1, Bytes(11, 3)); }), "format");
}

TEST(VaultSealing, PlaintextMustBeAJSONObject) {
    const AccountKey key = AccountKey::generate();
    struct Case {
        const char* name;
        Bytes plain;
        bool ok;
    };
    // In "not utf-8", 0xC3 needs a continuation byte and 0x28 is not one; "overlong" spells a
    // slash in two bytes. Doubled backslashes reach the parser as JSON escapes, while a single
    // \x01 puts a raw control byte in the string. Whitespace around the object is accepted, a byte
    // order mark is not.
    const Case cases[] = {
        {"empty object", bytesOf("{}"), true},
        {"nested", bytesOf(" {\"a\": [1, -2.5e3, true, null, {\"b\": \"\\u00e9\\n\"}]} "), true},
        {"russian text", bytesOf("{\"t\":\"\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\"}"), true},
        {"array", bytesOf("[1]"), false},
        {"null", bytesOf("null"), false},
        {"empty", Bytes{}, false},
        {"bom", bytesOf("\xEF\xBB\xBF{}"), false},
        {"not utf-8", bytesOf("{\"a\":\"\xC3\x28\"}"), false},
        {"overlong", bytesOf("{\"a\":\"\xC0\xAF\"}"), false},
        {"trailing comma", bytesOf("{\"a\":1,}"), false},
        {"two values", bytesOf("{}{}"), false},
        {"unclosed", bytesOf("{\"a\":[1}"), false},
        {"leading zero", bytesOf("{\"a\":01}"), false},
        {"control in string", bytesOf("{\"a\":\"\x01\"}"), false},
        {"bad escape", bytesOf("{\"a\":\"\\x\"}"), false},
        {"single quotes", bytesOf("{'a':1}"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wireCode([&] { Vault::check(c.plain); }), c.ok ? "none" : "format");
        // Sealing applies the same rule as check, so a plaintext that check refuses is not sealed
        // either.
        EXPECT_EQ(wireCode([&] { Vault::seal(c.plain, key, "alice", 1); }), c.ok ? "none" : "format");
    }
}

TEST(VaultSealing, DeepNestingDoesNotOverflow) {
    // Builds 100000 arrays inside one object. A parser that recursed once per level could run out
    // of call stack, so check has to track nesting in another way.
    std::string deep = "{\"a\":";
    for (int i = 0; i < 100000; ++i) deep += "[";
    for (int i = 0; i < 100000; ++i) deep += "]";
    deep += "}";
    EXPECT_EQ(wireCode([&] { Vault::check(bytesOf(deep)); }), "none");
}

TEST(VaultSealing, ShortOrEmptyCiphertext) {
    const AccountKey key = AccountKey::generate();
    // The shortest possible input is 12 + 16 = 28 bytes. 27 is refused by length, while 28 gets as
    // far as the tag check and fails there.
    EXPECT_EQ(wireCode([&] { Vault::open(Bytes(27, 0), key, "alice", 1); }), "format");
    EXPECT_EQ(wireCode([&] { Vault::open(Bytes(28, 0), key, "alice", 1); }), "auth");
    // A correctly sealed empty plaintext opens, then fails the plaintext rule.
    const Bytes nonce(12, 1);
    // Assembled by hand through AEAD, because Vault::seal refuses an empty plaintext.
    Bytes sealed = nonce;
    const Bytes body = AEAD::seal(*key.secret(), nonce, Vault::aad("alice", 1), Bytes{});
    sealed.insert(sealed.end(), body.begin(), body.end());
    ASSERT_EQ(sealed.size(), 28u);
    // Authentication succeeds here, so this "format" comes from the plaintext check that follows
    // decryption.
    EXPECT_EQ(wireCode([&] { Vault::open(sealed, key, "alice", 1); }), "format");
}

TEST(VaultSealing, WipedKeyIsLocked) {
    AccountKey key = AccountKey::generate();
    // Sealed before the wipe, so the ciphertext is valid and the refusal to open it is due to the
    // key alone.
    const Bytes sealed = Vault::seal(bytesOf("{}"), key, "alice", 1);
    key.wipe();
    EXPECT_TRUE(key.isWiped());
    EXPECT_EQ(wireCode([&] { Vault::open(sealed, key, "alice", 1); }), "locked");
    EXPECT_EQ(wireCode([&] { Vault::seal(bytesOf("{}"), key, "alice", 1); }), "locked");
    EXPECT_EQ(wireCode([&] { KeyWrap::seal(key, Bytes(32, 1), "alice", WrapPurpose::pw); }), "locked");
    EXPECT_EQ(wireCode([&] { key.copyBytes(); }), "locked");
}

TEST(AEAD, InputChecks) {
    const Secret key(Bytes(32, 1));
    const Secret shortKey(Bytes(31, 1));
    EXPECT_EQ(wireCode([&] { AEAD::seal(shortKey, Bytes(12, 0), Bytes{}, Bytes{1}); }), "format");
    EXPECT_EQ(wireCode([&] { AEAD::seal(key, Bytes(13, 0), Bytes{}, Bytes{1}); }), "format");
    // 15 bytes cannot hold the 16-byte tag, so this is refused by shape before any authentication.
    EXPECT_EQ(wireCode([&] { AEAD::open(key, Bytes(12, 0), Bytes{}, Bytes(15, 0)); }), "format");
    const Bytes sealed = AEAD::seal(key, Bytes(12, 0), bytesOf("ad"), bytesOf("plain"));
    // Unlike a sealed vault, this output holds no nonce, only 5 bytes of ciphertext and the tag.
    // The caller must keep the nonce and pass it to open.
    EXPECT_EQ(sealed.size(), 5u + 16u);
    EXPECT_EQ(AEAD::open(key, Bytes(12, 0), bytesOf("ad"), sealed), bytesOf("plain"));
    EXPECT_EQ(wireCode([&] { AEAD::open(key, Bytes(12, 0), bytesOf("ae"), sealed); }), "auth");
}

TEST(KeyWrapping, RoundTripAndRefusals) {
    const AccountKey account = AccountKey::generate();
    const Bytes wrappingKey(32, 0x42);
    const Bytes w1 = KeyWrap::seal(account, wrappingKey, "alice", WrapPurpose::pw);
    const Bytes w2 = KeyWrap::seal(account, wrappingKey, "alice", WrapPurpose::pw);
    ASSERT_EQ(w1.size(), KeyWrap::length);
    // Two wraps of the same key differ, yet both open to the same account key below.
    EXPECT_NE(w1, w2);
    for (const auto* w : {&w1, &w2}) {
        EXPECT_EQ(KeyWrap::open(*w, wrappingKey, "alice", WrapPurpose::pw).copyBytes(), account.copyBytes());
    }
    // Purpose, login and wrapping key are changed one at a time; a password wrap therefore cannot
    // be opened as a seed wrap.
    EXPECT_EQ(wireCode([&] { KeyWrap::open(w1, wrappingKey, "alice", WrapPurpose::seed); }), "auth");
    EXPECT_EQ(wireCode([&] { KeyWrap::open(w1, wrappingKey, "bob", WrapPurpose::pw); }), "auth");
    EXPECT_EQ(wireCode([&] { KeyWrap::open(w1, Bytes(32, 0x43), "alice", WrapPurpose::pw); }), "auth");
    EXPECT_EQ(wireCode([&] { KeyWrap::open(Bytes(w1.begin(), w1.end() - 1), wrappingKey, "alice", WrapPurpose::pw); }),
              "format");
    Bytes longer = w1;
    // Wraps have a fixed length, so one byte more gives "format", where a vault gives "auth".
    longer.push_back(0);
    EXPECT_EQ(wireCode([&] { KeyWrap::open(longer, wrappingKey, "alice", WrapPurpose::pw); }), "format");
    EXPECT_EQ(wireCode([&] { KeyWrap::open(w1, Bytes(31, 0x42), "alice", WrapPurpose::pw); }), "format");
    EXPECT_EQ(wireCode([&] { KeyWrap::seal(account, Bytes(33, 0x42), "alice", WrapPurpose::pw); }), "format");
    EXPECT_EQ(wireCode([&] { KeyWrap::seal(account, wrappingKey, "", WrapPurpose::pw); }), "format");
}

TEST(WrapPurposeText, CaseMatters) {
    EXPECT_EQ(wrapPurposeOf("pw"), WrapPurpose::pw);
    EXPECT_EQ(wrapPurposeOf("seed"), WrapPurpose::seed);
    EXPECT_EQ(wireCode([] { wrapPurposeOf("PW"); }), "format");
    // wrapPurpose returns an empty optional for unknown text, while wrapPurposeOf throws "format".
    EXPECT_FALSE(wrapPurpose("Seed").has_value());
}

TEST(AccountKeys, LengthAndRevisionValues) {
    EXPECT_EQ(wireCode([] { AccountKey(Bytes(31, 0)); }), "format");
    EXPECT_EQ(wireCode([] { AccountKey(Bytes(33, 0)); }), "format");
    EXPECT_NE(AccountKey::generate().copyBytes(), AccountKey::generate().copyBytes());
    EXPECT_EQ(Vault::rev(CanonicalValue(5)), 5);
    EXPECT_EQ(wireCode([] { Vault::rev(CanonicalValue(-1)); }), "format");
    // The value must be an integer; text holding the same digits is refused.
    EXPECT_EQ(wireCode([] { Vault::rev(CanonicalValue("5")); }), "format");
}

TEST(AccountKeys, CopyBytesIsWipedInPlace) {
    const AccountKey key = AccountKey::generate();
    Bytes copy = key.copyBytes();
    ASSERT_EQ(copy.size(), 32u);
    // Clears the caller's copy in place; the key behind it keeps its 32 bytes.
    AccountKey::wipeCopy(copy);
    EXPECT_TRUE(copy.empty());
    EXPECT_EQ(key.copyBytes().size(), 32u);
}

}  // namespace
}  // namespace qel
