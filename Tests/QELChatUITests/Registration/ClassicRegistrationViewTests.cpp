// The registration screen's stages and rules against an account the test
// answers by hand.

#include "QELChatUI/Registration/ClassicRegistrationView.h"

#include "QELActor/Actor.h"
#include "QELClassicAccount/ClassicAccountError.h"
#include "QELClassicAccount/Registration/ClassicRegistrationError.h"
#include "AccessibleSecrets.h"
#include "QtWait.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qel {
namespace {

using Stage = ClassicRegistrationView::Stage;
using Words = std::optional<std::vector<std::string>>;

// Order matters here: tests hard-code "гора" at index 2 and "лес" at index 10, the words the
// scripted draws ask for. Index 0 carries a "ё", so it also shows that the words are displayed and
// sent unnormalised.
const std::vector<std::string> twelve{"берёза", "ветер", "гора",  "дом",   "ель",   "жук",
                                      "зима",   "ива",   "йогурт", "кот", "лес",   "мост"};

// Each call waits until the test answers or fails it.
class HeldAccount final : public ClassicRegistrationAccount {
public:
    // What one registerAccount call received. Words stays an optional so that a test can tell "no
    // words given" from a list of words.
    struct Registration {
        std::string login;
        std::string password;
        Words words;
        std::string claim;
    };

    asio::awaitable<Words> registrationWords(std::string login, SecretText password) override {
        // Recorded before the wait, so a test can check that the account was asked while its
        // answer is still held back. The entry reads like "newcomer/long enough password".
        asked.push_back(login + "/" + std::string(password.view()));
        // Parks the continuation in the queue. The coroutine goes on only once answerWords or
        // failWords takes it out again.
        auto install = [this](Continuation<Words> c) { wordWaiters.push_back(std::move(c)); };
        co_return co_await suspend<Words>(std::move(install));
    }
    asio::awaitable<void> registerAccount(std::string login, SecretText password, Words words,
                                          std::string claim) override {
        // The password is copied into a plain string because the record has to outlive the
        // SecretText parameter.
        registered.push_back({std::move(login), std::string(password.view()), std::move(words), std::move(claim)});
        // The bool carries no meaning: registerAccount returns nothing and drops the value, so
        // resume(true) merely ends the wait.
        auto install = [this](Continuation<bool> c) { registerWaiters.push_back(std::move(c)); };
        co_await suspend<bool>(std::move(install));
    }

    // Passing nullopt plays an account that already has a started registration, which sends the
    // view to its Resume stage. The drain lets the view handle the answer before the caller's next
    // expectation.
    void answerWords(Words words) {
        take(wordWaiters).resume(std::move(words));
        test::drainEvents();
    }
    // Keeps the concrete error type up to the continuation, since the message the view shows
    // depends on which error it gets.
    template <class E>
    void failWords(E error) {
        take(wordWaiters).fail(std::move(error));
        test::drainEvents();
    }
    void answerRegistration() {
        take(registerWaiters).resume(true);
        test::drainEvents();
    }
    template <class E>
    void failRegistration(E error) {
        take(registerWaiters).fail(std::move(error));
        test::drainEvents();
    }

