// The new-chat form drawn offscreen over its desk and a fake mailbox: the
// typed login, the fingerprint found, the confirmation and the messages.

#include "QELChatUI/Conversation/ClassicNewChat.h"
#include "QELChatUI/Shell/ClassicPalette.h"
#include "QELChatUI/Shell/ClassicTextScale.h"
#include "QELChatUI/Shell/ClassicTextSize.h"

#include "../Conversation/FakeConversationMailbox.h"
#include "../Root/RootRender.h"
#include "AccessibleTree.h"
#include "InkBox.h"
#include "QtWait.h"

#include <QQmlEngine>
#include <QQuickView>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qel {
namespace {

using testing::click;
using testing::expectDrawn;
using testing::shows;
using testing::textOf;

// Typed key by key, as the user types (ASCII only).
void typeKeys(QWindow* window, const QString& text) {
    // toLatin1 gives 0 for a character outside Latin-1, so such a character would not arrive as
    // typed. The Russian strings in these tests are only compared, never passed here.
    for (const QChar c : text) QTest::keyClick(window, c.toLatin1());
}

// Each test gets its own mailbox, form and window. The member order matters: the form is built
// from the mailbox, and the window, declared after the form, is destroyed before it, so the QML
// scene never outlives the object it was given.
class NewChatFormRender : public ::testing::Test {
protected:
    // The import path and the initial properties must be set before setSource, because that call
    // creates the root object and hands it the properties. The events are drained after show so
    // that a test starts with a settled scene.
    NewChatFormRender() {
        box->fingerprints["bob_7"] = "1234 5678 9ABC";
        window.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        // The form is passed as a plain pointer, so the QML works on the very object the tests
        // read and change; the fixture keeps ownership.
        window.setInitialProperties({{QStringLiteral("chat"), QVariant::fromValue(&form)},
                                     {QStringLiteral("colors"), QVariant::fromValue(ClassicPalette(false))}});
        window.setResizeMode(QQuickView::SizeRootObjectToView);
        window.resize(390, 600);
        window.setSource(QUrl(QStringLiteral("qrc:/qt/qml/QEL/ChatUI/Qml/Chats/ClassicNewChatForm.qml")));
        window.show();
        test::drainEvents();
        // Records the login of each open signal in order, so a test can check both that a chat was
        // opened and that none was.
        QObject::connect(&form, &ClassicNewChat::open, [this](const QString& login) { opened.push_back(login); });
    }

    // Clicks the field first so that the keys go to it. It does not clear the field: after
    // "bob_7", type("x") leaves "bob_7x". A test that needs a fresh login calls form.setTyped({})
    // before this.
    void type(const QString& text) {
        click(window, QStringLiteral("contact-login"));
        test::drainEvents();
        typeKeys(&window, text);
        test::drainEvents();
    }

