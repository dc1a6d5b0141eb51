// The call face's QML in an offscreen window, in each state, light and
// dark: items by object name, the exact texts, enabled states, and grabs
// that are not blank and differ from the state before (saved under
// QEL_SCREENSHOTS when it names a folder). Also the call layer over some
// content.

#include "QELChatUI/Calls/ClassicCallFace.h"
#include "QELChatUI/Shell/ClassicPalette.h"

#include "../Root/RootRender.h"
#include "CallFakes.h"
#include "FakeClientClock.h"

#include <QQmlEngine>
#include <QQmlComponent>

#include <gtest/gtest.h>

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
    void TearDown() override {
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

INSTANTIATE_TEST_SUITE_P(Schemes, FaceScreen, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? "Dark" : "Light"; });

// The layer: the content is usable without the face, covered and disabled
// under it, and usable again after it.
TEST(CallLayer, TheFaceCoversTheContent) {
    QQuickView window;
    window.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    window.setResizeMode(QQuickView::SizeRootObjectToView);
    window.resize(400, 600);
    QQmlComponent component(window.engine());
    component.setData(R"(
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
    face: Rectangle { objectName: "face"; color: "#0B1421"; Text { anchors.centerIn: parent; color: "white"; text: "Идёт звонок" } }
}
)", QUrl(QStringLiteral("qrc:/test/Layer.qml")));
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    auto* item = qobject_cast<QQuickItem*>(root.get());
    ASSERT_NE(item, nullptr);
    item->setParentItem(window.contentItem());
    item->setSize(QSizeF(400, 600));
    window.show();
    test::drainEvents();
    (void)window.grabWindow();

    EXPECT_TRUE(shows(window, QStringLiteral("strip")));
    EXPECT_FALSE(findNamed(window, QStringLiteral("face")));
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

    root->setProperty("showsFace", false);
    test::drainEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(shows(window, QStringLiteral("face")));
    EXPECT_TRUE(content->isEnabled());
    click(window, QStringLiteral("content-button"));
    test::drainEvents();
    EXPECT_EQ(root->property("taps").toInt(), 2);
    item->setParentItem(nullptr);
}

}  // namespace
}  // namespace qel