    std::vector<std::string> asked;
    std::vector<Registration> registered;
    std::deque<Continuation<Words>> wordWaiters;
    std::deque<Continuation<bool>> registerWaiters;

private:
    // Oldest call first. The entry leaves the queue before the caller resumes it, so no
    // continuation is used twice, even if the resumed code queues another.
    template <class C>
    static C take(std::deque<C>& waiters) {
        // Calling front() on an empty deque is undefined, so a test that answers before the view
        // has asked gets a clear exception instead.
        if (waiters.empty()) throw std::logic_error("nothing is waiting");
        C c = waiters.front();
        waiters.pop_front();
        return c;
    }
};

// Hands out the draws the test scripted, in order.
class ScriptedRandom final : public ClassicRegistrationRandom {
public:
    explicit ScriptedRandom(std::deque<std::size_t> draws) : draws_(std::move(draws)) {}
    // Returns the scripted number as it is, without comparing it with the bound, so a script must
    // hold values that fit. Once the script is used up, each further draw is 0.
    std::size_t below(std::size_t bound) override {
        bounds.push_back(bound);
        const std::size_t next = draws_.empty() ? 0 : draws_.front();
        if (!draws_.empty()) draws_.pop_front();
        return next;
    }
    // The bound of each draw in call order, which lets a test check the range the view asked for
    // as well as the result.
    std::vector<std::size_t> bounds;

private:
    std::deque<std::size_t> draws_;
};

// The view shares the account and the random source with the fixture, so a test can script and
// inspect both while the view uses them. Each test gets a fresh set, with the finished signal
// counted from the start.
class RegistrationTest : public ::testing::Test {
protected:
    // The draws 10 then 2 give the positions 2 and 10 (words 3 and 11).
    void SetUp() override {
        view = std::make_unique<ClassicRegistrationView>(account, random);
        QObject::connect(view.get(), &ClassicRegistrationView::finished, [this] { ++finished; });
    }
    void details(const QString& password = QStringLiteral("long enough password"), const QString& repeated = {}) {
        view->setLogin(QStringLiteral("newcomer"));
        view->setPassword(password);
        // A null string, the default, means "repeat the password correctly". The test is isNull
        // and not isEmpty, so an empty but non-null string is passed on as typed.
        view->setRepeated(repeated.isNull() ? password : repeated);
    }
    // Up to the check step with the words handed out.
    void toCheck() {
        details();
        view->prepare();
        // The account has to be reached before answerWords runs, because take throws when no call
        // is waiting.
        test::drainEvents();
        account->answerWords(twelve);
        // A failed ASSERT in a helper returns from the helper only; the calling test still runs on
        // from there.
        ASSERT_EQ(view->stage(), Stage::Phrase);
        view->wordsWritten();
        ASSERT_EQ(view->stage(), Stage::Check);
    }