    std::shared_ptr<test::FakeConversationMailbox> box = std::make_shared<test::FakeConversationMailbox>();
    // "alice" is the user's own login, which the refusal tests type to get an error from the form.
    ClassicNewChat form{box, "alice"};
    QQuickView window;
    std::vector<QString> opened;
};

TEST_F(NewChatFormRender, FindShowsTheFingerprintAndConfirmOpensTheChat) {
    ASSERT_EQ(window.status(), QQuickView::Ready);
    EXPECT_TRUE(shows(window, QStringLiteral("contact-login")));
    EXPECT_EQ(testing::itemNamed(window, QStringLiteral("contact-login"))->property("placeholderText").toString(),
              QStringLiteral("Логин собеседника"));
    EXPECT_EQ(textOf(window, QStringLiteral("contact-find")), QStringLiteral("Найти собеседника"));
    // With nothing typed there is nothing to look up, so the button is shown but disabled.
    EXPECT_FALSE(testing::itemNamed(window, QStringLiteral("contact-find"))->isEnabled());
    EXPECT_FALSE(shows(window, QStringLiteral("contact-confirm")));

    // The leading space, the @ and the capital are deliberate: the form keeps the text as typed, "
    // @Bob_7", while the mailbox is asked for "bob_7".
    type(QStringLiteral(" @Bob_7"));
    EXPECT_EQ(form.typed(), QStringLiteral(" @Bob_7"));
    ASSERT_TRUE(testing::itemNamed(window, QStringLiteral("contact-find"))->isEnabled());
    click(window, QStringLiteral("contact-find"));
    test::drainEvents();
    // Comparing the whole list also proves that one click made exactly one lookup.
    EXPECT_EQ(box->lookups, std::vector<std::string>{"bob_7"});
    ASSERT_TRUE(shows(window, QStringLiteral("contact-fingerprint")));
    EXPECT_EQ(textOf(window, QStringLiteral("contact-fingerprint")), QStringLiteral("1234 5678 9ABC"));
    EXPECT_EQ(textOf(window, QStringLiteral("contact-hint")),
              QStringLiteral("Сверьте отпечаток ключа с собеседником по другому каналу."));
    EXPECT_EQ(textOf(window, QStringLiteral("contact-confirm")), QStringLiteral("Отпечаток совпадает — открыть чат"));
    // The find and confirm buttons take turns: once a fingerprint is shown, only the confirmation
    // is offered.
    EXPECT_FALSE(shows(window, QStringLiteral("contact-find")));
    expectDrawn(window, "contact-fingerprint");

    click(window, QStringLiteral("contact-confirm"));
    test::drainEvents();
    // The chat opens under the cleaned login that was looked up, not under the typed text.
    EXPECT_EQ(opened, std::vector<QString>{QStringLiteral("bob_7")});
}

TEST_F(NewChatFormRender, EditingAfterALookupHidesTheFingerprint) {
    type(QStringLiteral("bob_7"));
    click(window, QStringLiteral("contact-find"));
    test::drainEvents();
    ASSERT_TRUE(shows(window, QStringLiteral("contact-confirm")));
    // One more character makes the shown fingerprint belong to another login, so the form must
    // drop it and return to the find step.
    type(QStringLiteral("x"));
    EXPECT_EQ(testing::itemNamed(window, QStringLiteral("contact-login"))->property("text").toString(), QStringLiteral("bob_7x"));
    EXPECT_EQ(form.typed(), QStringLiteral("bob_7x"));
    EXPECT_FALSE(shows(window, QStringLiteral("contact-fingerprint")));
    EXPECT_FALSE(shows(window, QStringLiteral("contact-confirm")));
    EXPECT_TRUE(shows(window, QStringLiteral("contact-find")));
}

TEST_F(NewChatFormRender, RefusalsShowTheirTexts) {
    struct Case {
        const char* name;
        const char* typed;
        // When true, the key is swapped after the lookup and before the confirmation; otherwise
        // the lookup itself must be refused.
        bool keysChange;
        const char* shown;
    };
    const Case cases[] = {
        {"own login", "@ALICE", false, "Введите логин собеседника."},
        {"unknown account", "carol", false, "Проверенный контакт не найден."},
        {"keys changed before the confirmation", "bob_7", true,
         "Ключ собеседника изменился. Сверьте отпечаток с собеседником."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one mailbox and one window. The key is put back each time so that a case
        // placed after the key change would not start with "FFFF".
        box->fingerprints["bob_7"] = "1234 5678 9ABC";
        // Without this the next login would be appended to the last one, as in "@ALICEcarol".
        form.setTyped({});
        type(QString::fromUtf8(c.typed));
        click(window, QStringLiteral("contact-find"));
        test::drainEvents();
        if (c.keysChange) {
            // The user has been shown "1234 5678 9ABC" but the mailbox now holds "FFFF", so
            // confirming must give an error instead of opening the chat.
            box->fingerprints["bob_7"] = "FFFF";
            click(window, QStringLiteral("contact-confirm"));
            test::drainEvents();
        }
        EXPECT_TRUE(shows(window, QStringLiteral("contact-error")));
        EXPECT_EQ(textOf(window, QStringLiteral("contact-error")).toStdString(), c.shown);
        expectDrawn(window, std::string("contact-error-") + (c.keysChange ? "keys" : c.typed));
    }
    // Checked after the loop, so it covers all the cases: no refusal may emit open.
    EXPECT_TRUE(opened.empty());
}


// What the user must compare and what went wrong are read out: the hint, the
// fingerprint and the message each reach a screen reader by their words.
TEST_F(NewChatFormRender, TheFingerprintAndTheMessageAreReadOut) {
    // The same string serves the check that the hint is reachable and the later check that it is
    // gone, so the second cannot pass through a difference in wording.
    const QString hint = QStringLiteral("Сверьте отпечаток ключа с собеседником по другому каналу.");
    type(QStringLiteral("bob_7"));
    click(window, QStringLiteral("contact-find"));
    test::drainEvents();
    ASSERT_TRUE(shows(window, QStringLiteral("contact-fingerprint")));
    EXPECT_TRUE(test::reachableNamed(window, QStringLiteral("1234 5678 9ABC")));
    EXPECT_TRUE(test::reachableNamed(window, hint));

    box->fingerprints["bob_7"] = "FFFF";
    click(window, QStringLiteral("contact-confirm"));
    test::drainEvents();
    ASSERT_TRUE(shows(window, QStringLiteral("contact-error")));
    EXPECT_TRUE(test::reachableNamed(window, QStringLiteral("Ключ собеседника изменился. Сверьте отпечаток с собеседником.")));

    // Once the login is edited the fingerprint and its hint are gone for the reader too.
    type(QStringLiteral("x"));
    ASSERT_FALSE(shows(window, QStringLiteral("contact-fingerprint")));
    EXPECT_FALSE(test::reachableNamed(window, QStringLiteral("1234 5678 9ABC")));
    EXPECT_FALSE(test::reachableNamed(window, hint));
}

// The hint, the fingerprint and the message are in named text styles: at
// twice the user's text size their glyphs are drawn twice as large.
TEST_F(NewChatFormRender, TheTextsFollowTheUsersTextSize) {
    class HandDesktop final : public ClassicDesktopTextScale {
    public:
        // Keeps the callback so that the test can announce a text scale by calling said. It must
        // be set before measure runs, since calling an empty std::function throws.
        void watch(std::function<void(double)> changed) override { said = std::move(changed); }
        std::function<void(double)> said;
    };
    auto desktop = std::make_unique<HandDesktop>();
    // Taken before the move below; the pointer stays usable because size then owns the object for
    // the rest of the test.
    HandDesktop* hand = desktop.get();
    ClassicTextSize size(nullptr, std::move(desktop));
    ClassicWindowTextScale::of(&window)->setSource(&size);
    test::drainEvents();

    // The glyphs of the text's first line: a longer text wraps at the
    // larger size, so its whole box would grow by more than the size.
    const auto glyphs = [&](const char* name) {
        QQuickItem* item = testing::itemNamed(window, QString::fromUtf8(name));
        EXPECT_NE(item, nullptr) << name;
        if (item == nullptr) return QRect();
        const QImage grab = window.grabWindow();
        const QColor ink = item->property("color").value<QColor>();
        const QRect area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect();
        const QRect all = test::inkBox(grab, area, ink);
        if (all.isEmpty()) return all;
        // Walks down from the top inked row until the next row has no ink, which is the gap under
        // the first line. With ink in rows 100 to 111 and 115 to 126, bottom stops at 111 and the
        // height is 111 - 100 + 1 = 12.
        int bottom = all.top();
        while (bottom < all.bottom() &&
               !test::inkBox(grab, QRect(all.left(), bottom + 1, all.width(), 1), ink).isEmpty())
            ++bottom;
        return test::inkBox(grab, QRect(all.left(), all.top(), all.width(), bottom - all.top() + 1), ink);
    };
    // Each text drawn at the default size and at twice it.
    std::map<std::string, std::pair<QRect, QRect>> drawnAt;
    // Stores the box at scale 1.0 first and at 2.0 second, draining events after each change so
    // that the grab shows the new layout. It leaves the scale at 2.0.
    const auto measure = [&](const char* name) {
        hand->said(1.0);
        test::drainEvents();
        drawnAt[name].first = glyphs(name);
        hand->said(2.0);
        test::drainEvents();
        drawnAt[name].second = glyphs(name);
    };

    type(QStringLiteral("bob_7"));
    click(window, QStringLiteral("contact-find"));
    test::drainEvents();
    ASSERT_TRUE(shows(window, QStringLiteral("contact-fingerprint")));
    measure("contact-hint");
    measure("contact-fingerprint");

    // Back to the default size after the last measure, so the next login is typed and clicked in
    // the normal layout.
    hand->said(1.0);
    form.setTyped({});
    type(QStringLiteral("alice"));
    click(window, QStringLiteral("contact-find"));
    test::drainEvents();
    ASSERT_TRUE(shows(window, QStringLiteral("contact-error")));
    measure("contact-error");

    for (const auto& [name, sizes] : drawnAt) {
        SCOPED_TRACE(name);
        // An empty box means the text was not found or not drawn; stopping here also keeps the
        // ratio below from dividing by zero.
        ASSERT_FALSE(sizes.first.isEmpty());
        ASSERT_FALSE(sizes.second.isEmpty());
        EXPECT_NEAR(double(sizes.second.height()) / sizes.first.height(), 2.0, 0.3);
    }
}

}  // namespace
}  // namespace qel
