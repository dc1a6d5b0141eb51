/*
 * Joins a real desk and player to a fake cloud, with sounds encoded on the spot. The constructor
 * fills the cloud and waits until the desk is idle. A test then opens a sound on the desk, calls
 * show(), presses controls by object name and reads back labels, icons and enabled states. Those
 * helpers look into the window, which is null until show() has run.
 */
#pragma once

// The sound sheet of the My data screen over a desk with two sounds of one
// chat ("Утро.mp3", 75 s, and "Вечер.ogg", 3 s), its player on a virtual
// sound output and a clock the test ticks by hand; shown in a window.

#include "../Notes/NoteFixtures.h"
#include "../Root/RootRender.h"
#include "HorizonPlayFakes.h"
#include "HorizonSoundMaker.h"
#include "QELChatUI/Audio/ClassicSoundReader.h"
#include "QELChatUI/Audio/ClassicVirtualSound.h"
#include "QELChatUI/Horizon/ClassicHorizonDesk.h"
#include "QELChatUI/Horizon/HorizonPlayer.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickView>
#include <QStyleHints>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace qel::play_test {

inline const QUrl sheetSource{QStringLiteral("qrc:/qt/qml/QEL/ChatUI/Qml/Horizon/HorizonSoundSheet.qml")};

inline ClassicHorizonFile soundFile(std::uint8_t id, const char* name, std::int64_t atMS) {
    ClassicHorizonFile f;
    f.peer = "alice";
    f.row.id = {id};
    f.row.direction = RecordDirection::incoming;
    f.row.at = atMS;
    f.info.name = name;
    f.info.size = 40'000;
    f.info.kind = "file";
    return f;
}

struct Sheet {
    std::shared_ptr<PlayCloud> cloud = std::make_shared<PlayCloud>();
    std::unique_ptr<ClassicHorizonDesk> desk;
    std::shared_ptr<ClassicAudioUse> audio = std::make_shared<ClassicAudioUse>();
    std::shared_ptr<ClassicVirtualSound> sound = std::make_shared<ClassicVirtualSound>();
    // Not owned: the ticker belongs to the player's setup and is reached here to fire it by hand.
    testing::ManualTicker* ticker = nullptr;
    std::unique_ptr<HorizonPlayer> player;
    // Declared last so that it is destroyed first: its QML holds plain pointers to the desk and
    // player.
    std::unique_ptr<QQuickView> window;

    Sheet() {
        cloud->stored = secretBytes();
        cloud->chats["alice"] = {{soundFile(1, "Утро.mp3", 1'700'000'002'000), soundFile(2, "Вечер.ogg", 1'700'000'001'000)}};
        // The keys match the row ids, 1 as "01". At 16000 Hz mono, 75 s is 1.2 million samples,
        // against 6.6 million at the default rate and channels.
        cloud->attachments["01"] = horizon_test::makeSound(horizon_test::mp3, 75.0, 16000, 1);
        cloud->attachments["02"] = horizon_test::makeSound(horizon_test::oggVorbis, 3.0, 16000, 1);
        ChatSummary chat;
        chat.peer = "alice";
        desk = std::make_unique<ClassicHorizonDesk>(cloud, std::vector<ChatSummary>{chat});
        desk->start();
        // EXPECT, because ASSERT returns from the function and cannot be used in a constructor.
        EXPECT_TRUE(test::waitUntil([&] { return desk->idle(); }));
        auto t = std::make_unique<testing::ManualTicker>();
        // Taken before the move below, which leaves t empty.
        ticker = t.get();
        player = std::make_unique<HorizonPlayer>(
            HorizonPlayer::Setup{audio, makeDecodingSoundOutput(sound), nullptr, std::move(t), nullptr});
    }
    // Kept out of the constructor and returning void, as the ASSERT macros need.
    void show() {
        window = std::make_unique<QQuickView>();
        window->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        // Has to come before setSource, which creates the sheet with these values.
        window->setInitialProperties({{QStringLiteral("desk"), QVariant::fromValue(desk.get())},
                                      {QStringLiteral("player"), QVariant::fromValue(player.get())}});
        window->setResizeMode(QQuickView::SizeRootObjectToView);
        window->resize(390, 600);
        window->setSource(sheetSource);
        ASSERT_EQ(window->status(), QQuickView::Ready)
            << (window->errors().isEmpty() ? std::string() : window->errors().first().toString().toStdString());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        test::drainEvents();
    }
    // The spoken label: the item's Accessible attached object.
    QString label(const char* name) {
        QObject* o = testing::findNamed(*window, QString::fromLatin1(name));
        if (o == nullptr) return {};
        // Finds the attached object by class name among the item's children. A missing item or
        // object gives an empty string, so the comparison fails without a crash.
        for (QObject* child : o->children())
            if (QByteArray(child->metaObject()->className()).contains("Accessible")) return child->property("name").toString();
        return {};
    }
    // The icon a button shows, under the module's folder.
    QString icon(const char* name) {
        QObject* o = testing::findNamed(*window, QString::fromLatin1(name));
        const QString source = o ? QQmlProperty::read(o, QStringLiteral("icon.source")).toUrl().toString() : QString();
        // 23 is the length of the prefix, leaving for example "Icons/Horizon/pause.fill.svg".
        return source.startsWith(QStringLiteral("qrc:/qt/qml/QEL/ChatUI/")) ? source.mid(23) : source;
    }
    // Also false when no item has the name.
    bool enabled(const char* name) {
        QQuickItem* item = testing::itemNamed(*window, QString::fromLatin1(name));
        return item != nullptr && item->isEnabled();
    }
    void press(const char* name) {
        // Outlasts the double-click interval, so two presses in a row count as two single clicks.
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
        testing::click(*window, QString::fromLatin1(name));
        test::drainEvents();
    }
};

}  // namespace qel::play_test
