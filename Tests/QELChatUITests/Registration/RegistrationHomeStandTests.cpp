// A new user's first run, drawn offscreen through the root view over a real
// client model and account against a real qel-stand: the sign-in form, the
// registration page's details, the words, the check (a look back at the
// words, a mismatch, then the words as written down), and the home page of
// the new account. Everything is found by its object name and read from
// what is drawn; every step's grab must not be blank.

#include "../Model/ModelTestSupport.h"
#include "../Root/RootFakes.h"
#include "../Root/RootRender.h"
#include "../Root/RootWindow.h"
#include "QELChatUI/Root/ClassicClientView.h"

#include <QPointer>
#include <QQmlEngine>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <map>

namespace qel::testing {
namespace {

constexpr auto longWait = std::chrono::seconds(60);

struct FirstRun {
    FirstRun() {
        useWordList();
        ClassicClientModel::Setup setup = accountSetup(runtime, device.account);
        // The poll's 2 s sleeps never end: the first pass is all it runs.
        setup.clock = std::make_shared<FakeClientClock>();
        model = std::make_unique<ClassicClientModel>(std::move(setup));
        settings = std::make_unique<ChatSettings>(std::make_shared<MemoryLoginPreference>());
        appearance = std::make_unique<ClassicAppearance>(std::make_shared<MemoryAppearance>());
        clock = std::make_unique<ClassicThemeClock>(std::make_shared<FakeThemeTime>());

        window = rootWindow(model.get(), settings.get(), appearance.get(), clock.get());
        ready = window->status() == QQuickView::Ready;
        if (!ready) return;
        window->show();
        window->requestActivate();
        active = test::waitUntil([&] { return window->isActive(); });
    }
    ~FirstRun() {
        window.reset();
        test::drainEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The model stops its own tasks as it goes.
        model.reset();
        test::drainEvents();
    }

    bool showing(const char* name) {
        return test::waitUntil([&] { return shows(*window, QString::fromUtf8(name)); }, longWait);
    }
    QString text(const char* name) { return textOf(*window, QString::fromUtf8(name)); }
    QString placeholder(const char* name) {
        QObject* item = findNamed(*window, QString::fromUtf8(name));
        return item ? item->property("placeholderText").toString() : QString();
    }
    bool enabled(const char* name) {
        QQuickItem* item = itemNamed(*window, QString::fromUtf8(name));
        return item != nullptr && item->isEnabled();
    }
    void type(const char* field, const QString& value) {
        QObject* item = findNamed(*window, QString::fromUtf8(field));
        ASSERT_NE(item, nullptr) << field;
        item->setProperty("text", value);
    }
    // A frame first, so that a step just shown is laid out, then the click.
    void press(const char* name) {
        test::drainEvents();
        (void)window->grabWindow();
        click(*window, QString::fromUtf8(name));
    }
    void drawn(const char* name) { expectDrawn(*window, std::string("register-") + name); }

