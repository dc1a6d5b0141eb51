// The call face's QML in an offscreen window, in each state, light and
// dark: items by object name, the exact texts, enabled states, and grabs
// that are not blank and differ from the state before (saved under
// QEL_SCREENSHOTS when it names a folder). Also the call layer over some
// content, and over the popups of its window, which make way for the face.

#include "QELChatUI/Calls/ClassicCallFace.h"
#include "QELChatUI/Calls/ClassicCallSliderRule.h"
#include "QELChatUI/Calls/ClassicVoiceLook.h"
#include "QELChatUI/Shell/ClassicAccessibleButton.h"
#include "QELChatUI/Shell/ClassicChatPattern.h"
#include "QELChatUI/Shell/ClassicPalette.h"
#include "QELChatUI/Shell/ClassicTextScale.h"
#include "QELChatUI/Shell/ClassicTextSize.h"

#include "../Root/RootRender.h"
#include "AccessibleTree.h"
#include "CallFakes.h"
#include "FakeClientClock.h"
#include "HandTextSize.h"
#include "InkBox.h"
#include "SceneWindow.h"

#include <QAccessible>
#include <QDateTime>
#include <QFont>
#include <QQmlEngine>
#include <QQmlComponent>
#include <QStringList>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qel {
namespace {

using namespace qel::testing;
using test::snapshot;

QString u(const char* text) { return QString::fromUtf8(text); }

class FaceScreen : public ::testing::TestWithParam<bool> {
public:
    std::shared_ptr<test::FakeCallHost> host = std::make_shared<test::FakeCallHost>();
    std::shared_ptr<test::FakeCallMailbox> box = std::make_shared<test::FakeCallMailbox>();
    std::shared_ptr<test::FakeMicrophone> microphone = std::make_shared<test::FakeMicrophone>();
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    std::shared_ptr<test::FakeAudioSystem> system = std::make_shared<test::FakeAudioSystem>();
    std::shared_ptr<test::FakeCamera> camera = std::make_shared<test::FakeCamera>();
    std::shared_ptr<test::FakeScreen> screen = std::make_shared<test::FakeScreen>();
    std::shared_ptr<test::FakeCameraAccess> cameraAccess = std::make_shared<test::FakeCameraAccess>();
    std::shared_ptr<ClassicVideoForeground> foreground = ClassicVideoForeground::make();
    ClassicAudioSession session{system};
    std::unique_ptr<ClassicCallFace> face;
    std::unique_ptr<QQuickView> window;
    QImage last;
    double now = 10'000'000;

    bool dark() const { return GetParam(); }
    std::string scheme() const { return dark() ? "dark" : "light"; }

    void show(std::optional<ClassicVoiceSnapshot> call) {
        window.reset();
        face.reset();
        host->key = box.get();
        host->call = call;
        ClassicCallFace::Parts parts;
        parts.host = host;
        parts.box = box;
        parts.microphone = microphone;
        parts.ring = std::make_unique<ClassicForegroundRing>(
            std::make_shared<test::FakeRingSound>(std::make_shared<test::RingLog>()),
            std::make_shared<test::CountingVibration>(), session, clock);
        parts.clock = clock;
        parts.now = [this] { return now; };
        parts.foreground = foreground;
        parts.camera = cameraAccess;
        parts.screenReader = [] { return false; };
        foreground->becameActive();
        box->camera = camera;
        box->screen = screen;
        std::optional<ClassicVoicePreview> preview;
        if (!call) preview = ClassicVoicePreview{test::callID(9), "bob"};
        face = std::make_unique<ClassicCallFace>(std::move(parts), ClassicCallFace::Host{}, call, preview,
                                                 ClassicScenePhase::active);
        window = std::make_unique<QQuickView>();
        window->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        window->setInitialProperties({{QStringLiteral("face"), QVariant::fromValue(face.get())},
                                      {QStringLiteral("colors"), QVariant::fromValue(ClassicPalette(dark()))}});
        window->setResizeMode(QQuickView::SizeRootObjectToView);
        window->resize(430, 860);
        window->setSource(QUrl(QStringLiteral("qrc:/qt/qml/QEL/ChatUI/Qml/Calls/ClassicCallFaceView.qml")));
        ASSERT_EQ(window->status(), QQuickView::Ready)
            << (window->errors().isEmpty() ? std::string() : window->errors().first().toString().toStdString());
        window->show();
        face->shown();
        test::drainEvents();
    }
    void update(ClassicVoiceSnapshot call) {
        host->call = call;
        face->setCall(call);
        test::drainEvents();
    }
    QString text(const char* name) { return textOf(*window, QString::fromUtf8(name)); }
    bool visible(const char* name) { return shows(*window, QString::fromUtf8(name)); }
    bool enabled(const char* name) {
        QQuickItem* item = itemNamed(*window, QString::fromUtf8(name));
        return item != nullptr && item->isEnabled();
    }
    // A drawn grab that differs from the one before.
    void drawn(const std::string& name) {
        expectDrawn(*window, "call-" + name + "-" + scheme());
        const QImage image = window->grabWindow();
        EXPECT_NE(image, last) << name << ": the same picture as the state before";
        last = image;
    }
    // The pictures as the next tick pulls them.
    void pull() {
        if (face->videoPanel()) face->videoPanel()->tick();
        if (face->screenViewer()) face->screenViewer()->tick();
        test::drainEvents();
    }
    // The names a screen reader reads of the shown elements under `under`
    // (the whole window for none), walking the window's accessibility tree.
    std::vector<QString> shownNames(QQuickItem* under) {
        std::vector<QString> names;
        for (QAccessibleInterface* element : test::accessibleElements(*window)) {
            auto* item = qobject_cast<QQuickItem*>(element->object());
            if (item == nullptr || !item->isVisible()) continue;
            bool inside = under == nullptr;
            for (QQuickItem* at = item; at != nullptr && !inside; at = at->parentItem()) inside = at == under;
            if (inside) names.push_back(element->text(QAccessible::Name));
        }
        return names;
    }
    static bool has(const std::vector<QString>& names, const QString& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    }
    // Every text shown under the item named `root` is read as it is drawn,
    // and every shown button has a name. Texts inside buttons are read by
    // the buttons' labels, the avatar by the name beside it, and the
    // slider's hint row is not read at all.
    void everyShownTextRead(const char* state, const char* root) {
        SCOPED_TRACE(state);
        QQuickItem* top = itemNamed(*window, QString::fromUtf8(root));
        ASSERT_NE(top, nullptr);
        std::vector<QString> names;
        std::vector<QObject*> named;
        for (QAccessibleInterface* element : test::accessibleElements(*window)) {
            names.push_back(element->text(QAccessible::Name));
            if (!names.back().isEmpty()) named.push_back(element->object());
        }
        std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
            if (!item->isVisible()) return;
            const QString name = item->objectName();
            if (item->inherits("QQuickAbstractButton")) {
                EXPECT_NE(std::find(named.begin(), named.end(), item), named.end())
                    << name.toStdString() << ": a button without a name";
                return;
            }
            if (name == QStringLiteral("call-avatar") || name == QStringLiteral("call-slider-hints")) return;
            const QString drawn = item->property("text").toString();
            if ((item->inherits("QQuickText") || item->inherits("QQuickTextEdit")) && !drawn.isEmpty()) {
                EXPECT_TRUE(has(names, drawn)) << name.toStdString() << ": " << drawn.toStdString();
            }
            for (QQuickItem* child : item->childItems()) visit(child);
        };
        visit(top);
    }
    void TearDown() override {
        cameraAccess->answer(false);
        microphone->answer(false);
        box->release();
        test::drainEvents();
        window.reset();
        face.reset();
        test::drainEvents();
        clock->tick();
        test::drainEvents();
    }
};

