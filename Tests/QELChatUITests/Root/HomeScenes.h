#pragma once

// The home's own screens for the walks, over the walks' stand: the chat
// list holding real chats (one pinned), the locked screen, the reconnect
// notice and the home's notice lines, each reached as the user reaches it.

#include "LegibleStand.h"

#include "QELChatUI/Photo/ChatPhotoDraft.h"

#include <QTemporaryDir>
#include <QTest>

#include <string>

namespace qel::testing {

// Locks the app from the home's lock tool and waits for the locked screen.
inline void lockFromHome(LegibleStand& f) {
    f.view()->back();
    test::drainEvents();
    ASSERT_TRUE(f.showing("chats-lock"));
    click(*f.window, QStringLiteral("chats-lock"));
    ASSERT_TRUE(f.showing("chats-locked"));
}

// Unlocks from the locked screen and waits until the session is online
// again: the app opens the session afresh and reads the chat list anew.
// Waits until the session opened since `before` (the call stream of the
// last one) is online with its own call stream.
inline void onlineAgain(LegibleStand& f, const std::shared_ptr<PushedVoice>& before) {
    ASSERT_TRUE(f.showing("chats-connection-text"));
    ASSERT_TRUE(test::waitUntil([&] { return f.model->online() && !f.model->busy() && f.voice && f.voice != before; },
                                longWait));
}

inline void unlockToHome(LegibleStand& f) {
    ASSERT_TRUE(f.showing("chats-unlock"));
    const std::shared_ptr<PushedVoice> before = f.voice;
    click(*f.window, QStringLiteral("chats-unlock"));
    ASSERT_NO_FATAL_FAILURE(onlineAgain(f, before));
}

// The chat list read again as the app reads it: the stand's client clock
// never runs, so the list is not polled while the session stays open; a
// lock and an unlock open a new session, whose first look at the mailbox
// brings the chats as they are now.
inline void listReadAgain(LegibleStand& f) {
    ASSERT_NO_FATAL_FAILURE(lockFromHome(f));
    ASSERT_NO_FATAL_FAILURE(unlockToHome(f));
}

// The row of `login` on the home's chat list, once shown.
inline QQuickItem* chatRow(LegibleStand& f, const std::string& login) {
    const QString name = QStringLiteral("chats-row-") + QString::fromStdString(login);
    QQuickItem* row = nullptr;
    test::waitUntil([&] {
        row = itemNamed(*f.window, name);
        return row != nullptr && row->isVisible();
    }, longWait);
    return row;
}

// Dana and Gleb, confirmed contacts, each with a message from Alice (its
// status mark on the row), and Dana's chat pinned from its row's menu:
// the home's list with the developer row, a pinned row and a row with
// a status mark.
inline void homeWithChats(LegibleStand& f) {
    for (const char* login : {"dana", "gleb"}) {
        f.befriend(login);
        onRuntime(*f.runtime, f.model->mailbox()->send(std::string("Привет, ") + login, login, std::nullopt, std::nullopt));
    }
    ASSERT_NO_FATAL_FAILURE(listReadAgain(f));
    QQuickItem* dana = chatRow(f, "dana");
    ASSERT_NE(dana, nullptr) << "no row for Dana's chat";
    ASSERT_NE(chatRow(f, "gleb"), nullptr) << "no row for Gleb's chat";
    QTest::mouseClick(f.window.get(), Qt::RightButton, Qt::NoModifier,
                      dana->mapToScene(QPointF(dana->width() / 2, dana->height() / 2)).toPoint());
    ASSERT_TRUE(f.showing("chats-row-pin-action"));
    click(*f.window, QStringLiteral("chats-row-pin-action"));
    ASSERT_TRUE(test::waitUntil([&] { return !shows(*f.window, QStringLiteral("chats-row-pin-action")); }, longWait));
    ASSERT_NO_FATAL_FAILURE(listReadAgain(f));
    ASSERT_TRUE(test::waitUntil([&] {
        QQuickItem* row = chatRow(f, "dana");
        QQuickItem* pin = row ? qobject_cast<QQuickItem*>(findUnder(row, QStringLiteral("chats-row-pin"))) : nullptr;
        return pin != nullptr && pin->isVisible();
    }, longWait)) << "Dana's row shows no pin";
    ASSERT_TRUE(f.showing("chats-developer"));
}

// A photo edited in Dana's chat and dropped as the app is sent away; back
// in front, the session opens again and the home tells of the lost edit.
inline void photoEditLost(LegibleStand& f) {
    f.view()->openConversation(QStringLiteral("dana"));
    ClassicConversationView* conversation = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        conversation = f.view()->conversation();
        return conversation != nullptr && conversation->draftReady() && conversation->editorEnabled();
    }, longWait));
    QTemporaryDir pictures;
    ASSERT_TRUE(pictures.isValid());
    ASSERT_NO_FATAL_FAILURE(f.openPhotoSheet(pictures, "море.png"));
    ChatPhotoDraft* draft = conversation->photoDraft();
    // Turned in the editor once the picture is read.
    ASSERT_TRUE(test::waitUntil([&] {
        draft->edit();
        draft->rotate();
        return draft->edited();
    }, longWait));
    const std::shared_ptr<PushedVoice> before = f.voice;
    f.model->enteredBackground(nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return f.model->mailbox() == nullptr; }, longWait));
    f.model->becameActive();
    ASSERT_NO_FATAL_FAILURE(onlineAgain(f, before));
    ASSERT_TRUE(f.showing("photo-lost"));
    ASSERT_NE(chatRow(f, "dana"), nullptr) << "the list did not come back";
}

