// How legible the buttons of the main screens are, light and dark: the root
// view drawn offscreen over a real client model and account against a real
// qel-stand, through the sign-in form, the registration page, the settings
// page, the home page, the sign-out confirmation (a dialog), a conversation
// and an active call's face. On each screen every button the user can see and press has its
// label (text or icon) at a contrast of at least 4.5:1 against what it is
// drawn on, and so has every other text, read from the glyphs' pixels;
// every switch's track and knob stand out at 3:1 (grabs saved under
// QEL_SCREENSHOTS).

#include "../Calls/CallFakes.h"
#include "../Model/ModelTestSupport.h"
#include "ContrastProbe.h"
#include "QELChatUI/Root/ClassicClientView.h"
#include "FakeClientClock.h"
#include "RootFakes.h"
#include "RootRender.h"

#include <QFile>
#include <QQmlEngine>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace qel::testing {
namespace {

using Kind = ClassicClientPage::Kind;

constexpr auto longWait = std::chrono::seconds(60);
constexpr double legible = 4.5;

struct LegibleStand {
    explicit LegibleStand(bool dark) : scheme(dark ? "dark" : "light") {
        useWordList();
        appearanceStore->text = QString::fromStdString(scheme);
        ClassicClientModel::Setup setup = accountSetup(runtime, device.account);
        setup.clock = std::make_shared<FakeClientClock>();
        setup.voiceStreams = [this](const std::shared_ptr<ClassicMailbox>&) {
            voice = std::make_shared<PushedVoice>();
            return voice;
        };
        model = std::make_unique<ClassicClientModel>(std::move(setup));
        settings = std::make_unique<ChatSettings>(std::make_shared<MemoryLoginPreference>());
        appearance = std::make_unique<ClassicAppearance>(appearanceStore);
        clock = std::make_unique<ClassicThemeClock>(std::make_shared<FakeThemeTime>());

        window = std::make_unique<QQuickView>();
        window->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        window->setInitialProperties({{QStringLiteral("client"), QVariant::fromValue(model.get())},
                                      {QStringLiteral("settings"), QVariant::fromValue(settings.get())},
                                      {QStringLiteral("appearance"), QVariant::fromValue(appearance.get())},
                                      {QStringLiteral("clock"), QVariant::fromValue(clock.get())}});
        window->setResizeMode(QQuickView::SizeRootObjectToView);
        window->resize(430, 820);
        window->setSource(rootViewSource);
        ready = window->status() == QQuickView::Ready;
        if (!ready) return;
        // The calls go to a recording mailbox; the permissions are granted.
        view()->setCallBoxes([this](const std::shared_ptr<ClassicMailbox>&) { return calls; });
        view()->setCallParts([this] {
            ClassicCallFace::Parts parts;
            parts.microphone = microphone;
            parts.ring = std::make_unique<ClassicForegroundRing>(
                std::make_shared<test::FakeRingSound>(std::make_shared<test::RingLog>()),
                std::make_shared<test::CountingVibration>(), session, ringClock);
            parts.clock = ringClock;
            parts.screenReader = [] { return false; };
            return parts;
        });
        window->show();
        window->requestActivate();
        active = test::waitUntil([&] { return window->isActive() && view() && !view()->covered(); });
    }
    ~LegibleStand() {
        microphone->answer(false);
        calls->release();
        window.reset();
        test::drainEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (const std::weak_ptr<ClassicMailbox> mailbox = model ? model->mailbox() : nullptr; !mailbox.expired()) {
            model->lock();
            EXPECT_TRUE(test::waitUntil([&] { return mailbox.expired(); }, longWait));
        }
        model.reset();
        test::drainEvents();
        ringClock->tick();
        test::drainEvents();
        onRuntime(*runtime, device.account->lock());
        test::drainEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    ClassicClientView* view() const {
        QQuickItem* root = window->rootObject();
        return root ? root->property("view").value<ClassicClientView*>() : nullptr;
    }
    bool showing(const char* name) {
        return test::waitUntil([&] { return shows(*window, QString::fromUtf8(name)); }, longWait);
    }
    void type(const char* field, const QString& value) {
        QObject* item = findNamed(*window, QString::fromUtf8(field));
        ASSERT_NE(item, nullptr) << field;
        item->setProperty("text", value);
    }

    // Every button of the screen as drawn now, and the buttons that must
    // be among them.
    void legibleButtons(const std::string& screen, std::initializer_list<const char*> expected) {
        SCOPED_TRACE(screen + " " + scheme);
        test::drainEvents();
        (void)window->grabWindow();
        test::drainEvents();
        expectDrawn(*window, "contrast-" + screen + "-" + scheme);
        const std::vector<ButtonReading> readings = readButtons(*window, window->grabWindow());
        for (const char* name : expected) {
            const bool read = std::any_of(readings.begin(), readings.end(),
                                          [&](const ButtonReading& r) { return r.name == name; });
            EXPECT_TRUE(read) << name << " was not read";
        }
        for (const ButtonReading& r : readings) {
            EXPECT_GE(r.legibility(), legible) << r.name << " \"" << r.text << "\": " << r.ink.name().toStdString() << " on "
                                        << r.ground.name().toStdString();
        }
        // Every text besides the buttons' labels, read from its glyphs,
        // and every switch as a control.
        for (const TextReading& r : readTexts(*window, window->grabWindow())) {
            EXPECT_GE(r.glyph, legible) << r.name << " \"" << r.text << "\" on " << r.ground.name().toStdString();
        }
        for (const SwitchReading& r : readSwitches(*window, window->grabWindow())) {
            EXPECT_GE(r.track, 3.0) << r.name << ": the track";
            EXPECT_GE(r.knob, 3.0) << r.name << ": the knob";
        }
    }

    std::string scheme;
    std::shared_ptr<ClassicClientRuntime> runtime = std::make_shared<ClassicClientRuntime>();
    LiveStand stand;
    std::shared_ptr<SentOps> sent = std::make_shared<SentOps>();
    ModelDevice device{*runtime, stand.connect(runtime->executor(), sent)};
    std::shared_ptr<PushedVoice> voice;
    std::unique_ptr<ClassicClientModel> model;
    std::unique_ptr<ChatSettings> settings;
    std::shared_ptr<MemoryAppearance> appearanceStore = std::make_shared<MemoryAppearance>();
    std::unique_ptr<ClassicAppearance> appearance;
    std::unique_ptr<ClassicThemeClock> clock;
    std::shared_ptr<test::FakeCallMailbox> calls = std::make_shared<test::FakeCallMailbox>();
    std::shared_ptr<test::FakeMicrophone> microphone = std::make_shared<test::FakeMicrophone>();
    std::shared_ptr<test::FakeAudioSystem> audioSystem = std::make_shared<test::FakeAudioSystem>();
    ClassicAudioSession session{audioSystem};
    std::shared_ptr<test::FakeClock> ringClock = std::make_shared<test::FakeClock>();
    std::unique_ptr<QQuickView> window;
    bool ready = false;
    bool active = false;
};

// The probe itself: the ratio of the luminance formula, and a drawn label
// read as drawn (dark grey on the dark page is refused, light text passes).
TEST(ContrastProbe, ReadsTheRatioOfWhatIsDrawn) {
    EXPECT_NEAR(contrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(contrastRatio(QColor(0x77, 0x77, 0x77), Qt::white), 4.48, 0.01);
    EXPECT_NEAR(contrastRatio(Qt::red, Qt::red), 1.0, 1e-9);

    struct Case {
        const char* name;
        const char* text;
        const char* ground;
        bool legibleText;
    };
    const Case cases[] = {
        {"dark grey on the dark page", "#26282a", "#0B1421", false},
        {"light ink on the dark page", "#E9EEF7", "#0B1421", true},
        {"the page's own colour", "#0B1421", "#0B1421", false},
        {"ink on the light page", "#152439", "#F8FAFC", true},
    };
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString source = folder.filePath(QStringLiteral("Probe.qml"));
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("import QtQuick\n"
                   "import QtQuick.Controls.Basic\n"
                   "Rectangle {\n"
                   "    required property color textColour\n"
                   "    required property color groundColour\n"
                   "    color: groundColour\n"
                   "    Button { objectName: \"probe\"; x: 20; y: 20; flat: true\n"
                   "        text: \"Создать учётную запись\"; palette.windowText: parent.textColour }\n"
                   "    Button { x: 20; y: 70; flat: true; visible: false; text: \"hidden\" }\n"
                   "    Button { x: 120; y: 70; flat: true; enabled: false; text: \"off\"\n"
                   "        palette.windowText: parent.groundColour }\n"
                   "}\n");
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QQuickView window;
        window.setResizeMode(QQuickView::SizeRootObjectToView);
        window.resize(240, 120);
        window.setInitialProperties({{QStringLiteral("textColour"), QColor(QString::fromUtf8(c.text))},
                                     {QStringLiteral("groundColour"), QColor(QString::fromUtf8(c.ground))}});
        window.setSource(QUrl::fromLocalFile(source));
        ASSERT_EQ(window.status(), QQuickView::Ready)
            << (window.errors().isEmpty() ? std::string() : window.errors().first().toString().toStdString());
        window.show();
        test::drainEvents();
        const std::vector<ButtonReading> readings = readButtons(window, window.grabWindow());
        ASSERT_EQ(readings.size(), 1u);
        EXPECT_EQ(readings[0].name, "probe");
        EXPECT_EQ(readings[0].ground.rgb(), QColor(QString::fromUtf8(c.ground)).rgb());
        EXPECT_EQ(readings[0].ratio >= legible, c.legibleText) << readings[0].ratio;
    }
}

class LegibleScreens : public ::testing::TestWithParam<bool> {};

TEST_P(LegibleScreens, EveryButtonOfTheMainScreens) {
    LegibleStand f(GetParam());
    ASSERT_TRUE(f.ready);
    ASSERT_TRUE(f.active);
    ASSERT_EQ(f.view()->dark(), GetParam());

    // Signed out: the sign-in form, registration's page and the settings.
    f.model->becameActive();
    ASSERT_TRUE(f.showing("account-login"));
    f.type("account-login", QStringLiteral("alice"));
    f.type("account-password", QString::fromUtf8(modelPassword));
    f.legibleButtons("sign-in", {"account-submit", "account-create"});
    click(*f.window, QStringLiteral("account-create"));
    ASSERT_TRUE(f.showing("register-page"));
    f.type("register-login", QStringLiteral("newcomer"));
    f.type("register-password", QString::fromUtf8(modelPassword));
    f.type("register-repeat", QString::fromUtf8(modelPassword));
    f.legibleButtons("registration", {"page-back", "register-continue"});
    click(*f.window, QStringLiteral("page-back"));
    ASSERT_TRUE(f.showing("account-login"));
    click(*f.window, QStringLiteral("chats-settings"));
    ASSERT_TRUE(f.showing("build-label"));
    f.legibleButtons("settings-signed-out", {"page-back", "appearance-mode"});
    click(*f.window, QStringLiteral("page-back"));
    ASSERT_TRUE(f.showing("account-login"));

    // Signed in: the home page and the settings.
    {
        ModelDevice other(*f.runtime, f.stand.connect(f.runtime->executor(), f.sent));
        registerOn(*f.runtime, other, "alice");
        onRuntime(*f.runtime, other.account->lock());
    }
    f.type("account-login", QStringLiteral("alice"));
    f.type("account-password", QString::fromUtf8(modelPassword));
    click(*f.window, QStringLiteral("account-submit"));
    ASSERT_TRUE(f.showing("chats-connection-text"));
    ASSERT_TRUE(test::waitUntil([&] { return f.model->online() && f.voice; }, longWait));
    f.legibleButtons("home", {"chats-lan"});
    // The sign-out confirmation, a dialog on the window's overlay.
    f.view()->askSignOut();
    ASSERT_TRUE(f.showing("chats-sign-out-confirm"));
    f.legibleButtons("sign-out", {"chats-sign-out-confirm", "chats-sign-out-cancel"});
    click(*f.window, QStringLiteral("chats-sign-out-cancel"));
    ASSERT_TRUE(test::waitUntil([&] { return !shows(*f.window, QStringLiteral("chats-sign-out-confirm")); }, longWait));
    f.view()->open(Kind::Settings);
    ASSERT_TRUE(f.showing("build-label"));
    f.legibleButtons("settings", {"page-back"});
    EXPECT_FALSE(readSwitches(*f.window, f.window->grabWindow()).empty()) << "the settings' switch was not read";
    f.view()->back();

    // A conversation.
    f.view()->openConversation(QStringLiteral("erin"));
    ASSERT_TRUE(f.showing("conversation-attach"));
    ASSERT_TRUE(test::waitUntil(
        [&] {
            QQuickItem* attach = itemNamed(*f.window, QStringLiteral("conversation-attach"));
            return attach != nullptr && attach->isEnabled();
        },
        longWait));
    f.legibleButtons("conversation", {"conversation-attach"});

    // An active call's face, with its chat button.
    f.voice->push(test::snapshot(ClassicVoicePhase::active, 1, "erin"));
    ASSERT_TRUE(f.showing("call-open-chat"));
    f.legibleButtons("call", {"call-open-chat", "call-end"});
}

INSTANTIATE_TEST_SUITE_P(Schemes, LegibleScreens, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace qel::testing
