#pragma once

// Scenes of the walks where the keyboard alone has to reach the entries of a
// menu or a list: the chat menu of someone not in the contacts, and the
// app's own file chooser over a folder of the test's.

#include "LegibleStand.h"

#include "QELChatUI/Groups/ClassicGroupsView.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <filesystem>
#include <string>

namespace qel::testing::entries {

// Presses Tab until `target` holds the keyboard, at most `most` times.
inline bool tabTo(QQuickWindow& window, QQuickItem* target, int most = 40) {
    for (int step = 0; step < most && window.activeFocusItem() != target; ++step) {
        QTest::keyClick(&window, Qt::Key_Tab);
        test::drainEvents();
    }
    return target != nullptr && window.activeFocusItem() == target;
}

// Presses Down until `target` holds the keyboard, at most `most` times.
inline bool arrowTo(QQuickWindow& window, QQuickItem* target, int most = 40) {
    for (int step = 0; step < most && window.activeFocusItem() != target; ++step) {
        QTest::keyClick(&window, Qt::Key_Down);
        test::drainEvents();
    }
    return target != nullptr && window.activeFocusItem() == target;
}

// The chat with `login`, registered on the stand by a device of its own,
// whom the signed-in Alice has not added: its «Ещё» offers the contact.
inline void openStrangerChat(LegibleStand& f, const std::string& login) {
    {
        ModelDevice other(*f.runtime, f.stand.connect(f.runtime->executor(), f.sent));
        registerOn(*f.runtime, other, login);
        onRuntime(*f.runtime, other.account->lock());
    }
    f.view()->openConversation(QString::fromStdString(login));
    ASSERT_TRUE(f.enabledSoon("chat-more"));
}

// In the open chat of someone not in the contacts, with the keyboard
// alone: Tab to «Ещё», Space opens the menu, Tab to «Добавить в
// контакты», Space adds the contact.
inline void addContactByKeyboard(LegibleStand& f) {
    QQuickView& window = *f.window;
    QQuickItem* more = itemNamed(window, QStringLiteral("chat-more"));
    ASSERT_NE(more, nullptr);
    window.contentItem()->forceActiveFocus();
    ASSERT_TRUE(tabTo(window, more)) << "Tab does not reach «Ещё»";
    QTest::keyClick(&window, Qt::Key_Space);
    ASSERT_TRUE(f.showing("chat-more-add")) << "Space does not open «Ещё»";
    ASSERT_TRUE(f.enabledSoon("chat-more-add"));
    EXPECT_TRUE(tabTo(window, itemNamed(window, QStringLiteral("chat-more-add")), 12))
        << "Tab does not reach «Добавить в контакты»";
    if (window.activeFocusItem() != itemNamed(window, QStringLiteral("chat-more-add"))) return;
    QTest::keyClick(&window, Qt::Key_Space);
    EXPECT_TRUE(test::waitUntil([&] { return !shows(window, QStringLiteral("chat-more-menu")); }, longWait))
        << "Space does not press «Добавить в контакты»";
    QMetaObject::invokeMethod(more, "clicked");
    EXPECT_TRUE(f.showing("chat-more-added")) << "the contact is not added";
    QMetaObject::invokeMethod(findNamed(window, QStringLiteral("chat-more-menu")), "close");
    EXPECT_TRUE(test::waitUntil([&] { return !shows(window, QStringLiteral("chat-more-menu")); }, longWait));
}

// In the open group, the file chooser over `folder`, which is given a
// folder "docs" with "minutes.txt" in it.
inline void openChooserOver(LegibleStand& f, ClassicGroupsView& groups, const std::filesystem::path& folder) {
    QQuickView& window = *f.window;
    std::filesystem::create_directories(folder / "docs");
    {
        QFile out(QString::fromStdString((folder / "docs" / "minutes.txt").string()));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("Протокол встречи\n");
    }
    groups.setImporting(true);
    ASSERT_TRUE(f.showing("file-chooser-list"));
    QObject* chooser = findNamed(window, QStringLiteral("group-importer"));
    ASSERT_NE(chooser, nullptr);
    chooser->setProperty("currentFolder", QUrl::fromLocalFile(QString::fromStdString(folder.string())));
    ASSERT_TRUE(f.showing("file-chooser-entry-docs"));
}

// In the chooser opened over the folder, with the keyboard alone: Tab
// into the list, the arrows to "docs", Return goes into it, the arrows to
// the file, Return picks it, Tab to «Открыть», Space attaches it.
inline void attachByKeyboard(LegibleStand& f, ClassicGroupsView& groups) {
    QQuickView& window = *f.window;
    QQuickItem* list = itemNamed(window, QStringLiteral("file-chooser-list"));
    ASSERT_NE(list, nullptr);
    itemNamed(window, QStringLiteral("file-chooser-cancel"))->forceActiveFocus(Qt::TabFocusReason);
    for (int step = 0; step < 10 && !(window.activeFocusItem() && list->isAncestorOf(window.activeFocusItem())) &&
                       window.activeFocusItem() != list;
         ++step) {
        QTest::keyClick(&window, Qt::Key_Tab);
        test::drainEvents();
    }
    const bool inList = window.activeFocusItem() == list ||
                        (window.activeFocusItem() != nullptr && list->isAncestorOf(window.activeFocusItem()));
    EXPECT_TRUE(inList) << "Tab does not go into the chooser's list";
    if (inList) {
        EXPECT_TRUE(arrowTo(window, itemNamed(window, QStringLiteral("file-chooser-entry-docs"))))
            << "the arrows do not reach the folder";
        QTest::keyClick(&window, Qt::Key_Return);
        EXPECT_TRUE(f.showing("file-chooser-entry-minutes.txt")) << "Return does not go into the folder";
        EXPECT_TRUE(arrowTo(window, itemNamed(window, QStringLiteral("file-chooser-entry-minutes.txt"))))
            << "the arrows do not reach the file";
        QTest::keyClick(&window, Qt::Key_Return);
        EXPECT_TRUE(f.enabledSoon("file-chooser-open")) << "Return does not pick the file";
        EXPECT_TRUE(tabTo(window, itemNamed(window, QStringLiteral("file-chooser-open")), 10))
            << "Tab does not reach «Открыть»";
    }
    if (window.activeFocusItem() == itemNamed(window, QStringLiteral("file-chooser-open"))) {
        QTest::keyClick(&window, Qt::Key_Space);
        EXPECT_TRUE(test::waitUntil(
            [&] {
                for (const QVariant& row : groups.recordRows()) {
                    if (row.toMap().value(QStringLiteral("text")).toString().contains(QStringLiteral("minutes.txt")))
                        return true;
                }
                return false;
            },
            longWait))
            << "the file is not attached: " << groups.statusText().toStdString();
    } else {
        QMetaObject::invokeMethod(itemNamed(window, QStringLiteral("file-chooser-cancel")), "clicked");
    }
    EXPECT_TRUE(test::waitUntil([&] { return !groups.importing(); }, longWait));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(test::waitUntil([&] { return !shows(window, QStringLiteral("file-chooser-list")); }, longWait));
}

}  // namespace qel::testing::entries
