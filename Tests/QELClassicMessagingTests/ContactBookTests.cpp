/*
 * Checks how the contact book inside the vault's JSON is read and changed, mostly through tables
 * that give a document and the result expected for it. Reading cases go through contact, listed
 * and blocked; writing cases go through add and pin, which supply a fixed server family and
 * developer key. outcome turns a thrown error into a short word, so one table column can hold
 * success and failure alike, and expectWrite adds "unchanged" for a write that returns its input.
 * The closing tests check that a change leaves the rest of the vault alone, and that cached
 * bundles pass between their stored form and the trust rules.
 */
#include "QELChatStore/ChatStoreError.h"
#include "QELClassicMessaging/ClassicMailboxError.h"
#include "QELClassicMessaging/Contacts/ClassicContacts.h"
#include "QELClassicMessaging/Receiving/ClassicDisposition.h"

#include <gtest/gtest.h>

#include <string>

namespace qel {
namespace {

using ClassicContacts::added;
using ClassicContacts::blocked;
using ClassicContacts::contact;
using ClassicContacts::listed;
using ClassicContacts::pinned;

// These are joined into the tables below while the file's globals are initialized. That happens in
// order of definition, so they must stay above the tables.
const std::string fpA(64, 'a');
const std::string fpB(64, 'b');
const std::string fpDev(64, 'd');

// Passed in explicitly, so the tests do not depend on the keys built into the program.
TrustRules::Developer developer() { return {"qel_developer", {fpDev}}; }

// Filled in by hand with no verification behind it. The fields not set here keep their defaults.
VerifiedBundle bundle(const std::string& login, const std::string& fingerprint) {
    VerifiedBundle b;
    b.login = login;
    b.fingerprint = fingerprint;
    b.epoch = 1;
    return b;
}

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes vault(const std::string& json) { return bytesOf(json); }

// The default time is the 1700000000 that the expected documents show as "added".
Bytes add(const std::string& doc, const std::string& peer, const std::string& fp, std::int64_t now = 1700000000) {
    return added(vault(doc), peer, bundle(peer, fp), now, TrustRules::ServerFamily::family, developer());
}
// No time is passed, and the documents expected from a pin carry no "added" member.
Bytes pin(const std::string& doc, const std::string& peer, const std::string& fp, bool confirmed) {
    return pinned(vault(doc), peer, bundle(peer, fp), confirmed, TrustRules::ServerFamily::family, developer());
}

// Which error a call ends with: "none", "local", "keyChanged", a trust
// refusal's code text, or "other".
template <class F>
std::string outcome(F&& f) {
    try {
        f();
        return "none";
    } catch (const ClassicLocalError& e) {
        // A local error with any code but vault reads as "encoding", so a table row that expects
        // "local" also checks the code.
        return e.code() == ClassicLocalError::Code::vault ? "local" : "encoding";
    } catch (const ClassicMailboxError& e) {
        return e.code() == ClassicMailboxError::Code::keyChanged ? "keyChanged" : "mailbox";
    } catch (const TrustRules::Refusal& e) {
        return std::string(e.codeText());
    } catch (...) {
        // An exception of an unexpected type becomes a plain mismatch in the comparison instead of
        // escaping the helper.
        return "other";
    }
}

// bob is compared only when error is "none"; the failing rows leave it empty.
struct ReadCase {
    const char* name;
    std::string doc;
    std::string error;  // for contact("bob")
    TrustRules::Contact bob;
};

TrustRules::Contact contactOf(std::optional<std::string> fp, bool verified, bool proved, bool confirmed,
                              std::vector<std::string> conflict = {}, std::vector<std::string> rejected = {}) {
    return {std::move(fp), verified, proved, confirmed, std::move(conflict), std::move(rejected)};
}

// The whole book is read even when one contact is asked for, so a wrong type in carol's entry
// fails the reading of bob. Null counts as absent for "contacts" and for a member of an entry, but
// an entry that is itself null is an error. "contact" and "added" may have any type here, since
// this reading does not use them. A repeated key is refused rather than settled in favour of one
// of the two.
const ReadCase readCases[] = {
    {"NoContacts", R"({"persona":{}})", "none", {}},
    {"NullContacts", R"({"contacts":null})", "none", {}},
    {"NoEntry", R"({"contacts":{"carol":{"fp":"x"}}})", "none", {}},
    {"FullEntry",
     R"({"contacts":{"bob":{"fp":")" + fpA + R"(","verified":true,"proved":false,"confirmed":true,"conflict":["c1"],"rejected":["r1","r2"],"contact":true,"added":5,"x":{}}}})",
     "none", contactOf(fpA, true, false, true, {"c1"}, {"r1", "r2"})},
    {"NullMembersReadAsAbsent",
     R"({"contacts":{"bob":{"fp":null,"verified":null,"conflict":null}}})", "none", {}},
    {"UnnamedMembersOfAnyType", R"({"contacts":{"bob":{"contact":"yes","added":"later"}}})", "none", {}},
    {"WrongTypeInOwnEntry", R"({"contacts":{"bob":{"verified":"yes"}}})", "local", {}},
    {"WrongTypeInAnotherEntry", R"({"contacts":{"bob":{},"carol":{"verified":"yes"}}})", "local", {}},
    {"NonStringInList", R"({"contacts":{"bob":{"rejected":["a",1]}}})", "local", {}},
    {"EntryNotObject", R"({"contacts":{"bob":{},"carol":[]}})", "local", {}},
    {"NullEntry", R"({"contacts":{"bob":null}})", "local", {}},
    {"ContactsNotObject", R"({"contacts":[]})", "local", {}},
    {"NotAnObject", R"([])", "local", {}},
    {"NotJSON", R"({"contacts":)", "local", {}},
    {"RepeatedKey", R"({"contacts":{"bob":{}},"contacts":{}})", "local", {}},
};

class ContactBookRead : public testing::TestWithParam<ReadCase> {};

TEST_P(ContactBookRead, ReadsTheContactOrReportsTheVault) {
    const ReadCase& c = GetParam();
    TrustRules::Contact read;
    EXPECT_EQ(outcome([&] { read = contact("bob", vault(c.doc)); }), c.error);
    if (c.error == "none") {
        EXPECT_EQ(read, c.bob);
    }
}

// The row's name becomes part of the test's name, so GoogleTest needs it to be unique in its table
// and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, ContactBookRead, testing::ValuesIn(readCases),
                         [](const testing::TestParamInfo<ReadCase>& c) { return std::string(c.param.name); });

// The user's own vault failing to read is the device's trouble: receiving
// must leave the letter on the server instead of refusing it as forged.
TEST(ContactBook, AnUnreadableVaultIsATemporaryLocalFailure) {
    // Both classifiers take an exception_ptr. It stays null if contact returns normally, and the
    // assertion then stops the test before they are asked.
    std::exception_ptr error;
    try {
        (void)contact("bob", vault(R"({"contacts":{"carol":{"verified":"yes"}}})"));
    } catch (...) {
        error = std::current_exception();
    }
    ASSERT_TRUE(error);
    EXPECT_TRUE(ClassicReceiving::transientReceiveFailure(error));
    EXPECT_FALSE(ClassicReceiving::namesNewKeys(error));
}

// There is no error column: the two questions answer false where the vault cannot be read.
struct FlagCase {
    const char* name;
    std::string doc;
    bool listed;
    bool blocked;
};

const FlagCase flagCases[] = {
    {"ListedContact", R"({"contacts":{"bob":{"contact":true}}})", true, false},
    {"ContactNotTrue", R"({"contacts":{"bob":{"contact":1}}})", false, false},
    {"ListedDespiteAnotherBadEntry", R"({"contacts":{"bob":{"contact":true},"carol":{"verified":"yes"}}})", true,
     false},
    {"NotJSON", R"({"contacts":)", false, false},
    {"BlocksArray", R"({"blocks":["bob",5]})", false, true},
    {"BlocksArrayOtherLogin", R"({"blocks":["carol",5]})", false, false},
    {"BlocksObjectWithFalse", R"({"blocks":{"bob":false}})", false, true},
    {"BlocksString", R"({"blocks":"bob"})", false, false},
    {"BlocksEscaped", R"({"blocks":["\u0062ob"]})", false, true},
};

class ContactBookFlags : public testing::TestWithParam<FlagCase> {};

TEST_P(ContactBookFlags, NeverFail) {
    const FlagCase& c = GetParam();
    EXPECT_EQ(listed("bob", vault(c.doc)), c.listed);
    EXPECT_EQ(blocked("bob", vault(c.doc)), c.blocked);
}

INSTANTIATE_TEST_SUITE_P(Cases, ContactBookFlags, testing::ValuesIn(flagCases),
                         [](const testing::TestParamInfo<FlagCase>& c) { return std::string(c.param.name); });

// out stays empty for rows that end in an error or "unchanged", because it is not compared there.
struct WriteCase {
    const char* name;
    std::string doc;
    bool confirm;       // pinned only
    std::string error;  // "none", "unchanged", or an error
    std::string out;
};

// A member without its braces, so the tables can place it anywhere inside an entry.
const std::string entryA = R"("fp":")" + fpA + R"(")";

// A new entry gets all its flags, while an existing one gains just "contact" and "added". An old
// "added" is kept if it is a number whose whole part is not zero: 12e-1 is 1.2 and stays as
// spelled, while 0.5e0, 0 and "1" are replaced in place. An entry already listed with the same pin
// is left alone, even without an "added". A recorded conflict, a rejected key or another pin ends
// in keyChanged.
const WriteCase addCases[] = {
    {"NoContacts", R"({"persona":{"k":1}})", false, "none",
     R"({"persona":{"k":1},"contacts":{"bob":{)" + entryA +
         R"(,"verified":false,"proved":false,"confirmed":false,"contact":true,"added":1700000000}}})"},
    {"AlreadyListedWithThePin", R"({"contacts":{"bob":{)" + entryA + R"(,"contact":true}}})", false, "unchanged", ""},
    {"PinnedNotListed", R"({"contacts":{"bob":{)" + entryA + R"(,"verified":true,"x":[1]}}})", false, "none",
     R"({"contacts":{"bob":{)" + entryA + R"(,"verified":true,"x":[1],"contact":true,"added":1700000000}}})"},
    {"AddedZeroIsReplaced", R"({"contacts":{"bob":{)" + entryA + R"(,"added":0}}})", false, "none",
     R"({"contacts":{"bob":{)" + entryA + R"(,"added":1700000000,"contact":true}}})"},
    {"AddedFractionBelowOneIsReplaced", R"({"contacts":{"bob":{)" + entryA + R"(,"added":0.5e0}}})", false, "none",
     R"({"contacts":{"bob":{)" + entryA + R"(,"added":1700000000,"contact":true}}})"},
    {"AddedStringIsReplaced", R"({"contacts":{"bob":{)" + entryA + R"(,"added":"1"}}})", false, "none",
     R"({"contacts":{"bob":{)" + entryA + R"(,"added":1700000000,"contact":true}}})"},
    {"AddedNonZeroIsKept", R"({"contacts":{"bob":{)" + entryA + R"(,"added":12e-1}}})", false, "none",
     R"({"contacts":{"bob":{)" + entryA + R"(,"added":12e-1,"contact":true}}})"},
    {"Conflict", R"({"contacts":{"bob":{"conflict":["x"]}}})", false, "keyChanged", ""},
    {"Rejected", R"({"contacts":{"bob":{"rejected":[")" + fpA + R"("]}}})", false, "keyChanged", ""},
    {"OtherPin", R"({"contacts":{"bob":{"fp":")" + fpB + R"("}}})", false, "keyChanged", ""},
    {"UnreadableVault", R"({"contacts":{"carol":{"proved":0}}})", false, "local", ""},
};

// A write of the contact book gives the case's document, its error, or
// leaves the vault as it was ("unchanged").
template <class Write>
void expectWrite(const WriteCase& c, Write write) {
    Bytes out;
    const std::string error = outcome([&] { out = write(); });
    // Equal bytes count as "unchanged", so a row that expects "none" fails if the write did
    // nothing, even if its out repeats the input.
    if (error == "none" && out == vault(c.doc)) {
        EXPECT_EQ("unchanged", c.error);
        return;
    }
    EXPECT_EQ(error, c.error);
    if (error == "none") {
        EXPECT_EQ(text(out), c.out);
    }
}

class ContactBookAdd : public testing::TestWithParam<WriteCase> {};

TEST_P(ContactBookAdd, AddsTheContact) {
    const WriteCase& c = GetParam();
    expectWrite(c, [&] { return add(c.doc, "bob", fpA); });
}

INSTANTIATE_TEST_SUITE_P(Cases, ContactBookAdd, testing::ValuesIn(addCases),
                         [](const testing::TestParamInfo<WriteCase>& c) { return std::string(c.param.name); });

// An entry with the right pin and no flags is left as it is, but once confirming changes something
// the missing flags are filled in as false. Confirming also lists the contact. It does not
// override a different pin: OtherPin confirms and still ends in keyChanged. New members come in
// another order than add writes them, so the two tables cannot share their expected texts.
const WriteCase pinCases[] = {
    {"FirstPin", R"({"contacts":{}})", false, "none",
     R"({"contacts":{"bob":{)" + entryA + R"(,"confirmed":false,"proved":false,"verified":false}}})"},
    {"NothingNew", R"({"contacts":{"bob":{)" + entryA + R"(}}})", false, "unchanged", ""},
    {"ConfirmListedConfirmed", R"({"contacts":{"bob":{)" + entryA + R"(,"confirmed":true,"contact":true}}})", true,
     "unchanged", ""},
    {"ConfirmListsTheContact", R"({"contacts":{"bob":{)" + entryA + R"(,"confirmed":true}}})", true, "none",
     R"({"contacts":{"bob":{)" + entryA + R"(,"confirmed":true,"contact":true,"proved":false,"verified":false}}})"},
    {"ConfirmNewPin", R"({"blocks":[]})", true, "none",
     R"({"blocks":[],"contacts":{"bob":{"contact":true,)" + entryA +
         R"(,"confirmed":true,"proved":false,"verified":false}}})"},
    {"OtherPin", R"({"contacts":{"bob":{"fp":")" + fpB + R"("}}})", true, "keyChanged", ""},
};

class ContactBookPin : public testing::TestWithParam<WriteCase> {};

TEST_P(ContactBookPin, PinsTheKey) {
    const WriteCase& c = GetParam();
    expectWrite(c, [&] { return pin(c.doc, "bob", fpA, c.confirm); });
}

INSTANTIATE_TEST_SUITE_P(Cases, ContactBookPin, testing::ValuesIn(pinCases),
                         [](const testing::TestParamInfo<WriteCase>& c) { return std::string(c.param.name); });

// The book is empty, so no earlier pin explains the refusal: the same fpA is accepted for bob
// above, but this login is held to the developer's keys.
TEST(ContactBook, TheDeveloperIsPinnedOnlyWithABuiltInKey) {
    const std::string doc = R"({"contacts":{}})";
    EXPECT_EQ(outcome([&] { (void)add(doc, "qel_developer", fpA); }), "key_mismatch");
    const std::string out = text(add(doc, "qel_developer", fpDev));
    EXPECT_NE(out.find(fpDev), std::string::npos);
}

// Other parts of the program own "groups", whose tombs lists are newest
// last: a contact change must leave every byte outside the contact book as
// it was, in its place.
TEST(ContactBook, AContactChangeKeepsTheGroupsPartByteForByte) {
    // Ids out of order, 2.50, 1E3 and an escaped ampersand would all show up if the part were
    // sorted, parsed into numbers or written out again.
    const std::string groups =
        R"({"9f":{"tombs":[{"id":"t3","at":30},{"id":"t1","at":10},{"id":"t2","at":20}],"seat":{"epoch":4}},)"
        R"("1a":{"tombs":[{"at":2.50,"id":"u2"},{"at":1E3,"id":"u1"}],"name":"Дом \u0026 сад"}})";
    // "contacts" stands between other members, so the test sees damage on either side of it. The
    // unknown "x-later" shows that another contact's entry is left alone too.
    const std::string before = R"({"persona":{"login":"alice","enc":[{"epoch":2},{"epoch":1}]},"groups":)" + groups +
                               R"(,"contacts":{"zed":{"fp":"z","x-later":[3,1,2]}},"saved_rev":41,"saved_at":17})";
    const std::string after = text(add(before, "bob", fpA));
    // bob's entry goes behind zed's, and the contact book keeps its place in the document.
    EXPECT_EQ(after, R"({"persona":{"login":"alice","enc":[{"epoch":2},{"epoch":1}]},"groups":)" + groups +
                         R"(,"contacts":{"zed":{"fp":"z","x-later":[3,1,2]},"bob":{)" + entryA +
                         R"(,"verified":false,"proved":false,"confirmed":false,"contact":true,"added":1700000000}},)"
                         R"("saved_rev":41,"saved_at":17})");
    // And again through a pin confirmation of another entry.
    const std::string confirmed = text(pin(after, "bob", fpA, true));
    // The search text ends where bob's entry begins, so this checks what stands before the entry
    // and not its new contents.
    EXPECT_NE(confirmed.find(R"("groups":)" + groups + R"(,"contacts":{"zed":{"fp":"z","x-later":[3,1,2]},"bob":)"),
              std::string::npos);
}

TEST(ContactBook, RulesSortEpochsAndRefuseNumbersOutside32Bits) {
    CachedBundleRow row;
    row.fetchedAt = 99;
    row.entry.bundle = bytesOf("b");
    row.entry.pending = bytesOf("p");
    // 4294967295 is the largest 32-bit unsigned value and 0 the smallest, so both ends of the
    // range must pass. The result is expected in fingerprint order, fpA before fpB.
    row.entry.epochs = {{fpB, 4294967295}, {fpA, 0}};
    const TrustRules rules = ClassicContacts::rules("bob", {}, row, TrustRules::ServerFamily::family, developer());
    EXPECT_EQ(rules.cache().epochs, (std::vector<TrustRules::Epoch>{{fpA, 0}, {fpB, 4294967295}}));
    EXPECT_EQ(rules.cache().fetchedAt, 99);
    EXPECT_EQ(rules.cache().pending, bytesOf("p"));
    // With no cached row the rules start from an empty cache, which is not an error.
    EXPECT_EQ(ClassicContacts::rules("bob", {}, std::nullopt).cache(), TrustRules::Cache{});
    // One below and one above the range: -1 and 2 to the power of 32. Each must throw, since
    // narrowing to 32 bits would turn them into 4294967295 and 0, both of them valid epochs.
    for (const std::int64_t bad : {std::int64_t{-1}, std::int64_t{4294967296}}) {
        row.entry.epochs = {{fpA, bad}};
        EXPECT_THROW((void)ClassicContacts::rules("bob", {}, row), ChatStoreError) << bad;
    }
}

TEST(ContactBook, StoredCacheKeepsBundlesAndEpochs) {
    TrustRules::Cache cache;
    cache.bundle = bytesOf("b");
    cache.fetchedAt = 5;
    // fpB appears twice, but the stored map has room for one epoch per fingerprint. The 9 remains,
    // which is both the later and the larger of the two.
    cache.epochs = {{fpB, 3}, {fpA, 7}, {fpB, 9}};
    const CachedBundle out = ClassicContacts::stored(cache);
    EXPECT_EQ(out.bundle, bytesOf("b"));
    // A cache without a pending bundle must be stored as having none, not as an empty one.
    EXPECT_FALSE(out.pending.has_value());
    EXPECT_EQ(out.epochs, (std::map<std::string, std::int64_t>{{fpA, 7}, {fpB, 9}}));
}

}  // namespace
}  // namespace qel