    std::shared_ptr<HeldAccount> account = std::make_shared<HeldAccount>();
    std::shared_ptr<ScriptedRandom> random = std::make_shared<ScriptedRandom>(std::deque<std::size_t>{10, 2});
    std::unique_ptr<ClassicRegistrationView> view;
    int finished = 0;
};

TEST(ClassicRegistrationWord, NormalisesTheTypedCheckWord) {
    struct Case {
        const char* typed;
        const char* compared;
    };
    // The decomposed cases hold "е" followed by a combining mark, so replacing only the single
    // character "ё" would leave the mark behind. The no-break space and the line separator show
    // that trimming must cover Unicode white space, not just ASCII.
    const Case cases[] = {
        {"ветер", "ветер"},
        {"  ветер\n", "ветер"},
        {"\tВЕТЕР ", "ветер"},
        {"берёза", "береза"},
        {"БЕРЁЗА", "береза"},
        {"бере\u0308за", "береза"},  // decomposed ё
        {"Е\u0308ЛКА", "елка"},
        {"\u00a0гора\u2028", "гора"},
        {"вет ер", "вет ер"},  // inner spaces stay
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(ClassicRegistrationView::normalizedWord(QString::fromUtf8(c.typed)), QString::fromUtf8(c.compared));
    }
}

// Only presence counts at this point: one space in each password field is enough. Whether the
// passwords match or are long enough is decided after prepare.
TEST_F(RegistrationTest, ContinueNeedsEveryDetailTyped) {
    EXPECT_FALSE(view->canPrepare());
    view->setLogin(QStringLiteral("newcomer"));
    view->setPassword(QStringLiteral(" "));
    EXPECT_FALSE(view->canPrepare());
    view->setRepeated(QStringLiteral(" "));
    EXPECT_TRUE(view->canPrepare()) << "white space counts as typed";
}

TEST_F(RegistrationTest, DifferentPasswordsNeverReachTheAccount) {
    // The two differ in the last letter only, so a comparison by length or by prefix would let
    // them through.
    details(QStringLiteral("long enough password"), QStringLiteral("long enough passwore"));
    view->prepare();
    // Gives a wrongly started task time to reach the account; without it the empty list below
    // would prove little.
    test::drainEvents();
    EXPECT_EQ(view->message(), QStringLiteral("Введённые пароли различаются."));
    EXPECT_TRUE(account->asked.empty());
    EXPECT_EQ(view->stage(), Stage::Details);
}

TEST_F(RegistrationTest, TheAccountsRefusalShowsAndTheStepStays) {
    // Nine characters, one short of the rule. The view does not judge this itself: it turns busy,
    // asks the account and shows the refusal that comes back.
    details(QStringLiteral("123456789"));
    view->prepare();
    test::drainEvents();
    EXPECT_TRUE(view->busy());
    account->failWords(ClassicRegistrationError(ClassicRegistrationError::Code::password));
    EXPECT_EQ(view->message(), QStringLiteral("Пароль должен содержать хотя бы 10 знаков и отличаться от логина."));
    EXPECT_EQ(view->stage(), Stage::Details);
    EXPECT_FALSE(view->busy());
    EXPECT_EQ(view->repeated(), QStringLiteral("123456789")) << "a failed preparation keeps the repeat";
}

TEST_F(RegistrationTest, PreparationHandsOutTheWordsAndTwoPositions) {
    details();
    view->prepare();
    view->prepare();  // one task at a time
    test::drainEvents();
    // A single entry shows that the second prepare was dropped, not queued.
    EXPECT_EQ(account->asked, std::vector<std::string>{"newcomer/long enough password"});
    account->answerWords(twelve);
    EXPECT_EQ(view->stage(), Stage::Phrase);
    EXPECT_EQ(view->wordLines().front(), QStringLiteral("1. берёза"));
    EXPECT_EQ(view->wordLines().back(), QStringLiteral("12. мост"));
    // Positions count from 0 and are sorted, although 10 was drawn first. The titles add one: 2
    // becomes №3 and 10 becomes №11.
    EXPECT_EQ(view->positions(), (QList<int>{2, 10}));
    // The second draw is out of 11 because one of the twelve positions is already taken.
    EXPECT_EQ(random->bounds, (std::vector<std::size_t>{12, 11}));
    // The repeat has done its job once preparation succeeds, while the password is still needed
    // for registerAccount.
    EXPECT_TRUE(view->repeated().isEmpty());
    EXPECT_EQ(view->password(), QStringLiteral("long enough password"));
    view->wordsWritten();
    EXPECT_EQ(view->firstTitle(), QStringLiteral("Слово №3"));
    EXPECT_EQ(view->secondTitle(), QStringLiteral("Слово №11"));
}

TEST_F(RegistrationTest, TheTwoPositionsAlwaysDiffer) {
    struct Case {
        std::size_t first;
        std::size_t second;
        QList<int> positions;
    };
    // The pairs fit a second draw that skips the first position: a value at or above the first
    // moves up by one, then the two are sorted. So 5,5 gives 5 and 6, while 5,4 needs no shift and
    // gives 4 and 5. The draws 11,10 cover the upper end and 0,0 the lower.
    const Case cases[] = {
        {5, 5, {5, 6}}, {5, 4, {4, 5}}, {0, 0, {0, 1}}, {11, 10, {10, 11}}, {11, 0, {0, 11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << "," << c.second);
        // Each case builds its own screen, account and script; the fixture's view has its draws
        // fixed in SetUp.
        auto draws = std::make_shared<ScriptedRandom>(std::deque<std::size_t>{c.first, c.second});
        auto held = std::make_shared<HeldAccount>();
        ClassicRegistrationView screen(held, draws);
        screen.setLogin(QStringLiteral("newcomer"));
        screen.setPassword(QStringLiteral("long enough password"));
        screen.setRepeated(QStringLiteral("long enough password"));
        screen.prepare();
        test::drainEvents();
        held->answerWords(twelve);
        EXPECT_EQ(screen.positions(), c.positions);
    }
}

TEST_F(RegistrationTest, LookingAtTheWordsAgainKeepsThePositions) {
    toCheck();
    view->setFirst(QStringLiteral("гора"));
    view->setSecond(QStringLiteral("не то"));
    view->submit();
    EXPECT_EQ(view->message(), QStringLiteral("Слова не совпали. Проверьте номера и свою запись."));
    view->reviewWords();
    EXPECT_EQ(view->stage(), Stage::Phrase);
    EXPECT_TRUE(view->first().isEmpty());
    EXPECT_TRUE(view->second().isEmpty());
    EXPECT_TRUE(view->message().isNull());
    view->wordsWritten();
    // A new draw would show: the script is used up, so it would yield 0 and 0, which gives the
    // positions 0 and 1.
    EXPECT_EQ(view->positions(), (QList<int>{2, 10}));
    EXPECT_TRUE(account->registered.empty());
}

TEST_F(RegistrationTest, CheckWordsAreComparedNormalised) {
    struct Case {
        const char* first;
        const char* second;
        bool accepted;
    };
    // Case and outer white space are forgiven, but look-alike letters are not, and each word must
    // stand in its own field.
    const Case cases[] = {
        {" ГОРА ", "Лес", true},
        {"гора\n", "лес", true},
        {"гора", "лис", false},
        {"горa", "лес", false},  // a Latin "a"
        {"лес", "гора", false},  // swapped
    };
    toCheck();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " / " << c.second);
        // Makes the count below belong to this case alone.
        account->registered.clear();
        view->setFirst(QString::fromUtf8(c.first));
        view->setSecond(QString::fromUtf8(c.second));
        view->submit();
        test::drainEvents();
        EXPECT_EQ(account->registered.size(), c.accepted ? 1u : 0u);
        if (c.accepted) {
            // Ends the held call, so the next case starts with nothing pending. A refusal also
            // leaves the view at the check step with its words, which the following cases rely on.
            account->failRegistration(ClassicRegistrationError(ClassicRegistrationError::Code::taken));
            EXPECT_EQ(view->message(), QStringLiteral("Этот логин занят или недоступен. Выберите другой."));
        } else {
            EXPECT_EQ(view->message(), QStringLiteral("Слова не совпали. Проверьте номера и свою запись."));
        }
    }
}

