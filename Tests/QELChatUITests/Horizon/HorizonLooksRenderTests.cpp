// The My data screen drawn offscreen in each look, light and dark, on the
// look's page as the app shows it: what the screen hosts (the plain list of
// copies it loads, the sheet of an opened message, text file or sound, the
// tile carried across the board) draws its texts in the screen's look, each
// read from its glyphs' pixels against what is drawn behind them.

#include "../Root/ContrastProbe.h"
#include "../Root/RootRender.h"
#include "HorizonScreenFakes.h"
#include "HorizonSoundMaker.h"
#include "OwnChooser.h"
#include "QELChatUI/Audio/ClassicVirtualSound.h"
#include "QELChatUI/Cloud/ClassicCloudPanel.h"
#include "QELChatUI/Horizon/HorizonPlayer.h"
#include "QELChatUI/Shell/ClassicPalette.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace qel {
namespace {

using namespace horizon_screen_test;
using testing::itemNamed;

const QUrl screenSource{QStringLiteral("qrc:/qt/qml/QEL/ChatUI/Qml/Horizon/HorizonScreen.qml")};
constexpr double legible = 4.5;

struct Looked {
    Screen s;
    std::unique_ptr<QQuickView> window;

    void show(bool night) {
        window = std::make_unique<QQuickView>();
        window->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        const ClassicPalette colours(night);
        window->setColor(colours.page());
        window->setInitialProperties({{QStringLiteral("view"), QVariant::fromValue(s.view.get())},
                                      {QStringLiteral("fileDialogs"), false},
                                      {QStringLiteral("colors"), QVariant::fromValue(colours)}});
        window->setResizeMode(QQuickView::SizeRootObjectToView);
        window->resize(430, 820);
        window->setSource(screenSource);
        ASSERT_EQ(window->status(), QQuickView::Ready)
            << (window->errors().isEmpty() ? std::string() : window->errors().first().toString().toStdString());
        window->show();
        ASSERT_TRUE(s.settled());
    }
    ~Looked() {
        window.reset();
        test::drainEvents();
    }
    bool opened() {
        QObject* popup = testing::findNamed(*window, QStringLiteral("horizon-opened"));
        return popup != nullptr && popup->property("opened").toBool();
    }
    QString tile(const std::string& name) {
        return QStringLiteral("horizon-tile-") + QString::fromStdString(s.thing(name)->id);
    }
};

// A chat file of Bob's whose bytes the cloud serves.
ClassicHorizonFile servedFile(Screen& s, std::uint8_t id, const std::string& name, const QByteArray& bytes) {
    ClassicHorizonFile file = chatFile("bob", id, name);
    file.info.size = bytes.size();
    s.cloud->attachments[file.row.id] = Bytes(bytes.begin(), bytes.end());
    return file;
}

// A scene of the screen: made over the screen's cloud before the screen is
// shown, then opened on the shown screen.
struct Scene {
    const char* name;
    std::function<void(Looked&)> make;
    std::function<void(Looked&)> open;
    // Texts the scene is there for, by object name, else by their words.
    std::vector<std::string> texts;
};

void openTile(Looked& d, const std::string& name) {
    testing::click(*d.window, d.tile(name));
    ASSERT_TRUE(test::waitUntil([&] { return d.opened(); })) << d.s.desk().statusText().toStdString();
    // Come in whole: no fading ground under the texts.
    ASSERT_TRUE(test::waitUntil([&] {
        QQuickItem* item = test::overlayItem(*d.window, QStringLiteral("horizon-file-view"));
        while (item != nullptr && !item->inherits("QQuickPopupItem")) item = item->parentItem();
        return item != nullptr && item->opacity() > 0.99;
    }));
}

const Scene scenes[] = {
    {"the plain list of copies",
     [](Looked& d) {
         d.s.openWith({{"bob", {chatFile("bob", 1, "a.pdf")}}});
         d.s.cloud->policy.temporarySeconds = 86'400;
         d.s.view->setPanelMaker([cloud = d.s.cloud](ClassicHorizonView& owner) -> QObject* {
             auto access = std::make_shared<CloudPanelAccess>();
             access->cloud = cloud;
             access->history = [](std::string, std::optional<MessageCursor>) -> asio::awaitable<StoredChatPage> {
                 co_return StoredChatPage{};
             };
             return new ClassicCloudPanel(access, std::vector<ChatSummary>{}, owner.clipboard(), &owner);
         });
     },
     [](Looked& d) {
         d.s.view->choose(QStringLiteral("legacy"));
         auto* panel = qobject_cast<ClassicCloudPanel*>(d.s.view->panel());
         ASSERT_NE(panel, nullptr);
         ASSERT_TRUE(test::waitUntil([&] { return testing::shows(*d.window, QStringLiteral("cloud-quota")); }));
         ASSERT_TRUE(test::waitUntil([&] { return !panel->running(); }));
     },
     {"cloud-header", "cloud-quota", "cloud-temporary"}},
    {"a message's words",
     [](Looked& d) {
         CloudR1Selection words;
         CloudR1Message m;
         m.chat = "account:bob";
         m.id = "0a";
         m.direction = "in";
         m.time = 1'700'000'000;
         m.text = "Встречаемся в восемь";
         words.messages.push_back(m);
         const CloudR1Archive archive =
             CloudR1Archive::make(words, scope, codeOf(Bytes(32, 7)), CloudR1Archive::largest);
         d.s.cloud->cloud[archive.id] = archive;
         d.s.openWith({{"bob", {}}});
         ASSERT_TRUE(test::waitUntil([&] { return d.s.desk().things().size() == 1 && !d.s.desk().things()[0].unknown; }));
     },
     [](Looked& d) {
         testing::click(*d.window, QStringLiteral("horizon-tile-") + QString::fromStdString(d.s.desk().things()[0].id));
         ASSERT_TRUE(test::waitUntil([&] { return d.opened(); }));
         ASSERT_TRUE(test::waitUntil([&] {
             QQuickItem* item = test::overlayItem(*d.window, QStringLiteral("horizon-words-text"));
             while (item != nullptr && !item->inherits("QQuickPopupItem")) item = item->parentItem();
             return item != nullptr && item->opacity() > 0.99;
         }));
     },
     {"horizon-words-title", "horizon-words-text"}},
    {"a text file's lines",
     [](Looked& d) { d.s.openWith({{"bob", {servedFile(d.s, 5, "note.txt", "Купить хлеб и молоко")}}}); },
     [](Looked& d) {
         ASSERT_NO_FATAL_FAILURE(openTile(d, "note.txt"));
         ASSERT_TRUE(test::waitUntil([&] { return testing::shows(*d.window, QStringLiteral("file-preview-text")); }));
     },
     {"Купить хлеб и молоко"}},
    {"a sound's sheet",
     [](Looked& d) {
         const QByteArray wav = horizon_test::makeSound(horizon_test::wav, 2.0, 16000, 1);
         ASSERT_FALSE(wav.isEmpty());
         d.s.openWith({{"bob", {servedFile(d.s, 3, "song.wav", wav)}}});
         // Played on a virtual output, held paused: its times stand still.
         auto output = std::make_shared<ClassicVirtualSound>();
         d.s.view->setPlayerMaker([output](ClassicHorizonView& owner) -> QObject* {
             HorizonPlayer::Setup setup;
             setup.audio = std::make_shared<ClassicAudioUse>();
             setup.output = output;
             return new HorizonPlayer(std::move(setup), &owner);
         });
         d.s.view->setPlayerClose([](QObject& player) { qobject_cast<HorizonPlayer*>(&player)->close(); });
     },
     [](Looked& d) {
         ASSERT_NO_FATAL_FAILURE(openTile(d, "song.wav"));
         auto* player = qobject_cast<HorizonPlayer*>(d.s.view->player());
         ASSERT_NE(player, nullptr);
         ASSERT_TRUE(test::waitUntil([&] { return player->playing(); }));
         player->toggle();
         ASSERT_TRUE(test::waitUntil([&] { return !player->playing(); }));
         ASSERT_TRUE(testing::shows(*d.window, QStringLiteral("horizon-sound-name")));
     },
     {"horizon-sound-name", "horizon-sound-position", "horizon-sound-length", "horizon-sound-back",
      "horizon-sound-forward", "horizon-sound-speed-0", "horizon-sound-speed-1"}},
    {"the tile carried",
     [](Looked& d) { d.s.openWith({{"bob", {chatFile("bob", 1, "отчёт.pdf")}}}); },
     [](Looked& d) {
         // Carried as a held press carries it, over the cloud's zone.
         QQuickItem* carried = itemNamed(*d.window, QStringLiteral("horizon-carried"));
         QQuickItem* zone = itemNamed(*d.window, QStringLiteral("horizon-zone-0"));
         ASSERT_NE(carried, nullptr);
         ASSERT_NE(zone, nullptr);
         const QPointF at = carried->parentItem()->mapFromItem(zone, QPointF(zone->width() / 2, zone->height() / 2));
         ASSERT_TRUE(QMetaObject::invokeMethod(carried, "carry", Q_ARG(QString, QStringLiteral("token")),
                                               Q_ARG(QString, QStringLiteral("Отчёт за март")), Q_ARG(QPointF, at)));
         ASSERT_TRUE(test::waitUntil([&] { return carried->isVisible(); }));
     },
     {"Отчёт за март"}},
};

// The scene's texts, read from the drawn window: each at least legible
// against what is drawn behind it, and each found.
// A text's ground in the dark look is dark, in the light look light: a page
// left in the look it was made in can be legible and still be the wrong one.
// (A button's face is its own: a chosen speed is filled in either look.)
void expectInLook(QColor ground, bool night, const std::string& what) {
    const double luminance = testing::relativeLuminance(ground);
    if (night) {
        EXPECT_LT(luminance, 0.18) << what << " on " << ground.name().toStdString() << " in the dark look";
    } else {
        EXPECT_GT(luminance, 0.18) << what << " on " << ground.name().toStdString() << " in the light look";
    }
}

void expectLegible(Looked& d, const Scene& scene, const std::string& tag, bool night) {
    test::drainEvents();
    (void)d.window->grabWindow();
    test::drainEvents();
    testing::expectDrawn(*d.window, tag + scene.name);
    const QImage grab = d.window->grabWindow();
    // The texts the scene is there for, read wherever they are drawn; the
    // stock controls the app's window gives its palette are not the
    // screen's to colour here.
    const auto measured = [&](const std::string& name, const std::string& text) {
        return std::find(scene.texts.begin(), scene.texts.end(), name) != scene.texts.end() ||
               std::find(scene.texts.begin(), scene.texts.end(), text) != scene.texts.end();
    };
    std::set<std::string> read;
    for (const testing::TextReading& r : testing::readTexts(*d.window, grab)) {
        if (!measured(r.name, r.text)) continue;
        read.insert(measured(r.name, "") ? r.name : r.text);
        EXPECT_GE(r.glyph, legible) << r.name << " \"" << r.text << "\" on " << r.ground.name().toStdString();
        expectInLook(r.ground, night, r.name + " \"" + r.text + "\"");
    }
    for (const testing::ButtonReading& r : testing::readButtons(*d.window, grab)) {
        if (!measured(r.name, r.text)) continue;
        read.insert(measured(r.name, "") ? r.name : r.text);
        EXPECT_GE(r.legibility(), legible) << r.name << " \"" << r.text << "\": " << r.ink.name().toStdString()
                                           << " on " << r.ground.name().toStdString();
    }
    for (const std::string& text : scene.texts) EXPECT_TRUE(read.count(text)) << text << " was not read";
}

class HorizonLooks : public ::testing::TestWithParam<bool> {};

TEST_P(HorizonLooks, WhatTheScreenHostsIsDrawnInItsLook) {
    const bool night = GetParam();
    for (const Scene& scene : scenes) {
        SCOPED_TRACE(scene.name);
        Looked d;
        ASSERT_NO_FATAL_FAILURE(scene.make(d));
        ASSERT_NO_FATAL_FAILURE(d.show(night));
        ASSERT_NO_FATAL_FAILURE(scene.open(d));
        expectLegible(d, scene, std::string("horizon-look-") + (night ? "dark-" : "light-"), night);
    }
}

// The look turns (at the hour, in the automatic mode) while the screen shows
// what it hosts: the loaded pages and sheets turn with it.
TEST_P(HorizonLooks, WhatTheScreenHostsTurnsWithTheLook) {
    const bool night = GetParam();
    for (const Scene& scene : scenes) {
        SCOPED_TRACE(scene.name);
        Looked d;
        ASSERT_NO_FATAL_FAILURE(scene.make(d));
        ASSERT_NO_FATAL_FAILURE(d.show(!night));
        ASSERT_NO_FATAL_FAILURE(scene.open(d));
        const ClassicPalette turned(night);
        d.window->setColor(turned.page());
        ASSERT_TRUE(d.window->rootObject()->setProperty("colors", QVariant::fromValue(turned)));
        expectLegible(d, scene, std::string("horizon-look-turned-") + (night ? "dark-" : "light-"), night);
    }
}

INSTANTIATE_TEST_SUITE_P(Schemes, HorizonLooks, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace qel
