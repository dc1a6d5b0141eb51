// The sign-in form as assistive technology reads it: each field is reached
// by its name, and the typed password is never read out; and its texts
// drawn at the user's text size.

#include "AccessibleSecrets.h"
#include "QELChatUI/Root/ClassicClientView.h"
#include "QELClassicAccount/ClassicAccount.h"
#include "QELChatUI/Shell/ClassicPalette.h"
#include "QtWait.h"
#include "RootRender.h"
#include "TextSizeRender.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace qel::testing {
namespace {

struct ShownForm {
    ClassicClientView view;
    QQuickView window;

    void show() {
        test::accessibilityOn();
        window.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        window.setResizeMode(QQuickView::SizeRootObjectToView);
        window.resize(430, 700);
        QQmlComponent component(window.engine());
        component.setData("import QtQuick\nimport QEL.ChatUI\n"
                          "ClassicSignInForm { required property ClassicClientViewModel model; view: model }",
                          QUrl(QStringLiteral("qrc:/sign-in-render-test.qml")));
        QObject* root = component.createWithInitialProperties(
            {{QStringLiteral("model"), QVariant::fromValue(&view)},
             {QStringLiteral("colors"), QVariant::fromValue(ClassicPalette(false))}});
        ASSERT_NE(root, nullptr) << component.errorString().toStdString();
        window.setContent(QUrl(), &component, root);
        window.show();
        test::drainEvents();
    }
};

TEST(ClassicSignInFormRender, TheTypedPasswordIsNeverReadOut) {
    ShownForm form;
    ASSERT_NO_FATAL_FAILURE(form.show());
    QQuickItem* password = itemNamed(form.window, QStringLiteral("account-password"));
    ASSERT_NE(password, nullptr);
    itemNamed(form.window, QStringLiteral("account-login"))->setProperty("text", QStringLiteral("alice"));
    password->forceActiveFocus();
    password->setProperty("text", QStringLiteral("tajna-parola"));
    test::drainEvents();
    test::expectSecretEchoOnly(form.window, password, QStringLiteral("tajna-parola"));
    // The login is no secret: it reads as typed.
    EXPECT_EQ(test::elementsTelling(form.window, QStringLiteral("alice")), std::vector<std::string>{"account-login"});
}

TEST(ClassicSignInFormRender, EachFieldIsReachedByItsName) {
    ShownForm form;
    ASSERT_NO_FATAL_FAILURE(form.show());
    const struct {
        const char* field;
        const char* name;
    } cases[] = {{"account-login", "Логин"}, {"account-password", "Пароль"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        QAccessibleInterface* element = test::reachedElement(form.window, itemNamed(form.window, QString::fromUtf8(c.field)));
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->text(QAccessible::Name).toStdString(), c.name);
        EXPECT_EQ(element->role(), QAccessible::EditableText);
    }
}

// The form's own texts are read out as what they show: the title as a
// heading, the address, the warning and the message line as plain texts;
// the message line only while it shows a message.
TEST(ClassicSignInFormRender, ItsTextsAreReadOutWhileShown) {
    ShownForm form;
    ASSERT_NO_FATAL_FAILURE(form.show());
    const QString address = QString::fromStdString(ClassicAccount::host()) + QStringLiteral(":7443");
    const QString refused = QStringLiteral("Введите логин QEL.");
    // The shown element of the item of this name: its role and name.
    const auto reached = [&](const char* name) -> QAccessibleInterface* {
        const QObject* item = itemNamed(form.window, QString::fromUtf8(name));
        for (QAccessibleInterface* element : test::shownElements(form.window)) {
            if (item != nullptr && element->object() == item) return element;
        }
        return nullptr;
    };
    struct Case {
        const char* item;
        QString name;
        QAccessible::Role role;
    };
    const Case shown[] = {
        {"account-title", QStringLiteral("Вход в QEL"), QAccessible::Heading},
        {"account-host", address, QAccessible::StaticText},
        {"account-warning", QStringLiteral("Вход с тем же логином может завершить сеанс на другом устройстве."),
         QAccessible::StaticText},
    };
    const auto expectShown = [&](const Case& c) {
        SCOPED_TRACE(c.item);
        QAccessibleInterface* element = reached(c.item);
        ASSERT_NE(element, nullptr) << "not reached";
        EXPECT_EQ(element->text(QAccessible::Name).toStdString(), c.name.toStdString());
        EXPECT_EQ(element->role(), c.role);
    };
    for (const Case& c : shown) expectShown(c);
    EXPECT_EQ(reached("account-message"), nullptr) << "the message line is read out with no message";

    // A login the rule refuses brings the message line.
    itemNamed(form.window, QStringLiteral("account-login"))->setProperty("text", QStringLiteral("1a"));
    itemNamed(form.window, QStringLiteral("account-password"))->setProperty("text", QStringLiteral("secret"));
    test::drainEvents();
    ASSERT_TRUE(QMetaObject::invokeMethod(itemNamed(form.window, QStringLiteral("account-submit")), "clicked"));
    test::drainEvents();
    ASSERT_TRUE(itemNamed(form.window, QStringLiteral("account-message"))->isVisible());
    for (const Case& c : shown) expectShown(c);
    expectShown({"account-message", refused, QAccessible::StaticText});
}

// The form's texts in named text styles are drawn twice as large at twice
// the user's text size, and stay inside the window: each breaks its lines
// within the column rather than running past its edge.
TEST(ClassicSignInFormRender, ItsTextsFollowTheUsersTextSize) {
    test::HandTextSize size;
    ShownForm form;
    size.name(form.window);
    ASSERT_NO_FATAL_FAILURE(form.show());
    // A refused login brings the message line.
    itemNamed(form.window, QStringLiteral("account-login"))->setProperty("text", QStringLiteral("1a"));
    itemNamed(form.window, QStringLiteral("account-password"))->setProperty("text", QStringLiteral("secret"));
    test::drainEvents();
    ASSERT_TRUE(QMetaObject::invokeMethod(itemNamed(form.window, QStringLiteral("account-submit")), "clicked"));
    test::drainEvents();

    const char* const texts[] = {
        "account-title",    // the title style, bold
        "account-host",     // footnote
        "account-warning",  // footnote
        "account-message",  // footnote
    };
    for (const char* name : texts) {
        SCOPED_TRACE(name);
        QQuickItem* item = itemNamed(form.window, QString::fromUtf8(name));
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(item->isVisible());
        std::vector<double> ink;
        for (const double scale : {1.0, 2.0}) {
            size.say(scale);
            ink.push_back(test::drawnInk(form.window, item));
        }
        ASSERT_GT(ink[0], 0);
        EXPECT_NEAR(test::drawnSizeRatio(ink[0], ink[1]), 2.0, 0.2);
        const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        EXPECT_LE(item->property("contentWidth").toReal(), item->width() + 0.5) << "the text runs past its box";
        EXPECT_LE(box.right(), form.window.width() - 22 + 0.5) << "the box runs past the column";
    }
}

}  // namespace
}  // namespace qel::testing