TEST_F(RegistrationTest, ACheckedRegistrationSendsTheWordsAndAnEmptyOwnerCode) {
    toCheck();
    view->setFirst(QStringLiteral("гора"));
    view->setSecond(QStringLiteral("лес"));
    view->submit();
    test::drainEvents();
    ASSERT_EQ(account->registered.size(), 1u);
    EXPECT_EQ(account->registered[0].login, "newcomer");
    // The whole phrase goes out as it was handed over, not the two typed words or their normalised
    // forms.
    EXPECT_EQ(account->registered[0].words, Words(twelve));
    EXPECT_EQ(account->registered[0].claim, "");
    EXPECT_TRUE(view->busy());
    account->answerRegistration();
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(view->busy());
}

TEST_F(RegistrationTest, AStartedRegistrationIsFinishedWithoutWords) {
    details();
    view->prepare();
    test::drainEvents();
    account->answerWords(std::nullopt);
    EXPECT_EQ(view->stage(), Stage::Resume);
    EXPECT_TRUE(view->repeated().isEmpty());
    // With no phrase to check, the step can be submitted straight away, even before an owner code
    // is typed.
    EXPECT_TRUE(view->canSubmit());
    view->setClaim(QStringLiteral("owner-7"));
    view->submit();
    test::drainEvents();
    ASSERT_EQ(account->registered.size(), 1u);
    // Absent words, not an empty list, tell the account that this continues a started
    // registration.
    EXPECT_FALSE(account->registered[0].words);
    EXPECT_EQ(account->registered[0].claim, "owner-7");
    account->answerRegistration();
    EXPECT_EQ(finished, 1);
}