TEST_P(FaceScreen, EveryState) {
    show(std::nullopt);
    EXPECT_EQ(text("call-peer"), u("@bob"));
    EXPECT_EQ(text("call-state"), u("Голосовой звонок"));
    EXPECT_TRUE(visible("call-avatar"));
    EXPECT_FALSE(visible("call-duration"));
    EXPECT_FALSE(visible("call-route"));
    EXPECT_TRUE(visible("call-cancel") && visible("call-place"));
    EXPECT_EQ(textOf(*window, QStringLiteral("call-cancel")), u("Отмена"));
    EXPECT_EQ(textOf(*window, QStringLiteral("call-place")), u("Позвонить"));
    EXPECT_TRUE(enabled("call-place"));
    EXPECT_FALSE(visible("call-end"));
    drawn("preview");

    microphone->hold = true;
    click(*window, QStringLiteral("call-place"));
    test::drainEvents();
    EXPECT_FALSE(enabled("call-place"));
    microphone->answer(false);
    test::drainEvents();
    EXPECT_TRUE(visible("call-prompt"));
    EXPECT_FALSE(visible("call-controls"));
    EXPECT_EQ(text("call-prompt-continue"), u("Продолжить без микрофона"));
    EXPECT_EQ(text("call-prompt-cancel"), u("Отмена"));
    drawn("no-microphone");
    click(*window, QStringLiteral("call-prompt-cancel"));
    test::drainEvents();
    EXPECT_TRUE(visible("call-controls"));
    EXPECT_FALSE(visible("call-prompt"));

    show(snapshot(ClassicVoicePhase::connecting));
    EXPECT_EQ(text("call-state"), u("Устанавливаем связь…"));
    EXPECT_TRUE(visible("call-end"));
    EXPECT_EQ(text("call-end"), u("Завершить"));
    EXPECT_FALSE(visible("call-mute") || visible("call-speaker") || visible("call-cancel"));
    drawn("connecting");

    update(snapshot(ClassicVoicePhase::calling));
    EXPECT_EQ(text("call-state"), u("Вызов…"));
    drawn("calling");

    show(snapshot(ClassicVoicePhase::incoming));
    EXPECT_EQ(text("call-state"), u("Входящий звонок"));
    EXPECT_TRUE(visible("call-slider"));
    EXPECT_FALSE(visible("call-controls"));
    EXPECT_EQ(text("call-slider-prompt"), u("выберите состояние"));
    EXPECT_EQ(text("call-slider-decline"), u("|0⟩"));
    EXPECT_EQ(text("call-slider-accept"), u("|1⟩"));
    drawn("incoming");
    microphone->hold = true;
    click(*window, QStringLiteral("call-slider-accept"));
    test::drainEvents();
    EXPECT_EQ(microphone->asked, 2);
    microphone->answer(true);
    test::drainEvents();
    EXPECT_EQ(box->calls.back(), "answer " + test::callID(1).text() + " mic");

    ClassicVoiceSnapshot active = snapshot(ClassicVoicePhase::active);
    active.startedMS = 10'000'000 - 65'000;
    active.path = "udp";
    update(active);
    EXPECT_EQ(text("call-state"), u("Идёт звонок"));
    EXPECT_EQ(text("call-duration"), u("01:05"));
    EXPECT_EQ(text("call-route"), u("Через сервер QEL · звук по UDP"));
    EXPECT_EQ(text("call-encryption"), u("Сквозное шифрование"));
    EXPECT_FALSE(visible("call-peer-muted"));
    EXPECT_EQ(text("call-mute"), u("Микрофон"));
    EXPECT_EQ(text("call-speaker"), u("Громкая связь"));
    EXPECT_EQ(findNamed(*window, QStringLiteral("call-speaker"))->property("accessibleValue").toString(),
              u("Выключена"));
    EXPECT_EQ(text("call-open-chat"), u("В чат"));
    EXPECT_TRUE(enabled("call-mute"));
    drawn("active-udp");

    active.path = "tcp";
    active.peerMuted = true;
    active.muted = true;
    active.speaker = true;
    active.peerSpeaker = true;
    update(active);
    EXPECT_EQ(text("call-route"), u("Через сервер QEL · звук по TCP"));
    EXPECT_EQ(text("call-peer-muted"), u("Микрофон собеседника выключен"));
    EXPECT_EQ(text("call-peer-speaker"), u("У собеседника включена громкая связь"));
    EXPECT_EQ(text("call-mute"), u("Микрофон выкл."));
    EXPECT_EQ(findNamed(*window, QStringLiteral("call-speaker"))->property("accessibleValue").toString(),
              u("Включена"));
    drawn("active-tcp-peer-muted");

    active.peerSpeaker = false;
    active.microphone = false;
    update(active);
    EXPECT_EQ(text("call-peer-speaker"), u("Собеседник выключил громкую связь"));
    EXPECT_EQ(text("call-no-microphone"), u("Вы слушаете без микрофона"));
    EXPECT_FALSE(enabled("call-mute"));
    drawn("active-no-microphone");

    click(*window, QStringLiteral("call-end"));
    test::drainEvents();
    EXPECT_EQ(box->calls.back(), "end " + test::callID(1).text());
    ClassicVoiceSnapshot ended = active;
    ended.phase = ClassicVoicePhase::ended;
    ended.message = "Вызов завершён";
    update(ended);
    now += 120'000;
    face->durationChanged();
    test::drainEvents();
    EXPECT_EQ(text("call-state"), u("Вызов завершён"));
    EXPECT_EQ(text("call-duration"), u("01:05"));
    EXPECT_TRUE(visible("call-close"));
    EXPECT_EQ(text("call-close"), u("Закрыть"));
    EXPECT_FALSE(visible("call-end") || visible("call-mute") || visible("call-route") || visible("call-open-chat"));
    drawn("ended");
    click(*window, QStringLiteral("call-close"));
    test::drainEvents();
    EXPECT_EQ(box->calls.back(), "dismiss " + test::callID(1).text());
}

// The face's layers: the chat tile's pattern in the tile tint behind a
// column at least as tall as the face less its padding, so that the
// controls sit at the bottom.
TEST_P(FaceScreen, TheTileAndTheColumn) {
    show(std::nullopt);
    auto* tile = qobject_cast<ClassicChatPattern*>(itemNamed(*window, QStringLiteral("call-tile")));
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->source(), QUrl(QString::fromLatin1(ClassicChatPattern::tileSource)));
    EXPECT_EQ(tile->color(), dark() ? QColor(0x2C5F93) : QColor(0xD3DFE9));
    EXPECT_DOUBLE_EQ(tile->opacity(), 0.39);

    // The face is what the capture shield leaves under its lines.
    QQuickItem* slot = itemNamed(*window, QStringLiteral("capture-slot"));
    QQuickItem* column = itemNamed(*window, QStringLiteral("call-column"));
    QQuickItem* controls = itemNamed(*window, QStringLiteral("call-controls"));
    ASSERT_TRUE(slot && column && controls);
    const double top = slot->mapToScene(QPointF(0, 0)).y();
    EXPECT_DOUBLE_EQ(top + slot->height(), 860);
    EXPECT_EQ(tile->mapToScene(QPointF(0, 0)).y(), top);
    EXPECT_DOUBLE_EQ(column->height(), slot->height() - 44);
    EXPECT_DOUBLE_EQ(column->mapToScene(QPointF(0, 0)).y(), top + 22);
    // Nothing below the controls of a preview: their bottom is the column's,
    // 22 points above the bottom of the face.
    EXPECT_NEAR(controls->mapToScene(QPointF(0, controls->height())).y(), 860 - 22, 0.5);
    // The two spacers share the room: the avatar has come down too.
    QQuickItem* avatar = itemNamed(*window, QStringLiteral("call-avatar"));
    ASSERT_NE(avatar, nullptr);
    EXPECT_GT(avatar->mapToScene(QPointF(0, 0)).y(), top + 22 + 16 + 8 + 1);

    // A short face: the column keeps its own height and scrolls.
    window->resize(430, 300);
    test::drainEvents();
    EXPECT_GT(column->height(), slot->height() - 44);
    EXPECT_DOUBLE_EQ(column->height(), column->implicitHeight());
}

// The slider's wave moves only while the scene is active and motion is not
// reduced, and reads time 0 while it stands; the photon eases back to the
// centre after a drag in 0.22 s, at once with reduced motion.
TEST_P(FaceScreen, TheSliderStandsStillAndEasesBack) {
    show(snapshot(ClassicVoicePhase::incoming));
    QObject* slider = findNamed(*window, QStringLiteral("call-slider"));
    QObject* frames = findNamed(*window, QStringLiteral("call-slider-clock"));
    ASSERT_TRUE(slider && frames);
    auto* rule = slider->property("rule").value<ClassicCallSliderRule*>();
    ASSERT_NE(rule, nullptr);
    EXPECT_TRUE(frames->property("running").toBool());
    // Five seconds on screen: the wave runs at four.
    rule->setEpoch(static_cast<double>(QDateTime::currentMSecsSinceEpoch()) - 5'000);
    EXPECT_TRUE(test::waitUntil([&] { return rule->time() >= 4; }));

    face->setScenePhase(ClassicScenePhase::inactive);
    EXPECT_TRUE(slider->property("still").toBool());
    EXPECT_FALSE(frames->property("running").toBool());
    EXPECT_EQ(rule->time(), 0);
    face->setScenePhase(ClassicScenePhase::active);
    EXPECT_FALSE(slider->property("still").toBool());
    EXPECT_TRUE(frames->property("running").toBool());
    EXPECT_TRUE(test::waitUntil([&] { return rule->time() >= 4; }));
    face->setReduced(true);
    EXPECT_TRUE(slider->property("still").toBool());
    EXPECT_FALSE(frames->property("running").toBool());
    EXPECT_EQ(rule->time(), 0);
    drawn("slider-still");
    face->setReduced(false);

    QQuickItem* grip = itemNamed(*window, QStringLiteral("call-slider-grip"));
    ASSERT_NE(grip, nullptr);
    const double travel = rule->travel();
    const double centre = grip->x();
    rule->move(0.5 * travel);
    EXPECT_DOUBLE_EQ(grip->x(), centre + 0.5 * travel);
    rule->release(0.5 * travel);
    EXPECT_DOUBLE_EQ(grip->x(), centre + 0.5 * travel);
    EXPECT_TRUE(test::waitUntil([&] { return grip->x() > centre && grip->x() < centre + 0.5 * travel; }));
    EXPECT_TRUE(test::waitUntil([&] { return grip->x() == centre; }));
    EXPECT_TRUE(box->calls.empty());

    face->setReduced(true);
    rule->move(-0.5 * travel);
    EXPECT_DOUBLE_EQ(grip->x(), centre - 0.5 * travel);
    rule->cancel();
    EXPECT_DOUBLE_EQ(grip->x(), centre);
}

TEST_P(FaceScreen, TheErrorLine) {
    show(snapshot(ClassicVoicePhase::incoming));
    drawn("incoming-before-error");
    box->failure = std::make_exception_ptr(std::runtime_error("x"));
    face->ask();
    test::drainEvents();
    EXPECT_EQ(text("call-error"), u("Не удалось начать звонок."));
    EXPECT_TRUE(visible("call-slider"));
    drawn("error");
}

// A picture with a gradient and a bright block, so that a grab shows it.
ClassicVideoPicture scene(int width, int height, std::uint8_t tone) {
    ClassicVideoPicture p;
    p.image.width = width;
    p.image.height = height;
    p.image.rgba.resize(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            auto* px = &p.image.rgba[(static_cast<std::size_t>(y) * width + x) * 4];
            const bool block = x > width / 3 && x < width / 2 && y > height / 3 && y < height / 2;
            px[0] = static_cast<std::uint8_t>(block ? 255 : x * 255 / width);
            px[1] = block ? std::uint8_t{255} : tone;
            px[2] = static_cast<std::uint8_t>(y * 255 / height);
            px[3] = 255;
        }
    }
    return p;
}

// A picture of one colour.
ClassicVideoPicture plain(int width, int height, QColor colour) {
    ClassicVideoPicture p;
    p.image.width = width;
    p.image.height = height;
    p.image.rgba.resize(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < p.image.rgba.size(); i += 4) {
        p.image.rgba[i] = static_cast<std::uint8_t>(colour.red());
        p.image.rgba[i + 1] = static_cast<std::uint8_t>(colour.green());
        p.image.rgba[i + 2] = static_cast<std::uint8_t>(colour.blue());
        p.image.rgba[i + 3] = 255;
    }
    return p;
}

