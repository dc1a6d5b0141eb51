/*
 * Drives the new-chat form over a fake mailbox: type a login, look it up, compare the fingerprint,
 * confirm it. Both steps go through lookupOrConfirm: without an argument it starts a lookup, with
 * the fingerprint from checked() it confirms that key. Answers come back through the event loop,
 * so busy() is tested before drainEvents and the outcome after it. The open signal may come only
 * after a confirmation that still matches the mailbox.
 */
#include "FakeConversationMailbox.h"
#include "QELChatUI/Conversation/ClassicNewChat.h"
#include "QtWait.h"

#include <gtest/gtest.h>


namespace qel {
namespace {

class NewChatTest : public ::testing::Test {
protected:
    // The member initialisers have already run here, so box exists; form is declared after box
    // because it is built from it.
    NewChatTest() { box->fingerprints["bob_7"] = "AAAA BBBB"; }
    std::shared_ptr<test::FakeConversationMailbox> box = std::make_shared<test::FakeConversationMailbox>();
    ClassicNewChat form{box, "alice"};
};

TEST_F(NewChatTest, LoginsTheRuleRefusesOrTheOwnLoginNeverReachTheMailbox) {
    // Trimmed, freed of "@" and lower-cased, " @Alice " and "ALICE" both become the own login
    // "alice".
    for (const char* typed : {"", "   ", "@", "ab", "alice", " @Alice ", "ALICE", "1bob", "bob-7"}) {
        SCOPED_TRACE(typed);
        form.setTyped(QString::fromUtf8(typed));
        form.lookupOrConfirm();
        EXPECT_EQ(form.error(), std::optional<std::string>("Введите логин собеседника."));
        EXPECT_FALSE(form.busy());
    }
    test::drainEvents();
    EXPECT_TRUE(box->lookups.empty());
}

TEST_F(NewChatTest, FindsTheNormalisedLoginAndOpensItOnConfirmation) {
    std::vector<QString> opened;
    QObject::connect(&form, &ClassicNewChat::open, [&](const QString& login) { opened.push_back(login); });
    form.setTyped(QStringLiteral(" @Bob_7 "));
    EXPECT_TRUE(form.findEnabled());
    form.lookupOrConfirm();
    EXPECT_TRUE(form.busy());
    EXPECT_FALSE(form.findEnabled());
    test::drainEvents();
    EXPECT_FALSE(form.busy());
    ASSERT_EQ(box->lookups, std::vector<std::string>{"bob_7"});
    ASSERT_EQ(form.checked(), std::optional<std::string>("AAAA BBBB"));
    EXPECT_TRUE(opened.empty());

    form.lookupOrConfirm(QString::fromStdString(*form.checked()));
    test::drainEvents();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QStringLiteral("bob_7"));
    EXPECT_EQ(box->confirmed.size(), 1u);
}

TEST_F(NewChatTest, KeysChangedBetweenLookupAndConfirmationKeepTheChatClosed) {
    std::vector<QString> opened;
    QObject::connect(&form, &ClassicNewChat::open, [&](const QString& login) { opened.push_back(login); });
    form.setTyped(QStringLiteral("bob_7"));
    form.lookupOrConfirm();
    test::drainEvents();
    ASSERT_TRUE(form.checked());
    // The key changes after it was shown, so the confirmation carries the old fingerprint and must
    // be refused.
    box->fingerprints["bob_7"] = "CCCC DDDD";
    form.lookupOrConfirm(QString::fromStdString(*form.checked()));
    test::drainEvents();
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(form.error(),
              std::optional<std::string>("Ключ собеседника изменился. Сверьте отпечаток с собеседником."));
    EXPECT_FALSE(form.busy());
}

TEST_F(NewChatTest, EditingTheLoginHidesTheFingerprintAndAFailureShowsItsText) {
    form.setTyped(QStringLiteral("bob_7"));
    form.lookupOrConfirm();
    test::drainEvents();
    ASSERT_TRUE(form.checked());
    // One more character makes another login, for which the box has no fingerprint, so the next
    // lookup fails.
    form.setTyped(QStringLiteral("bob_70"));
    EXPECT_FALSE(form.checked());
    form.lookupOrConfirm();
    test::drainEvents();
    EXPECT_EQ(form.error(), std::optional<std::string>("Проверенный контакт не найден."));
    EXPECT_FALSE(form.checked());
}

TEST_F(NewChatTest, LeavingTheFormDropsTheRunningLookup) {
    form.setTyped(QStringLiteral("bob_7"));
    form.lookupOrConfirm();
    // The form is left before the queued answer is delivered; the late answer must not fill it.
    form.disappear();
    test::drainEvents();
    EXPECT_FALSE(form.busy());
    EXPECT_FALSE(form.checked());
}

}  // namespace
}  // namespace qel
