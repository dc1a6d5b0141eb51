/*
 * Derives a contact's state from a set of facts and checks it against a table, then checks the
 * rules for when a message opens a chat, when its recipient becomes a contact and when adding
 * someone is refused. Two tables drive the parameterised tests: each row carries its inputs and
 * expected answer, and a lambda turns the row's name into the test name. The records share two
 * fixed identifiers, so a message counts as the opening one when its bytes equal those of the
 * first record. The last test pins the exact Russian texts shown to the user.
 */
#include "QELClassicMessaging/ClassicMailboxError.h"
#include "QELClassicMessaging/Contacts/ClassicContactState.h"

#include <gtest/gtest.h>

#include <string>

namespace qel {
namespace {

using Facts = ClassicContactState::Facts;

const Bytes first{1, 2, 3};
const Bytes later{4, 5, 6};

// The first record exists when a direction is given; with `nullopt` the field stays empty, which
// is how the table expresses a chat without records.
Facts facts(bool listed, bool chatExists, std::optional<RecordDirection> firstDirection, bool blockedFlag = false,
            DeleteConsent consent = {}) {
    Facts f;
    f.listed = listed;
    f.blocked = blockedFlag;
    f.chatExists = chatExists;
    if (firstDirection) f.first = FirstRecord{first, *firstDirection};
    f.consent = consent;
    return f;
}

struct StateCase {
    const char* name;
    std::string login;
    Facts facts;
    ClassicContactState expected;
};

DeleteConsent theirs() {
    DeleteConsent c;
    c.theirs = 5;
    return c;
}
// Zero is a real consent time here. The HeardAtZero row expects the same answer as a non-zero
// `theirs`, so a check that treats 0 as "not set" would break it.
DeleteConsent heardAt() {
    DeleteConsent c;
    c.consentMS = 0;
    return c;
}
// The user's own side of the consent, with nothing heard from the other person. It must not turn
// on the last flag of the state.
DeleteConsent mineOnly() {
    DeleteConsent c;
    c.mine = true;
    c.asked = true;
    return c;
}

// Read the expected flags in order as listed, stranger, blocked and consent heard. PeerWroteFirst
// gives {false, true, false, false}: the first record is incoming and the login is not listed.
// Listing the same login moves the answer to {true, false, false, false}, so a contact is no
// longer a stranger. An outgoing record, a note or no record at all does not make one either.
const StateCase stateCases[] = {
    {"PeerWroteFirst", "bob", facts(false, true, RecordDirection::incoming), {false, true, false, false}},
    {"PeerWroteFirstThenAdded", "bob", facts(true, true, RecordDirection::incoming), {true, false, false, false}},
    {"UserWroteFirst", "bob", facts(false, true, RecordDirection::outgoing), {false, false, false, false}},
    {"NoteFirst", "bob", facts(false, true, RecordDirection::note), {false, false, false, false}},
    {"DeveloperNeverAStranger", "qel_developer", facts(false, true, RecordDirection::incoming),
     {false, false, false, false}},
    {"NoChat", "bob", facts(false, false, std::nullopt), {false, false, false, false}},
    {"ChatWithoutRecords", "bob", facts(false, true, std::nullopt), {false, false, false, false}},
    {"Blocked", "bob", facts(false, false, std::nullopt, true), {false, false, true, false}},
    {"HeardTheirs", "bob", facts(true, true, RecordDirection::outgoing, false, theirs()), {true, false, false, true}},
    {"HeardAtZero", "bob", facts(true, true, RecordDirection::outgoing, false, heardAt()), {true, false, false, true}},
    {"OwnConsentIsNotHearing", "bob", facts(true, true, RecordDirection::outgoing, false, mineOnly()),
     {true, false, false, false}},
};

class ContactStateOf : public testing::TestWithParam<StateCase> {};

TEST_P(ContactStateOf, Answers) {
    const StateCase& c = GetParam();
    // The third argument is the developer's login. The same facts that make "bob" a stranger give
    // four false flags when the login equals it.
    EXPECT_EQ(ClassicContactState::of(c.login, c.facts, "qel_developer"), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ContactStateOf, testing::ValuesIn(stateCases),
                         [](const testing::TestParamInfo<StateCase>& c) { return std::string(c.param.name); });

// Both conditions have to hold: the identifier equals that of the first record, and that record is
// outgoing. Without a first record the answer is false.
TEST(ContactRules, BeginsOnlyWithTheOutgoingFirstRecord) {
    EXPECT_TRUE(ClassicContactRules::begins(first, FirstRecord{first, RecordDirection::outgoing}));
    EXPECT_FALSE(ClassicContactRules::begins(later, FirstRecord{first, RecordDirection::outgoing}));
    EXPECT_FALSE(ClassicContactRules::begins(first, FirstRecord{first, RecordDirection::incoming}));
    EXPECT_FALSE(ClassicContactRules::begins(first, std::nullopt));
    // {1, 2} is a prefix of {1, 2, 3}, so this fails if the comparison stops at the shorter
    // length.
    EXPECT_FALSE(ClassicContactRules::begins(Bytes{1, 2}, FirstRecord{first, RecordDirection::outgoing}));
}

TEST(ContactRules, BefriendsTheRecipientOfTheOpeningMessageOnly) {
    const FirstRecord opened{first, RecordDirection::outgoing};
    EXPECT_TRUE(ClassicContactRules::befriends(first, opened, false, false));
    EXPECT_FALSE(ClassicContactRules::befriends(first, opened, true, false));   // a download runs
    EXPECT_FALSE(ClassicContactRules::befriends(first, opened, false, true));   // already listed
    EXPECT_FALSE(ClassicContactRules::befriends(later, opened, false, false));  // a later message
    // Replying to a stranger who wrote first makes nobody a contact.
    EXPECT_FALSE(ClassicContactRules::befriends(later, FirstRecord{first, RecordDirection::incoming}, false, false));
}

// An empty `error` means that the add is allowed; otherwise it holds the text of the expected
// refusal.
struct AddCase {
    const char* name;
    std::string login;
    ClassicContactRules::Live live;
    std::vector<ClassicContactRules::Chat> chats;
    std::string error;
};

// OwnLogin sets both live flags and a changed key as well, yet expects the own-login text, which
// fixes that check as the first one. In Allowed the changed key belongs to carol, so it must not
// stop adding bob.
const AddCase addCases[] = {
    {"Allowed", "bob", {}, {{"bob", ChatKeyState::normal}, {"carol", ChatKeyState::changed}}, ""},
    {"OwnLogin", "alice", {true, true}, {{"alice", ChatKeyState::changed}}, "Это ваш логин"},
    {"LiveCall", "bob", {true, false}, {}, "Закончите звонок или общий холст, затем добавьте человека в контакты"},
    {"OpenCanvas", "bob", {false, true}, {}, "Закончите звонок или общий холст, затем добавьте человека в контакты"},
    {"ChangedKey", "bob", {}, {{"bob", ChatKeyState::changed}}, "keyChanged"},
};

class ContactAddChecks : public testing::TestWithParam<AddCase> {};

TEST_P(ContactAddChecks, RefuseInOrder) {
    const AddCase& c = GetParam();
    // Stays empty when nothing is thrown, which matches the Allowed row. The two handlers read
    // different accessors because a refusal carries text for the user and a mailbox error carries
    // a code such as "keyChanged". Another exception type would escape and fail the test.
    std::string error;
    try {
        ClassicContactRules::checkAdd(c.login, "alice", c.live, c.chats);
    } catch (const ClassicContactRefusal& e) {
        error = e.message();
    } catch (const ClassicMailboxError& e) {
        error = e.what();
    }
    EXPECT_EQ(error, c.error);
}

INSTANTIATE_TEST_SUITE_P(Cases, ContactAddChecks, testing::ValuesIn(addCases),
                         [](const testing::TestParamInfo<AddCase>& c) { return std::string(c.param.name); });

TEST(ContactCopy, HintsOnlyTheNotAContactRefusals) {
    EXPECT_EQ(ClassicContactCopy::hinted("Править можно только в переписке с контактом"),
              "Править можно только в переписке с контактом.\nДобавить: «⋮» → «Добавить в контакты»");
    EXPECT_EQ(ClassicContactCopy::hinted("Удалять можно только в переписке с контактом"),
              "Удалять можно только в переписке с контактом.\nДобавить: «⋮» → «Добавить в контакты»");
    // The same sentence with its full stop already present comes back unchanged, so the hint
    // depends on the exact text and is not added twice.
    EXPECT_EQ(ClassicContactCopy::hinted("Править можно только в переписке с контактом."),
              "Править можно только в переписке с контактом.");
    EXPECT_FALSE(ClassicContactCopy::notFriend("Не удалось добавить в контакты"));
    EXPECT_EQ(ClassicContactCopy::mutual("Боб"), "Боб тоже должен добавить вас в контакты, иначе удаление у него не сработает.");
    EXPECT_EQ(ClassicContactRefusal("a"), ClassicContactRefusal("a"));
    EXPECT_STREQ(ClassicContactRefusal("Это ваш логин").what(), "Это ваш логин");
}

}  // namespace
}  // namespace qel