bool near(QColor a, QColor b, int tolerance = 40) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// The pictures as drawn: the panel's large picture cut to its corners of
// 12, the inset cut to its corners of 8 with the white line over the
// picture, and the full-screen inset the same; pictures that fill their
// frames exactly, so only a real cut leaves the corners free.
TEST_P(FaceScreen, ThePicturesAreCutToTheirRoundedCorners) {
    const QColor peer(220, 30, 30);
    const QColor own(30, 200, 60);
    ClassicVoiceSnapshot active = snapshot(ClassicVoicePhase::active);
    active.startedMS = 10'000'000 - 5'000;
    active.path = "udp";
    active.video.available = true;
    active.video.sending = true;
    active.video.watching = true;
    show(active);
    QQuickItem* pictures = itemNamed(*window, QStringLiteral("call-video-picture"));
    ASSERT_NE(pictures, nullptr);
    ASSERT_TRUE(visible("call-video-picture"));
    camera->their = plain(static_cast<int>(pictures->width()), static_cast<int>(pictures->height()), peer);
    camera->own = plain(75, 100, own);
    pull();
    ASSERT_TRUE(visible("call-video-main"));
    ASSERT_TRUE(visible("call-video-inset"));

    struct Probe {
        const char* name;
        const char* item;
        QPointF at;  // in the item, or from its far edges when negative
        std::function<bool(QColor)> expected;
    };
    const auto is = [](QColor c) { return std::function<bool(QColor)>([c](QColor got) { return near(got, c); }); };
    const auto isNot = [](QColor c) { return std::function<bool(QColor)>([c](QColor got) { return !near(got, c); }); };
    const auto white = std::function<bool(QColor)>(
        [](QColor got) { return got.red() > 200 && got.green() > 200 && got.blue() > 200; });
    const auto check = [&](const std::vector<Probe>& probes) {
        const QImage grab = window->grabWindow();
        for (const Probe& p : probes) {
            SCOPED_TRACE(p.name);
            QQuickItem* item = itemNamed(*window, QString::fromUtf8(p.item));
            ASSERT_NE(item, nullptr);
            const QPointF local(p.at.x() < 0 ? item->width() + p.at.x() : p.at.x(),
                                p.at.y() < 0 ? item->height() + p.at.y() : p.at.y());
            const QPointF at = item->mapToScene(local);
            const QPoint scene(static_cast<int>(std::floor(at.x())), static_cast<int>(std::floor(at.y())));
            const QColor got = grab.pixelColor(scene);
            EXPECT_TRUE(p.expected(got)) << "at " << scene.x() << "," << scene.y() << ": "
                                         << got.name().toStdString();
        }
    };
    check({
        {"panel, top left corner", "call-video-picture", {0.5, 0.5}, isNot(peer)},
        {"panel, top right corner", "call-video-picture", {-1.5, 0.5}, isNot(peer)},
        {"panel, bottom left corner", "call-video-picture", {0.5, -1.5}, isNot(peer)},
        {"panel, bottom right corner", "call-video-picture", {-1.5, -1.5}, isNot(peer)},
        {"panel, inside its corner", "call-video-picture", {12, 12}, is(peer)},
        {"inset, top left corner: the large picture", "call-video-inset", {0.5, 0.5}, is(peer)},
        {"inset, bottom right corner: the large picture", "call-video-inset", {-1.5, -1.5}, is(peer)},
        {"inset, its line over the picture", "call-video-inset", {0.2, 50}, white},
        {"inset, inside", "call-video-inset", {37, 50}, is(own)},
    });

    click(*window, QStringLiteral("call-video-expand"));
    test::drainEvents();
    QQuickItem* layer = itemNamed(*window, QStringLiteral("call-full-layer"));
    ASSERT_NE(layer, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return layer->opacity() == 1; }));
    ASSERT_TRUE(visible("call-full-inset"));
    check({
        {"full inset, top left corner", "call-full-inset", {0.5, 0.5}, isNot(own)},
        {"full inset, top right corner", "call-full-inset", {-1.5, 0.5}, isNot(own)},
        {"full inset, bottom left corner", "call-full-inset", {0.5, -1.5}, isNot(own)},
        {"full inset, its line over the picture", "call-full-inset", {0.2, 50}, white},
        {"full inset, inside", "call-full-inset", {37, 50}, is(own)},
    });
}

// The slider's caps are the ends of its capsule: round on the outside,
// straight where they meet the middle, with the track's outline kept.
TEST_P(FaceScreen, TheSlidersCapsAreTheEndsOfItsCapsule) {
    show(snapshot(ClassicVoicePhase::incoming));
    (void)window->grabWindow();
    ASSERT_TRUE(test::waitUntil([&] { return visible("call-slider"); }, std::chrono::seconds(5)));
    const QImage grab = window->grabWindow();
    struct Probe {
        const char* name;
        const char* cap;
        QColor colour;
        QPointF at;  // from the cap's near edges; negative from its far ones
        bool capColour;
    };
    const QColor red = ClassicVoiceLook::red();
    const QColor green(43, 143, 82);
    const Probe probes[] = {
        {"decline, outer top corner", "call-slider-decline", red, {1.5, 1.5}, false},
        {"decline, inner top corner", "call-slider-decline", red, {-1.5, 2.5}, true},
        {"decline, inner bottom corner", "call-slider-decline", red, {-1.5, -2.5}, true},
        {"decline, middle", "call-slider-decline", red, {10, 32}, true},
        {"accept, outer top corner", "call-slider-accept", green, {-1.5, 1.5}, false},
        {"accept, inner top corner", "call-slider-accept", green, {1.5, 2.5}, true},
        {"accept, inner bottom corner", "call-slider-accept", green, {1.5, -2.5}, true},
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.name);
        QQuickItem* cap = itemNamed(*window, QString::fromUtf8(p.cap));
        ASSERT_NE(cap, nullptr);
        const QPointF local(p.at.x() < 0 ? cap->width() + p.at.x() : p.at.x(),
                            p.at.y() < 0 ? cap->height() + p.at.y() : p.at.y());
        const QPointF at = cap->mapToScene(local);
        const QColor got = grab.pixelColor(static_cast<int>(std::floor(at.x())), static_cast<int>(std::floor(at.y())));
        EXPECT_EQ(near(got, p.colour), p.capColour) << got.name().toStdString();
    }
}

// What a screen reader reads of the face: every text the face draws, text
// buttons by their titles, and the incoming call's slider as its prompt and
// its two caps alone.
TEST_P(FaceScreen, AScreenReaderReadsWhatTheFaceShows) {
    show(snapshot(ClassicVoicePhase::incoming));
    ASSERT_TRUE(test::waitUntil([&] { return visible("call-slider"); }, std::chrono::seconds(5)));
    const std::vector<QString> slider = shownNames(itemNamed(*window, QStringLiteral("call-slider")));
    EXPECT_EQ(slider, (std::vector<QString>{u("выберите состояние"), u("Отклонить"), u("Принять")}));
    const std::vector<QString> ringing = shownNames(nullptr);
    EXPECT_TRUE(has(ringing, u("@bob")));
    everyShownTextRead("incoming", "call-column");

    show(snapshot(ClassicVoicePhase::active));
    const std::vector<QString> talking = shownNames(nullptr);
    EXPECT_TRUE(has(talking, u("@bob")));
    EXPECT_TRUE(has(talking, u("В чат")));
    everyShownTextRead("active", "call-column");

    show(std::nullopt);
    microphone->hold = true;
    click(*window, QStringLiteral("call-place"));
    test::drainEvents();
    microphone->answer(false);
    test::drainEvents();
    ASSERT_TRUE(visible("call-prompt"));
    const std::vector<QString> prompt = shownNames(nullptr);
    EXPECT_TRUE(has(prompt, u("Продолжить без микрофона")));
    EXPECT_TRUE(has(prompt, u("Отмена")));
    everyShownTextRead("microphone prompt", "call-column");
}

// The camera and shared-screen panels and the shared-screen viewer are
// read as they are drawn: their lines as texts, their buttons by title.
TEST_P(FaceScreen, AScreenReaderReadsThePanelsAndTheViewer) {
    ClassicVoiceSnapshot active = snapshot(ClassicVoicePhase::active);
    active.startedMS = 10'000'000 - 5'000;
    active.path = "tcp";
    active.video.blockedByTCP = true;
    active.screen.offered = true;
    show(active);
    ASSERT_TRUE(visible("call-video-tcp") && visible("call-screen-tcp"));
    EXPECT_TRUE(has(shownNames(nullptr), u("Включить камеру")));
    everyShownTextRead("over TCP", "call-column");

    active.path = "udp";
    active.video = {};
    active.video.available = true;
    active.video.offered = true;
    active.screen.audio = true;
    update(active);
    ASSERT_TRUE(visible("call-video-offer") && visible("call-screen-audio"));
    const std::vector<QString> offered = shownNames(nullptr);
    EXPECT_TRUE(has(offered, u("Собеседник включил камеру")));
    EXPECT_TRUE(has(offered, u("Смотреть видео")));
    EXPECT_TRUE(has(offered, u("Собеседник показывает экран")));
    EXPECT_TRUE(has(offered, u("Смотреть")));
    everyShownTextRead("offered", "call-column");

    cameraAccess->granted = false;
    click(*window, QStringLiteral("call-camera"));
    test::drainEvents();
    ASSERT_TRUE(visible("call-video-denial"));
    everyShownTextRead("camera refused", "call-column");

    active.screen.watching = true;
    update(active);
    ASSERT_TRUE(visible("call-screen-viewer") && visible("call-screen-waiting"));
    EXPECT_TRUE(has(shownNames(nullptr), u("Ждём изображение экрана…")));
    everyShownTextRead("viewer waiting", "call-screen-viewer");
}

