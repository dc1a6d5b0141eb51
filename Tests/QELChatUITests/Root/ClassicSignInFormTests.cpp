// The sign-in form's check of the typed login and its hand-over.

#include "QELChatUI/Root/ClassicSignInForm.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <vector>

namespace qel {
namespace {

// Each case runs on a fresh form, so neither a complaint nor a password carries over to the next.
TEST(ClassicSignInForm, SubmitCleansTheLoginOrComplains) {
    struct Case {
        const char* name;
        QString typed;
        QString handed;  // null: refused
    };
    // A refused case has a null `handed`, which the loop tests with isNull(). The lengths are
    // tried on both sides of the limit: twenty characters pass, twenty-one do not.
    const std::vector<Case> cases = {
        {"spaces, an at sign and capitals", QStringLiteral(" @Alice_1 "), QStringLiteral("alice_1")},
        {"line breaks around", QStringLiteral("\nbob\t\n"), QStringLiteral("bob")},
        {"two letters", QStringLiteral("ab"), QString()},
        {"a leading digit", QStringLiteral("1abc"), QString()},
        {"only spaces", QStringLiteral("   "), QString()},
        {"two at signs", QStringLiteral("@@alice"), QString()},
        {"twenty-one characters", QStringLiteral("abcdefghijklmnopqrstu"), QString()},
        {"twenty characters", QStringLiteral("abcdefghijklmnopqrst"), QStringLiteral("abcdefghijklmnopqrst")},
        {"a hyphen", QStringLiteral("al-ice"), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClassicSignInForm form;
        QSignalSpy submitted(&form, &ClassicSignInForm::submitted);
        form.setLogin(c.typed);
        // Spaces at both ends show that the password, unlike the login, is handed on untrimmed.
        form.setPassword(QStringLiteral(" пароль с пробелами "));
        // Holds even for the login of only spaces: the button asks for typed text, and the login
        // rule is applied at submit.
        ASSERT_TRUE(form.canSubmit());
        form.submit();
        if (c.handed.isNull()) {
            EXPECT_EQ(submitted.count(), 0);
            EXPECT_EQ(form.validation(), QStringLiteral("Введите логин QEL."));
            // A refusal keeps the password, so only the login needs correcting; a hand-over
            // empties it.
            EXPECT_EQ(form.password(), QStringLiteral(" пароль с пробелами "));
        } else {
            ASSERT_EQ(submitted.count(), 1);
            EXPECT_EQ(submitted.at(0).at(0).toString(), c.handed);
            EXPECT_EQ(submitted.at(0).at(1).toString(), QStringLiteral(" пароль с пробелами "));
            EXPECT_TRUE(form.password().isEmpty());
            EXPECT_TRUE(form.validation().isNull());
        }
        // Cleaning touches only the value handed on. The field keeps " @Alice_1 " while the signal
        // carries "alice_1".
        EXPECT_EQ(form.login(), c.typed);
    }
}

TEST(ClassicSignInForm, ButtonFollowsTheFieldsAsTyped) {
    ClassicSignInForm form;
    QSignalSpy enabled(&form, &ClassicSignInForm::canSubmitChanged);
    QSignalSpy submitted(&form, &ClassicSignInForm::submitted);
    EXPECT_FALSE(form.canSubmit());
    form.setLogin(QStringLiteral(" "));
    EXPECT_FALSE(form.canSubmit());
    form.setPassword(QStringLiteral("x"));
    EXPECT_TRUE(form.canSubmit());
    // Two fields were set but the signal came once, when the answer turned from false to true.
    EXPECT_EQ(enabled.count(), 1);
    form.setLogin(QString());
    EXPECT_FALSE(form.canSubmit());
    // A submit while the button is off hands nothing on and complains of nothing.
    form.submit();
    EXPECT_EQ(submitted.count(), 0);
    EXPECT_TRUE(form.validation().isNull());
}

// Setting the notice and then refusing "ab" each change the line once. The refusal keeps the
// password, so the second submit, with "alice", has both fields filled; it leaves the text alone
// and the count at two.
TEST(ClassicSignInForm, MessageLinePrefersTheComplaintOverTheNotice) {
    ClassicSignInForm form;
    QSignalSpy message(&form, &ClassicSignInForm::messageChanged);
    EXPECT_TRUE(form.message().isNull());
    form.setNotice(QStringLiteral("Неверный логин или пароль."));
    EXPECT_EQ(form.message(), QStringLiteral("Неверный логин или пароль."));
    form.setLogin(QStringLiteral("ab"));
    form.setPassword(QStringLiteral("secret"));
    form.submit();
    EXPECT_EQ(form.message(), QStringLiteral("Введите логин QEL."));
    // A login that passes later still leaves the complaint in place.
    form.setLogin(QStringLiteral("alice"));
    form.submit();
    EXPECT_EQ(form.message(), QStringLiteral("Введите логин QEL."));
    EXPECT_EQ(message.count(), 2);
}

TEST(ClassicSignInForm, AddressLine) {
    EXPECT_EQ(ClassicSignInForm::addressOf(QStringLiteral("qel.example"), 7443), QStringLiteral("qel.example:7443"));
    ClassicSignInForm form;
    // Only the port is checked on a default form, so the test does not depend on the host it
    // names.
    EXPECT_TRUE(form.address().endsWith(QStringLiteral(":7443")));
}

}  // namespace
}  // namespace qel