    std::shared_ptr<ClassicClientRuntime> runtime = std::make_shared<ClassicClientRuntime>();
    LiveStand stand;
    std::shared_ptr<SentOps> sent = std::make_shared<SentOps>();
    ModelDevice device{*runtime, stand.connect(runtime->executor(), sent)};
    std::unique_ptr<ClassicClientModel> model;
    std::unique_ptr<ChatSettings> settings;
    std::unique_ptr<ClassicAppearance> appearance;
    std::unique_ptr<ClassicThemeClock> clock;
    std::unique_ptr<QQuickView> window;
    bool ready = false;
    bool active = false;
};

// The words as the page lists them: "1. word" per line, by position.
std::map<int, QString> listedWords(const QString& listing) {
    static const QRegularExpression line(QStringLiteral("^(\\d+)\\. (\\S+)$"));
    std::map<int, QString> out;
    for (const QString& row : listing.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = line.match(row);
        if (match.hasMatch()) out[match.captured(1).toInt()] = match.captured(2);
    }
    return out;
}

// The position a check field asks for: "Слово №N".
int askedPosition(const QString& placeholderText) {
    static const QRegularExpression asked(QStringLiteral("^Слово №(\\d+)$"));
    const QRegularExpressionMatch match = asked.match(placeholderText);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

TEST(RegistrationHomeStand, FromTheSignInFormThroughEveryStageToTheHomePage) {
    FirstRun f;
    ASSERT_TRUE(f.ready);
    ASSERT_TRUE(f.active);

    // Nothing saved: the sign-in form, and from it the registration page.
    f.model->becameActive();
    ASSERT_TRUE(f.showing("account-login"));
    EXPECT_EQ(f.text("account-title"), QStringLiteral("Вход в QEL"));
    f.drawn("sign-in");
    f.press("account-create");
    ASSERT_TRUE(f.showing("register-page"));
    EXPECT_EQ(f.text("page-title"), QStringLiteral("Новая учётная запись"));

    // Details: continue only once the three fields are filled.
    ASSERT_TRUE(f.showing("register-login"));
    EXPECT_EQ(f.placeholder("register-login"), QStringLiteral("Логин"));
    EXPECT_EQ(f.placeholder("register-password"), QStringLiteral("Пароль, от 10 знаков"));
    EXPECT_EQ(f.text("register-continue"), QStringLiteral("Продолжить"));
    EXPECT_FALSE(f.enabled("register-continue"));
    f.type("register-login", QStringLiteral("newcomer"));
    f.type("register-password", QString::fromUtf8(modelPassword));
    f.type("register-repeat", QString::fromUtf8(modelPassword));
    EXPECT_TRUE(f.enabled("register-continue"));
    f.drawn("details");
    f.press("register-continue");

    // The twelve words, numbered.
    ASSERT_TRUE(f.showing("register-words"));
    EXPECT_EQ(f.text("register-phrase-text"),
              QStringLiteral("Запишите 12 слов по порядку и храните их в тайне. Они нужны для восстановления доступа."));
    EXPECT_FALSE(shows(*f.window, QStringLiteral("register-login")));
    const std::map<int, QString> words = listedWords(f.text("register-words"));
    ASSERT_EQ(words.size(), 12u);
    EXPECT_EQ(words.begin()->first, 1);
    EXPECT_EQ(words.rbegin()->first, 12);
    f.drawn("phrase");
    f.press("register-written");

    // The check, a look back at the same words, and the check again.
    ASSERT_TRUE(f.showing("register-first"));
    EXPECT_EQ(f.text("register-check-text"), QStringLiteral("Сверьте два слова по своей записи."));
    EXPECT_EQ(f.text("register-review"), QStringLiteral("Посмотреть слова снова"));
    f.press("register-review");
    ASSERT_TRUE(f.showing("register-words"));
    EXPECT_EQ(listedWords(f.text("register-words")), words);
    f.press("register-written");
    ASSERT_TRUE(f.showing("register-first"));
    const int first = askedPosition(f.placeholder("register-first"));
    const int second = askedPosition(f.placeholder("register-second"));
    ASSERT_TRUE(words.count(first) == 1 && words.count(second) == 1) << first << " " << second;
    EXPECT_LT(first, second);
    EXPECT_EQ(f.text("register-create"), QStringLiteral("Создать учётную запись"));
    EXPECT_FALSE(f.enabled("register-create"));

    // A word that is not the one written down: the mismatch, nothing sent.
    f.type("register-first", words.at(first));
    f.type("register-second", words.at(first) + QStringLiteral("x"));
    f.press("register-create");
    ASSERT_TRUE(f.showing("register-message"));
    EXPECT_EQ(f.text("register-message"), QStringLiteral("Слова не совпали. Проверьте номера и свою запись."));
    EXPECT_EQ(f.sent->count("register"), 0u);
    f.drawn("check-mismatch");

    // As written down, in capitals with spaces around: the account is made
    // and the home page of the new login follows.
    f.type("register-second", QStringLiteral(" ") + words.at(second).toUpper() + QStringLiteral("  "));
    f.drawn("check");
    f.press("register-create");
    ASSERT_TRUE(f.showing("chats-connection-text")) << f.text("register-message").toStdString();
    ASSERT_TRUE(test::waitUntil(
        [&] { return f.text("chats-connection-text") == QStringLiteral("Вы в сети · через сервер QEL"); }, longWait));
    EXPECT_EQ(f.sent->count("register"), 1u);
    EXPECT_EQ(f.text("chats-title"), QStringLiteral("Чаты"));
    EXPECT_EQ(f.text("chats-own-login"), QStringLiteral("@newcomer"));
    ASSERT_TRUE(shows(*f.window, QStringLiteral("chats-lan")));
    EXPECT_EQ(f.text("chats-lan"), QStringLiteral("LAN"));
    EXPECT_FALSE(shows(*f.window, QStringLiteral("register-page")));
    EXPECT_FALSE(shows(*f.window, QStringLiteral("account-login")));
    EXPECT_EQ(f.model->login(), QStringLiteral("newcomer"));
    f.drawn("home");
}

// Leaving the page at the check step and opening it again: the page the
// user comes back to is a new one, at its first step, with nothing of the
// one left behind (its words are gone with it); from there the user goes
// on to the words again.
TEST(RegistrationHomeStand, APageOpenedAgainAfterTheCheckStepStartsAtTheDetails) {
    FirstRun f;
    ASSERT_TRUE(f.ready);
    ASSERT_TRUE(f.active);
    f.model->becameActive();
    ASSERT_TRUE(f.showing("account-login"));
    f.press("account-create");
    ASSERT_TRUE(f.showing("register-login"));
    const QPointer<QObject> left = findNamed(*f.window, QStringLiteral("register-page"));
    ASSERT_NE(left, nullptr);
    f.type("register-login", QStringLiteral("newcomer"));
    f.type("register-password", QString::fromUtf8(modelPassword));
    f.type("register-repeat", QString::fromUtf8(modelPassword));
    f.press("register-continue");
    ASSERT_TRUE(f.showing("register-words"));
    f.press("register-written");
    ASSERT_TRUE(f.showing("register-first"));

    f.press("page-back");
    ASSERT_TRUE(f.showing("account-login"));
    EXPECT_FALSE(shows(*f.window, QStringLiteral("register-page")));
    f.press("account-create");
    ASSERT_TRUE(f.showing("register-page"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(left, nullptr) << "the page left behind is shown again";
    EXPECT_TRUE(shows(*f.window, QStringLiteral("register-login"))) << "not at the first step";
    for (const char* later : {"register-words", "register-written", "register-first", "register-second",
                              "register-create", "register-review", "register-finish"}) {
        EXPECT_FALSE(shows(*f.window, QString::fromUtf8(later))) << later;
    }
    EXPECT_EQ(f.text("register-login"), QString());
    EXPECT_FALSE(f.enabled("register-continue"));
    f.drawn("details-again");

    // The details typed again lead on: nothing of the step left behind
    // stands in the way.
    f.type("register-login", QStringLiteral("newcomer"));
    f.type("register-password", QString::fromUtf8(modelPassword));
    f.type("register-repeat", QString::fromUtf8(modelPassword));
    f.press("register-continue");
    ASSERT_TRUE(f.showing("register-words")) << f.text("register-message").toStdString();
    EXPECT_EQ(listedWords(f.text("register-words")).size(), 12u);
}

}  // namespace
}  // namespace qel::testing