TEST_F(RegistrationTest, LeavingWhileRegisteringShowsNothingAndFinishesNothing) {
    toCheck();
    view->setFirst(QStringLiteral("гора"));
    view->setSecond(QStringLiteral("лес"));
    view->submit();
    test::drainEvents();
    ASSERT_TRUE(view->busy());
    view->leave();
    EXPECT_FALSE(view->busy());
    // The account answers anyway.
    account->answerRegistration();
    EXPECT_EQ(finished, 0);
    EXPECT_TRUE(view->message().isNull());
}

TEST_F(RegistrationTest, LeavingForgetsTheSecretsButKeepsWhereTheScreenWas) {
    toCheck();
    view->setFirst(QStringLiteral("гора"));
    view->setClaim(QStringLiteral("owner-7"));
    view->leave();
    EXPECT_TRUE(view->words().isEmpty());
    EXPECT_TRUE(view->first().isEmpty());
    EXPECT_TRUE(view->password().isEmpty());
    EXPECT_TRUE(view->claim().isEmpty());
    EXPECT_EQ(view->login(), QStringLiteral("newcomer"));
    // Stage and positions outlive the words they refer to, so a later check has to cope with an
    // empty list.
    EXPECT_EQ(view->stage(), Stage::Check);
    EXPECT_EQ(view->positions(), (QList<int>{2, 10}));
}

// Back on the screen in the check step after leaving it: the positions
// point past the words it no longer has, and the check is a mismatch.
TEST_F(RegistrationTest, ACheckAfterLeavingIsAMismatchNotAReadOutsideTheWords) {
    toCheck();
    view->leave();
    view->setFirst(QStringLiteral("гора"));
    view->setSecond(QStringLiteral("лес"));
    // Typing both words is enough to enable submitting, so the missing phrase is caught only by
    // the comparison itself.
    EXPECT_TRUE(view->canSubmit());
    view->submit();
    test::drainEvents();
    EXPECT_EQ(view->message(), QStringLiteral("Слова не совпали. Проверьте номера и свою запись."));
    EXPECT_TRUE(account->registered.empty());
    EXPECT_EQ(finished, 0);
}

TEST_F(RegistrationTest, ExplainsAccountFailures) {
    struct Case {
        std::exception_ptr error;
        std::string text;
    };
    // Account errors show their own message unchanged, so the expected text is taken from the
    // error instead of being written out.
    const ClassicAccountError network(ClassicAccountError::Code::network);
    const Case cases[] = {
        {std::make_exception_ptr(ClassicRegistrationError(ClassicRegistrationError::Code::savedAccount)),
         "Чтобы создать другую учётную запись, сначала выйдите из сохранённой в настройках QEL."},
        {std::make_exception_ptr(ClassicRegistrationError(ClassicRegistrationError::Code::pending)),
         "На устройстве сохранена начатая регистрация. Введите её пароль."},
        {std::make_exception_ptr(network), network.message()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ClassicRegistrationView::explain(c.error).toStdString(), c.text);
    }
    // An unknown exception type must still give the user some text; its wording is left open.
    EXPECT_FALSE(ClassicRegistrationView::explain(std::make_exception_ptr(std::runtime_error("odd"))).isEmpty());
}