TEST_P(FaceScreen, CameraStates) {
    ClassicVoiceSnapshot active = snapshot(ClassicVoicePhase::active);
    active.startedMS = 10'000'000 - 5'000;
    active.path = "tcp";
    active.video.blockedByTCP = true;
    show(active);
    EXPECT_EQ(text("call-state"), u("Идёт звонок"));
    EXPECT_EQ(text("call-video-tcp"), u("Видео недоступно: звонок идёт по TCP"));
    EXPECT_TRUE(visible("call-camera"));
    EXPECT_EQ(text("call-camera"), u("Включить камеру"));
    EXPECT_FALSE(enabled("call-camera"));
    EXPECT_FALSE(visible("call-video-watch"));
    drawn("video-over-tcp");

    active.path = "udp";
    active.video.blockedByTCP = false;
    active.video.available = true;
    active.video.offered = true;
    update(active);
    EXPECT_FALSE(visible("call-video-tcp"));
    EXPECT_TRUE(enabled("call-camera"));
    EXPECT_EQ(text("call-video-offer"), u("Собеседник включил камеру"));
    EXPECT_EQ(text("call-video-watch"), u("Смотреть видео"));
    EXPECT_FALSE(visible("call-video-picture"));
    drawn("video-offered");

    // The camera refused: the denial line.
    cameraAccess->granted = false;
    click(*window, QStringLiteral("call-camera"));
    test::drainEvents();
    EXPECT_EQ(text("call-video-denial"),
              u("Разрешите QEL доступ к камере в настройках устройства. Голосовой звонок продолжается."));
    drawn("video-denied");

    // Granted: the mailbox is asked, and the snapshot says the camera sends.
    cameraAccess->granted = true;
    click(*window, QStringLiteral("call-camera"));
    test::drainEvents();
    EXPECT_EQ(box->calls.back(), "camera " + test::callID(1).text() + " on permit");
    active.video.sending = true;
    update(active);
    EXPECT_EQ(text("call-state"), u("Видеозвонок"));
    EXPECT_FALSE(visible("call-avatar"));
    EXPECT_TRUE(visible("call-video-picture"));
    EXPECT_EQ(text("call-video-waiting"), u("Открываем камеру…"));
    EXPECT_EQ(text("call-camera"), u("Выключить камеру"));
    EXPECT_TRUE(visible("call-camera-switch"));
    EXPECT_EQ(text("call-video-sending"), u("Ваша камера включена"));
    drawn("camera-opening");

    camera->own = scene(160, 120, 40);
    pull();
    EXPECT_TRUE(visible("call-video-main"));
    EXPECT_FALSE(visible("call-video-waiting"));
    drawn("camera-sending");

    // Watching the peer too: the peer large, the own as the inset.
    active.video.watching = true;
    active.video.peerWatching = true;
    update(active);
    camera->their = scene(320, 180, 200);
    pull();
    EXPECT_EQ(text("call-video-watch"), u("Скрыть видео"));
    EXPECT_FALSE(visible("call-video-offer"));
    EXPECT_TRUE(visible("call-video-inset"));
    EXPECT_EQ(text("call-video-sending"), u("Собеседник смотрит ваше видео"));
    drawn("camera-watching");

    // Full screen, controls shown.
    click(*window, QStringLiteral("call-video-expand"));
    test::drainEvents();
    QQuickItem* layer = itemNamed(*window, QStringLiteral("call-full-layer"));
    ASSERT_NE(layer, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return layer->opacity() == 1; }));
    ASSERT_TRUE(visible("call-video-full"));
    EXPECT_TRUE(visible("call-full-main"));
    EXPECT_TRUE(visible("call-full-inset"));
    EXPECT_TRUE(visible("call-full-bar"));
    EXPECT_EQ(text("call-full-mute"), u("Выключить микрофон"));
    EXPECT_EQ(text("call-full-camera"), u("Выключить камеру"));
    EXPECT_EQ(text("call-full-switch"), u("Сменить камеру"));
    EXPECT_EQ(text("call-full-turn"), u("Повернуть изображение"));
    EXPECT_EQ(text("call-full-end"), u("Завершить"));
    EXPECT_EQ(text("call-video-collapse"), u("Свернуть"));
    EXPECT_TRUE(enabled("call-full-end"));
    drawn("full-controls");
    // Only the full-screen video is read: nothing of the face beneath it.
    EXPECT_TRUE(test::reachable(*window, itemNamed(*window, QStringLiteral("call-full-end"))));
    EXPECT_EQ(test::reachableUnder(*window, itemNamed(*window, QStringLiteral("call-column"))), 0);

    // The turn control turns the landscape picture (eased: drawn once turned).
    click(*window, QStringLiteral("call-full-turn"));
    test::drainEvents();
    EXPECT_TRUE(face->full().turned);
    EXPECT_TRUE(test::waitUntil(
        [&] { return itemNamed(*window, QStringLiteral("call-full-main"))->property("turn").toDouble() == 1; }));
    drawn("full-turned");

    // 3 s without a touch: the controls fade out and stop taking taps.
    clock->tick();
    test::drainEvents();
    EXPECT_FALSE(face->full().controls);
    EXPECT_TRUE(test::waitUntil([&] { return !visible("call-full-bar"); }));
    EXPECT_FALSE(enabled("call-full-end"));
    drawn("full-hidden");

    // The collapse control (after a tap brings it back) returns to the face.
    face->fullVideo()->tap();
    test::drainEvents();
    EXPECT_TRUE(test::waitUntil([&] { return itemNamed(*window, QStringLiteral("call-full-bar"))->opacity() == 1; }));
    click(*window, QStringLiteral("call-video-collapse"));
    test::drainEvents();
    EXPECT_TRUE(test::waitUntil([&] { return !findNamed(*window, QStringLiteral("call-video-full")); }));
    EXPECT_TRUE(visible("call-video-picture"));
    EXPECT_TRUE(test::reachable(*window, itemNamed(*window, QStringLiteral("call-video-watch"))));
}

// The full-screen video comes and goes with an eased fade of 0.18 s when
// the user opens or closes it, at once when it stops being allowed, and at
// once with reduced motion.
TEST_P(FaceScreen, TheFullScreenVideoFades) {
    ClassicVoiceSnapshot active = snapshot(ClassicVoicePhase::active);
    active.startedMS = 10'000'000 - 5'000;
    active.path = "udp";
    active.video.available = true;
    active.video.sending = true;
    active.video.watching = true;
    show(active);
    camera->own = scene(160, 120, 40);
    camera->their = scene(320, 180, 200);
    pull();
    ASSERT_TRUE(face->videoPanel() && face->videoPanel()->actions());
    QQuickItem* layer = itemNamed(*window, QStringLiteral("call-full-layer"));
    ASSERT_NE(layer, nullptr);
    EXPECT_FALSE(layer->isVisible());

    // Opened: it starts transparent and eases in.
    face->expandVideo();
    EXPECT_EQ(face->fullFade(), 180);
    EXPECT_EQ(layer->opacity(), 0);
    EXPECT_TRUE(test::waitUntil([&] { return layer->opacity() == 1; }));
    ASSERT_TRUE(visible("call-video-full"));
    drawn("full-faded-in");
    // Its controls hide and show at the same pace.
    QQuickItem* bar = itemNamed(*window, QStringLiteral("call-full-bar"));
    ASSERT_NE(bar, nullptr);
    face->fullVideo()->tap();
    EXPECT_FALSE(face->full().controls);
    EXPECT_EQ(bar->opacity(), 1);
    EXPECT_TRUE(test::waitUntil([&] { return bar->opacity() == 0; }));
    face->fullVideo()->tap();
    EXPECT_EQ(bar->opacity(), 0);
    EXPECT_TRUE(test::waitUntil([&] { return bar->opacity() == 1; }));

    // Closed by the user: it stays while it fades out.
    face->collapseVideo();
    EXPECT_EQ(layer->opacity(), 1);
    EXPECT_TRUE(findNamed(*window, QStringLiteral("call-video-full")));
    EXPECT_TRUE(test::waitUntil([&] { return !findNamed(*window, QStringLiteral("call-video-full")); }));
    EXPECT_FALSE(layer->isVisible());

    // Closed because the watching and the camera stopped: gone at once.
    face->expandVideo();
    EXPECT_TRUE(test::waitUntil([&] { return layer->opacity() == 1; }));
    active.video.watching = false;
    active.video.sending = false;
    host->call = active;
    face->setCall(active);
    EXPECT_EQ(layer->opacity(), 0);
    EXPECT_FALSE(layer->isVisible());
    EXPECT_TRUE(test::waitUntil([&] { return !findNamed(*window, QStringLiteral("call-video-full")); }));

    // Reduced motion: in and out at once.
    active.video.watching = true;
    active.video.sending = true;
    update(active);
    pull();
    face->setReduced(true);
    face->expandVideo();
    EXPECT_EQ(layer->opacity(), 1);
    bar = itemNamed(*window, QStringLiteral("call-full-bar"));
    ASSERT_NE(bar, nullptr);
    face->fullVideo()->tap();
    EXPECT_EQ(bar->opacity(), 0);
    face->fullVideo()->tap();
    EXPECT_EQ(bar->opacity(), 1);
    face->collapseVideo();
    EXPECT_EQ(layer->opacity(), 0);
    EXPECT_TRUE(test::waitUntil([&] { return !findNamed(*window, QStringLiteral("call-video-full")); }));
}

// What the full-screen video's state changes on the face moves at the
// face's pace: the panel's pictures fade to black as the full-screen video
// opens and come back as it closes, and the picture makes its quarter turn
// and turns back, each an eased 0.18 s; a turn the screen brings (it went
// wide) is at once, and with reduced motion everything is.
TEST_P(FaceScreen, TheTurnAndThePanelsPicturesMoveAtTheFacesPace) {
    ClassicVoiceSnapshot active = snapshot(ClassicVoicePhase::active);
    active.startedMS = 10'000'000 - 5'000;
    active.path = "udp";
    active.video.available = true;
    active.video.sending = true;
    active.video.watching = true;
    show(active);
    camera->own = scene(160, 120, 40);
    camera->their = scene(320, 180, 200);
    pull();
    ASSERT_TRUE(face->videoPanel() && face->videoPanel()->actions());
    QQuickItem* content = itemNamed(*window, QStringLiteral("call-video-content"));
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->opacity(), 1);
    EXPECT_TRUE(visible("call-video-main"));
    EXPECT_TRUE(visible("call-video-inset"));

    // Opened: the panel's pictures stay while they fade to black.
    face->expandVideo();
    EXPECT_EQ(face->videoPanel()->expandFade(), 180);
    EXPECT_EQ(content->opacity(), 1);
    EXPECT_TRUE(visible("call-video-main"));
    EXPECT_TRUE(test::waitUntil([&] { return content->opacity() == 0; }));
    EXPECT_FALSE(visible("call-video-main"));
    EXPECT_FALSE(visible("call-video-inset"));

    // The turn control: the picture turns through the quarter turn.
    QQuickItem* layer = itemNamed(*window, QStringLiteral("call-full-layer"));
    ASSERT_NE(layer, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return layer->opacity() == 1; }));
    QQuickItem* main = itemNamed(*window, QStringLiteral("call-full-main"));
    ASSERT_NE(main, nullptr);
    auto turn = [&] { return main->property("turn").toDouble(); };
    EXPECT_EQ(turn(), 0);
    face->fullVideo()->turn();
    ASSERT_TRUE(face->full().turned);
    EXPECT_EQ(face->fullVideo()->turnFade(), 180);
    EXPECT_EQ(turn(), 0);
    bool between = false;
    EXPECT_TRUE(test::waitUntil([&] {
        between = between || (turn() > 0 && turn() < 1);
        return turn() == 1;
    }));
    EXPECT_TRUE(between) << "the turn jumped";
    drawn("full-turned-eased");

    // The screen going wide takes the turn away at once, and back.
    face->fullVideo()->setWide(true);
    EXPECT_EQ(face->fullVideo()->turnFade(), 0);
    EXPECT_EQ(turn(), 0);
    face->fullVideo()->setWide(false);
    EXPECT_EQ(turn(), 1);

    // Closed by the user: the picture turns back as the video fades, and the
    // panel's pictures come back at the same pace.
    face->collapseVideo();
    EXPECT_EQ(content->opacity(), 0);
    EXPECT_TRUE(test::waitUntil([&] { return content->opacity() == 1; }));
    EXPECT_TRUE(visible("call-video-main"));
    EXPECT_TRUE(test::waitUntil([&] { return !findNamed(*window, QStringLiteral("call-video-full")); }));

    // Reduced motion: all at once.
    face->setReduced(true);
    face->expandVideo();
    EXPECT_EQ(face->videoPanel()->expandFade(), 0);
    EXPECT_EQ(content->opacity(), 0);
    EXPECT_FALSE(visible("call-video-main"));
    main = itemNamed(*window, QStringLiteral("call-full-main"));
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(turn(), 0);
    face->fullVideo()->turn();
    EXPECT_EQ(turn(), 1);
    face->fullVideo()->turn();
    EXPECT_EQ(turn(), 0);
    face->collapseVideo();
    EXPECT_EQ(content->opacity(), 1);

    // Closed because the camera and the watching stopped: back at once.
    face->setReduced(false);
    face->expandVideo();
    EXPECT_TRUE(test::waitUntil([&] { return content->opacity() == 0; }));
    active.video.watching = false;
    active.video.sending = false;
    update(active);
    EXPECT_FALSE(face->full().isOpen);
    EXPECT_EQ(content->opacity(), 1);
}

