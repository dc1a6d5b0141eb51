// The registration page drawn offscreen over a real client model and
// account against a real qel-stand: details, the words, the check, and the
// account signed in afterwards; each step checked by its texts, its items'
// states and a grab that is not blank.

#include "../Model/ModelTestSupport.h"
#include "QELChatUI/Registration/ClassicRegistrationView.h"

#include <QDir>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

namespace qel::testing {
namespace {

using ScreenCase = ClassicClientModel::ScreenCase;
using Stage = ClassicRegistrationView::Stage;

constexpr auto longWait = std::chrono::seconds(60);
const QUrl pageSource{QStringLiteral("qrc:/qt/qml/QEL/ChatUI/Qml/Registration/ClassicRegistrationPage.qml")};

struct RegistrationStand {
    RegistrationStand() {
        useWordList();
        model = std::make_unique<ClassicClientModel>(accountSetup(runtime, device.account));

        window = std::make_unique<QQuickView>();
        window->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        window->setInitialProperties({{QStringLiteral("client"), QVariant::fromValue(model.get())}});
        window->setResizeMode(QQuickView::SizeRootObjectToView);
        window->resize(430, 820);
        window->setSource(pageSource);
        ready = window->status() == QQuickView::Ready;
        window->show();
    }
    ~RegistrationStand() {
        window.reset();
        // The model stops its own tasks and locks the account as it goes.
        model.reset();
        test::drainEvents();
    }

    ClassicRegistrationView* view() const {
        QQuickItem* root = window->rootObject();
        return root ? root->property("view").value<ClassicRegistrationView*>() : nullptr;
    }
    QQuickItem* item(const char* name) const { return window->rootObject()->findChild<QQuickItem*>(QString::fromUtf8(name)); }
    bool shows(const char* name) const {
        QQuickItem* found = item(name);
        return found != nullptr && found->isVisible();
    }
    QString text(const char* name) const {
        QQuickItem* found = item(name);
        return found ? found->property("text").toString() : QString();
    }
    void type(const char* name, const QString& value) {
        QQuickItem* field = item(name);
        ASSERT_NE(field, nullptr) << name;
        field->setProperty("text", value);
    }
    void click(const char* name) {
        // A frame first, so that the stack has laid out the step now shown.
        test::drainEvents();
        (void)window->grabWindow();
        QQuickItem* button = item(name);
        ASSERT_NE(button, nullptr) << name;
        ASSERT_TRUE(button->isVisible() && button->isEnabled()) << name;
        const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }
    // A grab with more than a couple of colours; saved when asked.
    void expectDrawn(const char* name) {
        test::drainEvents();
        const QImage image = window->grabWindow();
        ASSERT_FALSE(image.isNull()) << name;
        std::set<QRgb> colours;
        for (int y = 0; y < image.height() && colours.size() < 16; y += 3) {
            for (int x = 0; x < image.width() && colours.size() < 16; x += 3) colours.insert(image.pixel(x, y));
        }
        EXPECT_GE(colours.size(), 3u) << name << ": the grab is blank";
        if (const char* folder = std::getenv("QEL_SCREENSHOTS"); folder != nullptr && *folder != '\0') {
            QDir().mkpath(QString::fromLocal8Bit(folder));
            image.save(QDir(QString::fromLocal8Bit(folder)).filePath(QStringLiteral("register-") +
                                                                     QString::fromUtf8(name) + QStringLiteral(".png")));
        }
    }