// The protected-data screen: the device's keychain answers unlocking with
// `status`, the device locked (the waiting variant) or failing (the
// storage-trouble variant).
inline void protectedDataScreen(LegibleStand& f, std::int32_t status) {
    ASSERT_NO_FATAL_FAILURE(lockFromHome(f));
    f.device.keychain->failWith = status;
    click(*f.window, QStringLiteral("chats-unlock"));
    ASSERT_TRUE(f.showing("account-retry-storage"));
}

// The keychain answers again, and "Попробовать снова" opens the session.
inline void protectedDataBack(LegibleStand& f) {
    f.device.keychain->failWith.reset();
    const std::shared_ptr<PushedVoice> before = f.voice;
    click(*f.window, QStringLiteral("account-retry-storage"));
    ASSERT_NO_FATAL_FAILURE(onlineAgain(f, before));
}

// The keychain's answers for the two variants.
struct ProtectedVariant {
    const char* name;
    std::int32_t status;
};
inline constexpr ProtectedVariant protectedVariants[] = {
    {"protected-data-waiting", Keychain::interactionNotAllowed},
    {"protected-data-storage", Keychain::internalComponent},
};

// A pin the mailbox refuses (a login with no chat): the pin error under
// the notices.
inline void pinRefused(LegibleStand& f) {
    f.view()->setPinned(true, QStringLiteral("1x"));
    ASSERT_TRUE(f.showing("chats-pin-error"));
}

// The reconnect notice: the stand is gone while the app is locked, so that
// unlocking cannot reach it. The session's Bluetooth owner was saved on the
// device, so the notice offers "Bluetooth рядом".
inline void reconnectNotice(LegibleStand& f) {
    ASSERT_NO_FATAL_FAILURE(lockFromHome(f));
    f.stand.kill();
    click(*f.window, QStringLiteral("chats-unlock"));
    ASSERT_TRUE(f.showing("chats-reconnect"));
}

// The stand back and "Подключиться снова": the signed-in home again.
// (The killed stand's port may be held a moment longer.)
inline void reconnected(LegibleStand& f) {
    ASSERT_TRUE(test::waitUntil([&] {
        try {
            f.stand.start();
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }, longWait)) << "the stand did not start again";
    const std::shared_ptr<PushedVoice> before = f.voice;
    click(*f.window, QStringLiteral("chats-reconnect"));
    ASSERT_NO_FATAL_FAILURE(onlineAgain(f, before));
}

}  // namespace qel::testing