// The page drawn over the test's view, as assistive technology walks it.
class RegistrationPageTest : public RegistrationTest {
protected:
    void SetUp() override {
        // The base goes first because it creates the view that is handed to the page below.
        RegistrationTest::SetUp();
        test::accessibilityOn();
        window.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        // Has to come before setSource, since initial properties are applied while the root object
        // is being created.
        window.setInitialProperties({{QStringLiteral("view"), QVariant::fromValue(view.get())}});
        window.setResizeMode(QQuickView::SizeRootObjectToView);
        window.resize(430, 820);
        window.setSource(QUrl(QStringLiteral("qrc:/qt/qml/QEL/ChatUI/Qml/Registration/ClassicRegistrationPage.qml")));
        ASSERT_EQ(window.status(), QQuickView::Ready);
        window.show();
        test::drainEvents();
    }
    QQuickItem* field(const char* name) { return window.rootObject()->findChild<QQuickItem*>(QString::fromUtf8(name)); }
    // Sets the text property directly instead of sending keys, then drains so that the page and
    // the view settle. A hidden field fails, which keeps a test from filling in a step that is not
    // shown.
    void type(const char* name, const QString& text) {
        QQuickItem* item = field(name);
        ASSERT_NE(item, nullptr) << name;
        ASSERT_TRUE(item->isVisible()) << name;
        item->setProperty("text", text);
        test::drainEvents();
    }
    // The name the walk reads for the shown field.
    QString spokenName(const char* name) {
        // Looks the field up through the accessibility tree, so one that is drawn but missing or
        // invisible there yields "(not reached)" and fails the name comparison.
        QAccessibleInterface* element = test::reachedElement(window, field(name));
        if (element == nullptr || element->state().invisible) return QStringLiteral("(not reached)");
        return element->text(QAccessible::Name);
    }
    // Up to the check step (the draws give the words 3 and 11).
    void toCheckStep() {
        type("register-login", QStringLiteral("newcomer"));
        type("register-password", QStringLiteral("long enough password"));
        type("register-repeat", QStringLiteral("long enough password"));
        // Called on the view, not through the button: these tests are about the fields, and the
        // page only has to follow the stage.
        view->prepare();
        test::drainEvents();
        account->answerWords(twelve);
        view->wordsWritten();
        test::drainEvents();
    }

    // Members of the derived fixture are destroyed before those of the base, so the page is gone
    // before the view it is bound to.
    QQuickView window;
};

TEST_F(RegistrationPageTest, EachFieldIsReachedByItsName) {
    EXPECT_EQ(spokenName("register-login").toStdString(), "Логин");
    EXPECT_EQ(spokenName("register-password").toStdString(), "Пароль, от 10 знаков");
    EXPECT_EQ(spokenName("register-repeat").toStdString(), "Повторите пароль");
    toCheckStep();
    EXPECT_EQ(spokenName("register-first").toStdString(), "Слово №3");
    EXPECT_EQ(spokenName("register-second").toStdString(), "Слово №11");
    EXPECT_EQ(spokenName("register-claim").toStdString(), "Код владельца, если есть");
}

// Each secret field gives out only its echo, in every step that shows it.
TEST_F(RegistrationPageTest, TheSecretFieldsAreNeverReadOut) {
    type("register-login", QStringLiteral("newcomer"));
    type("register-password", QStringLiteral("long enough password"));
    // Differs from the password by its last letter, so each field is checked against its own text.
    type("register-repeat", QStringLiteral("long enough passwore"));
    {
        SCOPED_TRACE("details");
        test::expectSecretEchoOnly(window, field("register-password"), QStringLiteral("long enough password"));
        test::expectSecretEchoOnly(window, field("register-repeat"), QStringLiteral("long enough passwore"));
    }

    // Types the details anew with a matching repeat; with the mismatch above, prepare would stop
    // before asking the account.
    toCheckStep();
    type("register-first", QStringLiteral("гора"));
    type("register-second", QStringLiteral("лес"));
    type("register-claim", QStringLiteral("owner-code-7"));
    {
        SCOPED_TRACE("check");
        test::expectSecretEchoOnly(window, field("register-first"), QStringLiteral("гора"));
        test::expectSecretEchoOnly(window, field("register-second"), QStringLiteral("лес"));
        test::expectSecretEchoOnly(window, field("register-claim"), QStringLiteral("owner-code-7"));
    }
}

}  // namespace
}  // namespace qel