    std::shared_ptr<ClassicClientRuntime> runtime = std::make_shared<ClassicClientRuntime>();
    LiveStand stand;
    std::shared_ptr<SentOps> sent = std::make_shared<SentOps>();
    ModelDevice device{*runtime, stand.connect(runtime->executor(), sent)};
    std::unique_ptr<ClassicClientModel> model;
    std::unique_ptr<QQuickView> window;
    bool ready = false;
};

TEST(RegistrationStand, ThroughEveryStageToASignedInAccount) {
    RegistrationStand f;
    ASSERT_TRUE(f.ready);
    ClassicRegistrationView* view = f.view();
    ASSERT_NE(view, nullptr);
    int finished = 0;
    QObject::connect(view, &ClassicRegistrationView::finished, [&] {
        ++finished;
        f.model->reconnect();  // the host's part: close the page and reconnect
    });

    // Nothing saved on this device: the model ends on the sign-in screen.
    f.model->becameActive();
    ASSERT_TRUE(test::waitUntil([&] { return f.model->screenCase() == ScreenCase::SignIn; }, longWait));

    // Details.
    ASSERT_TRUE(f.shows("register-login"));
    EXPECT_EQ(f.item("register-login")->property("placeholderText").toString(), QStringLiteral("Логин"));
    EXPECT_EQ(f.item("register-password")->property("placeholderText").toString(),
              QStringLiteral("Пароль, от 10 знаков"));
    EXPECT_FALSE(f.item("register-continue")->isEnabled());
    f.type("register-login", QStringLiteral("newcomer"));
    f.type("register-password", QString::fromUtf8(modelPassword));
    f.type("register-repeat", QString::fromUtf8(modelPassword));
    EXPECT_EQ(f.text("register-continue"), QStringLiteral("Продолжить"));
    f.expectDrawn("details");
    f.click("register-continue");

    // The twelve words, one per line.
    ASSERT_TRUE(test::waitUntil([&] { return view->stage() == Stage::Phrase && f.shows("register-words"); }, longWait))
        << view->message().toStdString();
    EXPECT_EQ(f.text("register-phrase-text"),
              QStringLiteral("Запишите 12 слов по порядку и храните их в тайне. Они нужны для восстановления доступа."));
    const QStringList words = view->words();
    ASSERT_EQ(words.size(), 12);
    const QStringList lines = f.text("register-words").split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 12);
    EXPECT_EQ(lines[0], QStringLiteral("1. ") + words[0]);
    EXPECT_EQ(lines[11], QStringLiteral("12. ") + words[11]);
    EXPECT_TRUE(f.text("register-repeat").isEmpty());
    EXPECT_FALSE(f.shows("register-login"));
    f.expectDrawn("phrase");
    f.click("register-written");

    // The check: the two fields named by their positions, smaller first.
    ASSERT_TRUE(f.shows("register-first"));
    const QList<int> positions = view->positions();
    ASSERT_EQ(positions.size(), 2);
    EXPECT_LT(positions[0], positions[1]);
    EXPECT_EQ(f.text("register-check-text"), QStringLiteral("Сверьте два слова по своей записи."));
    EXPECT_EQ(f.item("register-first")->property("placeholderText").toString(),
              QStringLiteral("Слово №") + QString::number(positions[0] + 1));
    EXPECT_EQ(f.item("register-second")->property("placeholderText").toString(),
              QStringLiteral("Слово №") + QString::number(positions[1] + 1));
    EXPECT_FALSE(f.item("register-create")->isEnabled());
    // A wrong word first: the mismatch, and nothing sent.
    f.type("register-first", words[positions[0]]);
    f.type("register-second", words[positions[0]] + QStringLiteral("x"));
    f.click("register-create");
    test::drainEvents();
    EXPECT_EQ(f.text("register-message"), QStringLiteral("Слова не совпали. Проверьте номера и свою запись."));
    EXPECT_EQ(f.sent->count("register"), 0u);
    // Then the words as written down, in capitals and with spaces around.
    f.type("register-second", QStringLiteral("  ") + words[positions[1]].toUpper() + QStringLiteral(" "));
    f.expectDrawn("check");
    f.click("register-create");

    ASSERT_TRUE(test::waitUntil([&] { return finished == 1; }, longWait)) << view->message().toStdString();
    EXPECT_EQ(f.sent->count("register"), 1u);
    EXPECT_FALSE(f.shows("register-message"));

    // The model signs in with the credential the registration stored.
    ASSERT_TRUE(test::waitUntil([&] { return f.model->screenCase() == ScreenCase::Chats; }, longWait))
        << f.model->notice().toStdString();
    EXPECT_EQ(f.model->login(), QStringLiteral("newcomer"));
    EXPECT_TRUE(f.model->mailbox() != nullptr);
}

}  // namespace
}  // namespace qel::testing