TEST_P(FaceScreen, SharedScreenStates) {
    ClassicVoiceSnapshot active = snapshot(ClassicVoicePhase::active);
    active.startedMS = 10'000'000 - 5'000;
    active.path = "udp";
    show(active);
    drawn("screen-before");

    active.screen.offered = true;
    active.screen.audio = true;
    update(active);
    EXPECT_EQ(text("call-screen-offered"), u("Собеседник показывает экран"));
    EXPECT_EQ(text("call-screen-watch"), u("Смотреть"));
    EXPECT_TRUE(enabled("call-screen-watch"));
    EXPECT_EQ(text("call-screen-audio"), u("Звук компьютера собеседника пока не воспроизводится на устройстве"));
    EXPECT_FALSE(visible("call-screen-tcp"));
    drawn("screen-offered");

    click(*window, QStringLiteral("call-screen-watch"));
    test::drainEvents();
    EXPECT_EQ(box->calls.back(), "screen " + test::callID(1).text() + " on permit");

    active.screen.watching = true;
    update(active);
    ASSERT_TRUE(visible("call-screen-viewer"));
    EXPECT_EQ(text("call-screen-waiting"), u("Ждём изображение экрана…"));
    EXPECT_EQ(text("call-screen-close"), u("Закрыть"));
    drawn("screen-waiting");
    EXPECT_TRUE(test::reachable(*window, itemNamed(*window, QStringLiteral("call-screen-close"))));
    EXPECT_EQ(test::reachableUnder(*window, itemNamed(*window, QStringLiteral("call-column"))), 0);

    screen->latest = scene(640, 400, 90);
    pull();
    EXPECT_TRUE(visible("call-screen-picture"));
    EXPECT_FALSE(visible("call-screen-waiting"));
    drawn("screen-watched");

    face->screenViewer()->pinchEnded(3);
    face->screenViewer()->panEnded(-150, 100);
    test::drainEvents();
    drawn("screen-zoomed");

    click(*window, QStringLiteral("call-screen-close"));
    test::drainEvents();
    EXPECT_EQ(box->calls.back(), "screen " + test::callID(1).text() + " off");
    active.screen.watching = false;
    active.path = "tcp";
    update(active);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(findNamed(*window, QStringLiteral("call-screen-viewer")));
    EXPECT_TRUE(test::reachable(*window, itemNamed(*window, QStringLiteral("call-screen-watch"))));
    EXPECT_EQ(text("call-screen-tcp"), u("Показ экрана недоступен: звонок идёт по TCP"));
    EXPECT_FALSE(enabled("call-screen-watch"));
    drawn("screen-over-tcp");
}

// Opening the shared screen's viewer lays it out without a binding loop
// (the engine warns of one, the close button sizing itself from what it
// holds while what it holds is placed by its size).
TEST_P(FaceScreen, TheSharedScreenViewerOpensWithoutABindingLoop) {
    static QStringList heard;
    heard.clear();
    struct Listening {
        QtMessageHandler before = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& text) { heard << text; });
        ~Listening() { qInstallMessageHandler(before); }
    };
    ClassicVoiceSnapshot active = snapshot(ClassicVoicePhase::active);
    active.path = "udp";
    active.screen.offered = true;
    show(active);
    click(*window, QStringLiteral("call-screen-watch"));
    test::drainEvents();
    {
        Listening listening;
        active.screen.watching = true;
        update(active);
        test::drainEvents();
        ASSERT_TRUE(visible("call-screen-viewer"));
        screen->latest = scene(640, 400, 90);
        pull();
        ASSERT_TRUE(visible("call-screen-picture"));
    }
    for (const QString& text : heard) EXPECT_FALSE(text.contains(QStringLiteral("Binding loop"))) << text.toStdString();
}

// The face's texts in their named text styles are drawn twice as large at
// twice the user's text size: the peer in the title, the state line in the
// third title, the active call's lines in the body style, the camera and
// shared-screen panels' lines in the subheadline and footnote styles, and
// the shared-screen viewer's notes in the footnote style.
TEST_P(FaceScreen, TheTextsFollowTheUsersTextSize) {
    class HandDesktop final : public ClassicDesktopTextScale {
    public:
        void watch(std::function<void(double)> changed) override { said = std::move(changed); }
        std::function<void(double)> said;
    };
    ClassicVoiceSnapshot active = snapshot(ClassicVoicePhase::active);
    active.startedMS = 10'000'000 - 5'000;
    active.path = "tcp";
    active.video.blockedByTCP = true;
    active.screen.offered = true;
    show(active);
    // Wide enough that the panels' lines keep to one line at twice the size.
    window->resize(900, 860);
    ASSERT_TRUE(visible("call-encryption"));
    auto desktop = std::make_unique<HandDesktop>();
    HandDesktop* hand = desktop.get();
    ClassicTextSize size(nullptr, std::move(desktop));
    ClassicWindowTextScale::of(window.get())->setSource(&size);
    test::drainEvents();

    // The glyphs of the text's first line (a longer text may wrap at the
    // larger size), with the face scrolled to the text.
    const auto firstLine = [&](const char* name) {
        test::drainEvents();
        QQuickItem* item = itemNamed(*window, QString::fromUtf8(name));
        EXPECT_NE(item, nullptr) << name;
        if (item == nullptr) return QRect();
        QQuickItem* scroller = item->parentItem();
        while (scroller != nullptr && !scroller->inherits("QQuickFlickable")) scroller = scroller->parentItem();
        if (scroller != nullptr) {
            scroller->setProperty("contentY", 0);
            const double top = item->mapToItem(scroller, QPointF(0, 0)).y();
            const double most = std::max(0.0, scroller->property("contentHeight").toDouble() - scroller->height());
            scroller->setProperty("contentY", std::clamp(top - 40, 0.0, most));
            test::drainEvents();
        }
        const QImage grab = window->grabWindow();
        const QColor ink = item->property("color").value<QColor>();
        const QRect all = test::inkBox(
            grab, item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect(), ink);
        if (all.isEmpty()) return all;
        int bottom = all.top();
        while (bottom < all.bottom() &&
               !test::inkBox(grab, QRect(all.left(), bottom + 1, all.width(), 1), ink).isEmpty())
            ++bottom;
        return test::inkBox(grab, QRect(all.left(), all.top(), all.width(), bottom - all.top() + 1), ink);
    };
    const auto expectTwice = [&](const char* name) {
        SCOPED_TRACE(name);
        hand->said(1.0);
        const QRect regular = firstLine(name);
        hand->said(2.0);
        const QRect large = firstLine(name);
        ASSERT_FALSE(regular.isEmpty());
        ASSERT_FALSE(large.isEmpty());
        EXPECT_NEAR(large.height(), 2.0 * regular.height(), 3.0);
    };
    for (const char* name : {"call-peer", "call-state", "call-route", "call-encryption", "call-video-tcp",
                             "call-screen-offered", "call-screen-tcp"})
        expectTwice(name);

    active.path = "udp";
    active.video = {};
    active.video.available = true;
    active.video.offered = true;
    active.screen.audio = true;
    update(active);
    ASSERT_TRUE(visible("call-video-offer") && visible("call-screen-audio"));
    for (const char* name : {"call-video-offer", "call-screen-audio"}) expectTwice(name);
    // The shared-screen viewer's note over the picture, in the footnote style.
    hand->said(1.0);
    click(*window, QStringLiteral("call-screen-watch"));
    test::drainEvents();
    active.screen.watching = true;
    update(active);
    ASSERT_TRUE(visible("call-screen-viewer"));
    expectTwice("call-screen-note-text");
}

// In a phone's width at twice the user's text size the camera panel's
// lines break inside the window: the offer of the peer's camera, and the
// line under the own camera, with the peer watching and without.
TEST_P(FaceScreen, TheCameraLinesBreakInsideAPhonesWidthAtTwiceTheSize) {
    for (const bool peerWatching : {true, false}) {
        SCOPED_TRACE(peerWatching ? "the peer watching" : "nobody watching");
        ClassicVoiceSnapshot active = snapshot(ClassicVoicePhase::active);
        active.startedMS = 10'000'000 - 5'000;
        active.video.available = true;
        active.video.offered = true;
        active.video.sending = true;
        active.video.peerWatching = peerWatching;
        show(active);
        test::HandTextSize size(window.get());
        size.say(2.0);
        (void)window->grabWindow();
        test::drainEvents();
        for (const char* name : {"call-video-offer", "call-video-sending"}) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(visible(name));
            QQuickItem* line = itemNamed(*window, QString::fromUtf8(name));
            EXPECT_LE(line->property("contentWidth").toReal(), line->width() + 0.5) << "the line runs past its box";
            const QRectF place = line->mapRectToScene(QRectF(0, 0, line->width(), line->height()));
            EXPECT_GE(place.left(), 0);
            EXPECT_LE(place.right(), window->width());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Schemes, FaceScreen, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? "Dark" : "Light"; });

