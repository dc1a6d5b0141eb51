// The sign-in form as assistive technology reads it: each field is reached
// by its name, and the typed password is never read out.

#include "AccessibleSecrets.h"
#include "QELChatUI/Root/ClassicClientView.h"
#include "QELChatUI/Shell/ClassicPalette.h"
#include "QtWait.h"
#include "RootRender.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <gtest/gtest.h>

#include <memory>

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

}  // namespace
}  // namespace qel::testing