// The slider dragged with the mouse: a release past 0.7 of the travel
// chooses, one short of it only brings the photon back, and a drag the page
// under it takes away (the finger turning to scroll it) chooses nothing,
// however far it went. Each time the photon goes back to the centre, eased
// unless motion is reduced.
TEST(CallSliderDrag, OnlyAReleaseChooses) {
    struct Case {
        const char* name;
        double share;  // of the travel, signed
        bool taken;
        bool reduced;  // the photon jumps back instead of easing back
        int accepts;
        int declines;
    };
    const Case cases[] = {
        {"released past the accept mark", 0.8, false, true, 1, 0},
        {"released past the decline mark", -0.8, false, false, 0, 1},
        {"released short of the mark", 0.5, false, false, 0, 0},
        {"taken away past the accept mark", 0.8, true, true, 0, 0},
        {"taken away past the decline mark", -0.8, true, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::SceneWindow host(QSize(400, 300));
        QQuickView& window = host.window;
        auto* page = host.show(R"(
import QtQuick
import QEL.ChatUI
Item {
    id: page
    width: 400; height: 300
    property int accepts: 0
    property int declines: 0
    ClassicCallSlider {
        y: 40; width: 390
        still: true
        onAccepted: page.accepts += 1
        onDeclined: page.declines += 1
    }
}
)", QStringLiteral("SliderDrag.qml"));
        ASSERT_NE(page, nullptr);
        QObject* root = host.root.get();
        auto* grip = qobject_cast<QQuickItem*>(findUnder(page, QStringLiteral("call-slider-grip")));
        QObject* slider = findUnder(page, QStringLiteral("call-slider"));
        ASSERT_TRUE(grip && slider);
        auto* rule = slider->property("rule").value<ClassicCallSliderRule*>();
        ASSERT_NE(rule, nullptr);
        slider->setProperty("reduced", c.reduced);
        const double centre = grip->x();

        const QPoint start = grip->mapToScene(QPointF(grip->width() / 2, grip->height() / 2)).toPoint();
        const int dx = static_cast<int>(std::lround(c.share * rule->travel()));
        QTest::mousePress(&window, Qt::LeftButton, Qt::NoModifier, start);
        for (int step = 1; step <= 10; ++step) QTest::mouseMove(&window, start + QPoint(dx * step / 10, 0));
        EXPECT_TRUE(rule->tracking());
        EXPECT_DOUBLE_EQ(rule->dragging(), dx);
        QPoint end = start + QPoint(dx, 0);
        if (c.taken) {
            // The page takes the mouse while the next move is delivered, as
            // a scrolling page does once the finger turns.
            bool take = true;
            const auto taking = QObject::connect(rule, &ClassicCallSliderRule::changed, [&] {
                if (std::exchange(take, false)) page->grabMouse();
            });
            end += QPoint(dx > 0 ? 1 : -1, 0);
            QTest::mouseMove(&window, end);
            QObject::disconnect(taking);
            ASSERT_FALSE(take);
            EXPECT_EQ(window.mouseGrabberItem(), page);
        }
        QTest::mouseRelease(&window, Qt::LeftButton, Qt::NoModifier, end);
        test::drainEvents();
        EXPECT_EQ(root->property("accepts").toInt(), c.accepts);
        EXPECT_EQ(root->property("declines").toInt(), c.declines);
        EXPECT_FALSE(rule->tracking());
        EXPECT_EQ(rule->dragging(), 0);
        if (c.reduced) {
            EXPECT_DOUBLE_EQ(grip->x(), centre);
        } else {
            // On its way back: between the centre and where it was let go.
            EXPECT_TRUE(test::waitUntil(
                [&] { return grip->x() != centre && std::abs(grip->x() - centre) < std::abs(dx); }));
            EXPECT_TRUE(test::waitUntil([&] { return grip->x() == centre; }));
        }
        page->setParentItem(nullptr);
    }
}

// The strip that leads from the call's chat back to the call, as the app
// lays it above the chat: read out by its title, and a tap on it returns.
TEST(CallLayer, TheReturnStripIsReadByItsTitle) {
    test::SceneWindow host(QSize(400, 600));
    QQuickView& window = host.window;
    ASSERT_NE(host.show(R"(
import QtQuick
import QEL.ChatUI
ClassicCallLayer {
    id: layer
    property int returns: 0
    entry: ClassicCallReturnStrip {
        objectName: "strip"
        width: 400
        text: "Вернуться к звонку · камера включена"
        iconName: "video.fill"
        onClicked: layer.returns += 1
    }
    Rectangle { width: 400; height: 556; color: "#F8FAFC" }
}
)", QStringLiteral("ReturnStrip.qml")), nullptr);
    QObject* root = host.root.get();
    (void)window.grabWindow();

    QQuickItem* strip = itemNamed(window, QStringLiteral("strip"));
    ASSERT_NE(strip, nullptr);
    EXPECT_TRUE(shows(window, QStringLiteral("strip")));
    EXPECT_GE(strip->height(), 44);
    ASSERT_TRUE(test::reachable(window, strip));
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(strip);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->role(), QAccessible::Button);
    EXPECT_EQ(element->text(QAccessible::Name), u("Вернуться к звонку · камера включена"));
    expectDrawn(window, "call-return-strip");
    click(window, QStringLiteral("strip"));
    test::drainEvents();
    EXPECT_EQ(root->property("returns").toInt(), 1);
}

// The strip's icon stands beside its title, the pair centred in the strip;
// at the body size the title is one line, at twice the size a long title
// breaks its lines whole (not elided) inside a phone's width and the strip
// grows to hold them.
TEST(CallLayer, TheReturnStripShowsItsIconBesideItsWholeTitle) {
    struct Case {
        const char* name;
        int pixels;
        const char* title;
        const char* icon;
        bool wraps;
    };
    const Case cases[] = {
        {"body size", 17, "Вернуться к звонку", "phone.fill", false},
        {"twice the size, the camera offered", 34, "Вернуться к звонку · собеседник включил камеру", "video.fill", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::SceneWindow host(QSize(430, 600));
        QQuickView& window = host.window;
        ASSERT_NE(host.show(R"(
import QtQuick
import QEL.ChatUI
ClassicCallLayer {
    property alias strip: strip
    entry: ClassicCallReturnStrip {
        id: strip
        objectName: "strip"
        width: 430
    }
    Rectangle { width: 430; height: 500; color: "#F8FAFC" }
}
)", QStringLiteral("ReturnStripTitle.qml")), nullptr);
        auto* strip = host.root->property("strip").value<QQuickItem*>();
        ASSERT_NE(strip, nullptr);
        strip->setProperty("text", u(c.title));
        strip->setProperty("iconName", QString::fromUtf8(c.icon));
        QFont font = strip->property("font").value<QFont>();
        font.setPixelSize(c.pixels);
        strip->setProperty("font", font);
        test::drainEvents();
        (void)window.grabWindow();

        QQuickItem* title = nullptr;
        QQuickItem* icon = nullptr;
        QList<QQuickItem*> under = strip->childItems();
        while (!under.empty()) {
            QQuickItem* part = under.back();
            under.pop_back();
            if (part->inherits("QQuickText") && part->property("text").toString() == u(c.title)) title = part;
            if (part->isVisible() && part->property("source").toUrl().toString().endsWith(QString::fromUtf8(c.icon) + ".svg")) icon = part;
            for (QQuickItem* child : part->childItems()) under.push_back(child);
        }
        ASSERT_NE(title, nullptr) << "no drawn title";
        EXPECT_FALSE(title->property("truncated").toBool()) << "the title is elided";
        EXPECT_LE(title->property("contentWidth").toReal(), title->width() + 0.5) << "the title runs past its box";
        EXPECT_EQ(title->property("lineCount").toInt() > 1, c.wraps) << title->property("lineCount").toInt() << " lines";
        const QRectF words = title->mapRectToScene(QRectF(0, 0, title->width(), title->height()));
        EXPECT_GE(words.left(), 0);
        EXPECT_LE(words.right(), 430);
        EXPECT_GE(strip->height(), std::max(44.0, title->height())) << "the strip does not hold its title";

        const QColor tint = title->property("color").value<QColor>();
        ASSERT_NO_FATAL_FAILURE(expectIcon(window, icon, (std::string("Icons/Calls/") + c.icon + ".svg").c_str(), tint));
        const QRectF mark = icon->mapRectToScene(QRectF(0, 0, icon->width(), icon->height()));
        EXPECT_LE(mark.right(), words.left() + 0.5) << "the icon is not before the title";
        EXPECT_NEAR(mark.center().y(), words.center().y(), 1.0) << "the icon is not beside the title";
        EXPECT_NEAR(mark.left(), 430 - words.right(), 1.5) << "the icon and the title are not centred";
    }
}

// The layer: the content is usable without the face, covered and disabled
// under it, and usable again after it.
TEST(CallLayer, TheFaceCoversTheContent) {
    test::SceneWindow host(QSize(400, 600));
    QQuickView& window = host.window;
    auto* item = host.show(R"(
import QtQuick
import QtQuick.Controls
import QEL.ChatUI
ClassicCallLayer {
    id: layer
    property int taps: 0
    entry: Rectangle {
        width: 400; height: 44; color: "#005E78"
        Button { objectName: "strip"; anchors.fill: parent; text: "Вернуться к звонку" }
    }
    Rectangle {
        width: 400; height: 556; color: "#F8FAFC"
        Button { objectName: "content-button"; anchors.fill: parent; anchors.margins: 40; text: "Чаты"; onClicked: layer.taps += 1 }
    }
    face: Rectangle {
        objectName: "face"; color: "#0B1421"
        Text { anchors.centerIn: parent; color: "white"; text: "Идёт звонок" }
        Button { objectName: "face-end"; anchors.bottom: parent.bottom; text: "Завершить" }
    }
}
)", QStringLiteral("Layer.qml"));
    ASSERT_NE(item, nullptr);
    QObject* root = item;
    (void)window.grabWindow();

    EXPECT_TRUE(shows(window, QStringLiteral("strip")));
    EXPECT_FALSE(findNamed(window, QStringLiteral("face")));
    EXPECT_TRUE(test::reachable(window, itemNamed(window, QStringLiteral("content-button"))));
    click(window, QStringLiteral("content-button"));
    test::drainEvents();
    EXPECT_EQ(root->property("taps").toInt(), 1);
    expectDrawn(window, "call-layer-open");

    root->setProperty("showsFace", true);
    test::drainEvents();
    ASSERT_TRUE(findNamed(window, QStringLiteral("face")));
    QQuickItem* content = itemNamed(window, QStringLiteral("content-button"));
    ASSERT_NE(content, nullptr);
    EXPECT_FALSE(content->isEnabled());
    EXPECT_FALSE(itemNamed(window, QStringLiteral("strip"))->isEnabled());
    const QPointF centre = content->mapToScene(QPointF(content->width() / 2, content->height() / 2));
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    test::drainEvents();
    EXPECT_EQ(root->property("taps").toInt(), 1);
    expectDrawn(window, "call-layer-covered");
    // Assistive technology finds the face and nothing of the column under it.
    EXPECT_FALSE(test::reachable(window, content));
    EXPECT_FALSE(test::reachable(window, itemNamed(window, QStringLiteral("strip"))));
    EXPECT_TRUE(test::reachable(window, itemNamed(window, QStringLiteral("face-end"))));

    root->setProperty("showsFace", false);
    test::drainEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(shows(window, QStringLiteral("face")));
    EXPECT_TRUE(content->isEnabled());
    EXPECT_TRUE(test::reachable(window, content));
    EXPECT_TRUE(test::reachable(window, itemNamed(window, QStringLiteral("strip"))));
    EXPECT_FALSE(test::reachableNamed(window, u("Завершить")));
    click(window, QStringLiteral("content-button"));
    test::drainEvents();
    EXPECT_EQ(root->property("taps").toInt(), 2);
    item->setParentItem(nullptr);
}

// The face coming up takes the keyboard away: a text field of the content
// that had the focus loses it, and does not get it back under the face.
TEST(CallLayer, TheFaceTakesTheKeyboardAway) {
    test::SceneWindow host(QSize(400, 600));
    QQuickView& window = host.window;
    auto* item = host.show(R"(
import QtQuick
import QtQuick.Controls
import QEL.ChatUI
ClassicCallLayer {
    Rectangle {
        width: 400; height: 556; color: "#F8FAFC"
        TextField { objectName: "field"; width: 300; text: "привет" }
    }
    face: Rectangle { objectName: "face"; color: "#0B1421" }
}
)", QStringLiteral("LayerKeyboard.qml"));
    ASSERT_NE(item, nullptr);
    QObject* root = item;
    window.requestActivate();
    test::drainEvents();

    QQuickItem* field = itemNamed(window, QStringLiteral("field"));
    ASSERT_NE(field, nullptr);
    field->forceActiveFocus();
    test::drainEvents();
    ASSERT_TRUE(field->hasActiveFocus());

    root->setProperty("showsFace", true);
    test::drainEvents();
    EXPECT_FALSE(field->hasActiveFocus());
    EXPECT_NE(window.activeFocusItem(), field);
    field->forceActiveFocus();
    test::drainEvents();
    EXPECT_FALSE(field->hasActiveFocus()) << "a disabled field takes no keys";
    root->setProperty("showsFace", false);
    test::drainEvents();
    item->setParentItem(nullptr);
}

// What a failure says of an item: its name, else its type.
std::string nameOf(const QQuickItem* item) {
    if (item == nullptr) return "nowhere";
    return item->objectName().isEmpty() ? item->metaObject()->className() : item->objectName().toStdString();
}

// A layer whose page holds two buttons and a text field (the second button
// can be hidden or made to go), and whose face holds a plain button and,
// while a call rings, the answer in a loader of its own marked as the
// face's first control, as the call face does; Return presses a button.
constexpr const char* keyboardScene = R"(
import QtQuick
import QtQuick.Controls
import QEL.ChatUI
ClassicCallLayer {
    id: scene
    property bool ringing: false
    property bool secondShown: true
    property bool secondMade: true
    property bool ownModal: false
    property int answers: 0
    property int firsts: 0
    ClassicReturnPress { window: scene.Window.window }
    Rectangle {
        width: 400; height: 600; color: "#F8FAFC"
        Button { objectName: "page-first"; x: 20; y: 20; text: "Чаты" }
        Loader {
            x: 20; y: 80
            active: scene.secondMade
            sourceComponent: Button { objectName: "page-second"; visible: scene.secondShown; text: "Настройки" }
        }
        TextField { objectName: "field"; x: 20; y: 140; width: 300 }
    }
    face: Rectangle {
        objectName: "face"; color: "#0B1421"
        Button { objectName: "face-first"; x: 20; y: 20; text: "В чат"; onClicked: scene.firsts += 1 }
        Loader {
            x: 150; y: 480
            active: scene.ringing
            focus: true
            sourceComponent: Button { objectName: "face-answer"; focus: true; text: "Принять"; onClicked: scene.answers += 1 }
        }
        // A modal of the face's own, which holds the keyboard on itself.
        Rectangle {
            id: own
            objectName: "face-own"
            anchors.fill: parent
            visible: scene.ownModal
            color: "black"
            Accessible.role: Accessible.Dialog
            Accessible.name: "Видео"
            Component.onCompleted: if (visible) own.forceActiveFocus()
        }
    }
}
)";

// As the face comes the keyboard goes into it, with no Tab: to the
// control it marks as its first (the answer of a call ringing in), else to
// its first stop of Tab; a screen reader finds it there, and Return
// presses it. A modal of the face's own that took it keeps it. While the face shows the keyboard stays in it when what held it goes
// (the call answered). After the face the keyboard is back where it was on
// the page, or on the page's first stop when that is hidden or gone, or
// stays where what came after the face put it.
TEST(CallLayer, TheKeyboardGoesIntoTheFaceAndBackAfterIt) {
    test::accessibilityOn();
    installAccessibleButtons();
    struct Case {
        const char* name;
        bool ringing;
        bool ownModal;        // the face opens with a modal of its own
        const char* before;   // what holds the keyboard as the face comes
        const char* goes;     // what is done with it under the face
        const char* entered;  // where the keyboard is as the face shows
        const char* after;    // and once it went
        int answers;          // presses of the answer by Return
        int firsts;           // and of the face's first control
    };
    const Case cases[] = {
        {"a call ringing in, from the field", true, false, "field", "", "face-answer", "field", 1, 0},
        {"an active call, from the field", false, false, "field", "", "face-first", "field", 0, 1},
        {"from a button hidden under the face", true, false, "page-second", "secondShown", "face-answer", "page-first", 1, 0},
        {"from a button gone under the face", false, false, "page-second", "secondMade", "face-first", "page-first", 0, 1},
        {"the field taken as the face goes", true, false, "page-first", "", "face-answer", "field", 1, 0},
        {"the face's own modal", false, true, "page-first", "", "face-own", "page-first", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::SceneWindow host(QSize(400, 600));
        QQuickView& window = host.window;
        QQuickItem* item = host.show(keyboardScene, QStringLiteral("CallKeyboard.qml"));
        ASSERT_NE(item, nullptr);
        window.requestActivate();
        test::drainEvents();
        QObject* root = item;
        root->setProperty("ringing", c.ringing);
        root->setProperty("ownModal", c.ownModal);
        QQuickItem* before = itemNamed(window, QString::fromUtf8(c.before));
        ASSERT_NE(before, nullptr);
        before->forceActiveFocus(Qt::TabFocusReason);
        test::drainEvents();
        ASSERT_EQ(window.activeFocusItem(), before);

        root->setProperty("showsFace", true);
        test::drainEvents();
        QQuickItem* entered = itemNamed(window, QString::fromUtf8(c.entered));
        ASSERT_NE(entered, nullptr);
        EXPECT_EQ(window.activeFocusItem(), entered) << "the keyboard is at " << nameOf(window.activeFocusItem());
        EXPECT_TRUE(test::focusedElementIs(window, entered)) << "a screen reader finds the keyboard elsewhere";
        if (*c.goes != '\0') root->setProperty(c.goes, false);
        QTest::keyClick(&window, Qt::Key_Return);
        test::drainEvents();
        EXPECT_EQ(root->property("answers").toInt(), c.answers);
        EXPECT_EQ(root->property("firsts").toInt(), c.firsts);
        if (c.ringing) {
            // Answered: the answer goes, and the keyboard stays in the face.
            root->setProperty("ringing", false);
            test::drainEvents();
            EXPECT_EQ(window.activeFocusItem(), itemNamed(window, QStringLiteral("face-first")))
                << "after the answer the keyboard is at " << nameOf(window.activeFocusItem());
        }

        root->setProperty("showsFace", false);
        // What comes with the face's going may take the keyboard itself
        // (a page opened in its place): it keeps it.
        QQuickItem* after = itemNamed(window, QString::fromUtf8(c.after));
        ASSERT_NE(after, nullptr);
        if (std::string(c.before) != c.after && std::string(c.after) == "field") after->forceActiveFocus();
        test::drainEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        test::drainEvents();
        after = itemNamed(window, QString::fromUtf8(c.after));
        ASSERT_NE(after, nullptr);
        EXPECT_EQ(window.activeFocusItem(), after) << "after the face the keyboard is at " << nameOf(window.activeFocusItem());
        EXPECT_TRUE(test::focusedElementIs(window, after)) << "after the face a screen reader finds the keyboard elsewhere";
        item->setParentItem(nullptr);
    }
}

// A layer whose content opens a question that fills the window (a text
// field in it), a menu, both on the window's overlay, and whose face has
// «Принять» in the call's green and a modal of its own (its full-screen
// video); Return presses a button, as in the app.
constexpr const char* callFirstScene = R"(
import QtQuick
import QtQuick.Controls
import QEL.ChatUI
ClassicCallLayer {
    id: scene
    property int answers: 0
    property bool asking: false
    property bool menuOpen: false
    property bool fullOpen: false
    ClassicReturnPress { window: scene.Window.window }
    Rectangle {
        width: 400; height: 600; color: "#F8FAFC"
        Button { objectName: "page-button"; x: 20; y: 20; text: "Чаты" }
    }
    Dialog {
        id: question
        objectName: "question"
        parent: Overlay.overlay
        x: 0; y: 0; width: 400; height: 600
        modal: true
        focus: true
        closePolicy: Popup.CloseOnEscape
        visible: scene.asking
        onClosed: scene.asking = false
        background: Rectangle { color: "#E5E7EB" }
        TextField { objectName: "question-field"; focus: true; width: 300; Accessible.name: "в вопросе" }
        ClassicAccessibleCover { alone: question; covered: question.visible }
    }
    Menu {
        id: menu
        objectName: "menu"
        x: 100; y: 440
        width: 200
        visible: scene.menuOpen
        onClosed: scene.menuOpen = false
        MenuItem { objectName: "menu-item"; text: "Переслать" }
        MenuItem { text: "Удалить" }
        ClassicAccessibleCover { alone: menu; covered: menu.visible }
    }
    face: Rectangle {
        objectName: "face"; color: "#0B1421"
        Button {
            objectName: "face-answer"
            x: 150; y: 480; width: 100; height: 60
            text: "Принять"
            onClicked: scene.answers += 1
            background: Rectangle { color: "#2B8F52" }
        }
        Rectangle {
            id: full
            objectName: "face-full"
            anchors.fill: parent
            anchors.bottomMargin: 200
            visible: scene.fullOpen
            color: "#111827"
            Button { text: "Свернуть" }
            ClassicAccessibleCover { alone: full; covered: full.visible }
        }
    }
}
)";

// The popup's own item on the overlay that `inside` is drawn in.
QQuickItem* popupItemOf(QQuickItem* inside) {
    while (inside != nullptr && !inside->inherits("QQuickPopupItem")) inside = inside->parentItem();
    return inside;
}

// Each way the face's «Принять» is pressed: a click at its pixel, Tab to
// it and Return, a screen reader's press on its element.
enum class Press { pointer, keyboard, reader };

void pressAnswer(QQuickView& window, Press how) {
    QQuickItem* answer = itemNamed(window, QStringLiteral("face-answer"));
    ASSERT_NE(answer, nullptr);
    switch (how) {
    case Press::pointer:
        QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier,
                          answer->mapToScene(QPointF(answer->width() / 2, answer->height() / 2)).toPoint());
        break;
    case Press::keyboard:
        for (int tab = 0; tab < 12 && window.activeFocusItem() != answer; ++tab) {
            QTest::keyClick(&window, Qt::Key_Tab);
            test::drainEvents();
        }
        ASSERT_EQ(window.activeFocusItem(), answer) << "Tab does not come to «Принять»";
        QTest::keyClick(&window, Qt::Key_Return);
        break;
    case Press::reader: {
        QAccessibleInterface* element = nullptr;
        for (QAccessibleInterface* shown : test::shownElements(window)) {
            if (shown->object() == answer) element = shown;
        }
        ASSERT_NE(element, nullptr) << "a screen reader does not reach «Принять»";
        ASSERT_NE(element->actionInterface(), nullptr);
        element->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        break;
    }
    }
    test::drainEvents();
}

// A question filling the window or a menu open on the overlay as the face
// comes: the face is drawn over it, «Принять» is pressed the first time by
// each way, and nothing of the modal is read meanwhile. Once the face
// goes, the modal is back as it was, with what was typed into it and the
// keyboard inside it.
TEST(CallLayer, AModalOnTheOverlayStepsAsideForTheFace) {
    test::accessibilityOn();
    installAccessibleButtons();
    struct Case {
        const char* name;
        const char* opens;
        const char* modal;
        const char* inside;
        Press how;
    };
    const Case cases[] = {
        {"the question, by the pointer", "asking", "question", "question-field", Press::pointer},
        {"the question, by Tab and Return", "asking", "question", "question-field", Press::keyboard},
        {"the question, by a screen reader", "asking", "question", "question-field", Press::reader},
        {"the menu, by the pointer", "menuOpen", "menu", "menu-item", Press::pointer},
        {"the menu, by Tab and Return", "menuOpen", "menu", "menu-item", Press::keyboard},
        {"the menu, by a screen reader", "menuOpen", "menu", "menu-item", Press::reader},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::SceneWindow host(QSize(400, 600));
        QQuickView& window = host.window;
        QQuickItem* item = host.show(callFirstScene, QStringLiteral("CallFirst.qml"));
        ASSERT_NE(item, nullptr);
        window.requestActivate();
        test::drainEvents();
        QObject* root = item;
        QObject* modal = findNamed(window, QString::fromUtf8(c.modal));
        root->setProperty(c.opens, true);
        ASSERT_TRUE(test::waitUntil([&] {
            auto* inside = itemNamed(window, QString::fromUtf8(c.inside));
            return inside != nullptr && inside->isVisible() && modal != nullptr && modal->property("opacity").toReal() > 0.99;
        })) << c.modal << " did not open";
        QQuickItem* inside = itemNamed(window, QString::fromUtf8(c.inside));
        inside->forceActiveFocus(Qt::TabFocusReason);
        const bool typed = std::string(c.modal) == "question";
        if (typed) {
            for (const char key : std::string("draft")) QTest::keyClick(&window, key);
        }
        test::drainEvents();
        ASSERT_EQ(window.activeFocusItem(), inside);
        QQuickItem* drawn = popupItemOf(inside);
        ASSERT_NE(drawn, nullptr);

        root->setProperty("showsFace", true);
        test::drainEvents();
        QQuickItem* answer = itemNamed(window, QStringLiteral("face-answer"));
        ASSERT_NE(answer, nullptr);
        // A pixel of its fill, off its label.
        const QPoint fill = answer->mapToScene(QPointF(6, 6)).toPoint();
        EXPECT_EQ(colourAt(window, fill).rgb() & 0xFFFFFFu, ClassicVoiceLook::greenRGB)
            << "the pixel at «Принять» is " << colourAt(window, fill).name().toStdString();
        EXPECT_EQ(test::reachableUnder(window, drawn), 0) << "the modal is read under the face";
        EXPECT_FALSE(test::reachable(window, itemNamed(window, QStringLiteral("page-button"))));
        EXPECT_NE(window.activeFocusItem(), inside) << "the modal keeps the keyboard under the face";
        // Escape under the face leaves the modal behind it as it was.
        QTest::keyClick(&window, Qt::Key_Escape);
        test::drainEvents();
        EXPECT_TRUE(root->property(c.opens).toBool()) << "Escape under the face closed the modal";
        ASSERT_NO_FATAL_FAILURE(pressAnswer(window, c.how));
        EXPECT_EQ(root->property("answers").toInt(), 1) << "the first press did not answer";
        EXPECT_TRUE(root->property(c.opens).toBool()) << "the modal closed under the face";

        root->setProperty("showsFace", false);
        test::drainEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(modal->property("visible").toBool()) << "the modal did not come back";
        EXPECT_TRUE(inside->isVisible());
        EXPECT_EQ(window.activeFocusItem(), inside) << "the keyboard is not back in the modal";
        if (typed) {
            EXPECT_EQ(inside->property("text").toString(), QStringLiteral("draft")) << "what was typed is lost";
        }
        EXPECT_GT(test::reachableUnder(window, drawn), 0) << "the modal is not read again";
        EXPECT_FALSE(test::reachable(window, itemNamed(window, QStringLiteral("page-button"))))
            << "the modal no longer stands alone";
        EXPECT_NE(colourAt(window, fill).rgb() & 0xFFFFFFu, ClassicVoiceLook::greenRGB) << "the face is still drawn";
        item->setParentItem(nullptr);
    }
}

// A question that opens while the face shows waits under it, and is there
// with the keyboard once the face goes; a modal of the face's own (its
// full-screen video) still takes the rest of the face from a screen
// reader, the question on the overlay included.
TEST(CallLayer, WhatOpensUnderTheFaceWaitsAndTheFaceKeepsItsOwnModal) {
    test::accessibilityOn();
    installAccessibleButtons();
    test::SceneWindow host(QSize(400, 600));
    QQuickView& window = host.window;
    QQuickItem* item = host.show(callFirstScene, QStringLiteral("CallFirstLater.qml"));
    ASSERT_NE(item, nullptr);
    window.requestActivate();
    test::drainEvents();
    QObject* root = item;
    root->setProperty("showsFace", true);
    test::drainEvents();
    root->setProperty("asking", true);
    // Opened on the overlay, under the face.
    QQuickItem* field = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        field = itemNamed(window, QStringLiteral("question-field"));
        return field != nullptr && field->window() == &window;
    })) << "the question did not open";
    test::drainEvents();
    QQuickItem* answer = itemNamed(window, QStringLiteral("face-answer"));
    ASSERT_NE(answer, nullptr);
    const QPoint fill = answer->mapToScene(QPointF(6, 6)).toPoint();
    EXPECT_EQ(colourAt(window, fill).rgb() & 0xFFFFFFu, ClassicVoiceLook::greenRGB) << "the question is drawn over the face";
    EXPECT_FALSE(field->hasActiveFocus()) << "the question took the keyboard under the face";
    EXPECT_FALSE(test::reachable(window, field));
    EXPECT_TRUE(test::reachable(window, answer));

    // The face's own modal: only it is read, in the whole window.
    root->setProperty("fullOpen", true);
    test::drainEvents();
    EXPECT_FALSE(test::reachable(window, answer)) << "the rest of the face is read beside its own modal";
    EXPECT_GT(test::reachableUnder(window, itemNamed(window, QStringLiteral("face-full"))), 0) << "the face's modal is not read";
    EXPECT_FALSE(test::reachable(window, field));
    root->setProperty("fullOpen", false);
    test::drainEvents();
    ASSERT_NO_FATAL_FAILURE(pressAnswer(window, Press::pointer));
    EXPECT_EQ(root->property("answers").toInt(), 1);

    root->setProperty("showsFace", false);
    test::drainEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QObject* question = findNamed(window, QStringLiteral("question"));
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(test::waitUntil([&] { return question->property("opened").toBool() && field->isVisible(); }))
        << "the question did not come after the face";
    EXPECT_TRUE(field->hasActiveFocus()) << "the question came without the keyboard";
    EXPECT_TRUE(test::reachable(window, field));
    EXPECT_FALSE(test::reachable(window, itemNamed(window, QStringLiteral("page-button"))));

    // The face goes and comes again in one turn (another call rings at
    // once): the keyboard still finds its way back to the question after.
    root->setProperty("showsFace", true);
    test::drainEvents();
    EXPECT_FALSE(field->hasActiveFocus());
    root->setProperty("showsFace", false);
    root->setProperty("showsFace", true);
    test::drainEvents();
    EXPECT_FALSE(field->hasActiveFocus()) << "the question took the keyboard back under the face";
    root->setProperty("showsFace", false);
    test::drainEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(field->hasActiveFocus()) << "the keyboard did not come back to the question";
    item->setParentItem(nullptr);
}

}  // namespace
}  // namespace qel
