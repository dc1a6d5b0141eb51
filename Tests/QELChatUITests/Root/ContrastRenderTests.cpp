// How legible the screens are, light and dark: the root view drawn
// offscreen over a real client model and account against a real qel-stand,
// through the sign-in form, the registration page, the settings page, the
// home page, the sign-out confirmation (a dialog), the channels, the
// groups, the LAN exchange, My data, the nearby (Bluetooth) page over a
// real mesh desk, a conversation with its "⋯" menu and an active call's
// face. On each screen,
// scrolled through where it is longer than its place, every button the
// user can see and press has its label (text or icon) at a contrast of at
// least 4.5:1 against what it is drawn on, and so has every other text,
// read from the glyphs' pixels; every switch's track and knob stand out at
// 3:1 (grabs saved under QEL_SCREENSHOTS). A second walk draws the same
// screens, the locked screen and the privacy cover at the user's default
// text size and at twice it: every text whose size the app sets grows with
// it, but for the few drawn at a size of their own.

#include "../Calls/CallFakes.h"
#include "../Model/ModelTestSupport.h"
#include "ContrastProbe.h"
#include "QELChatUI/Root/ClassicClientView.h"
#include "FakeClientClock.h"
#include "RootFakes.h"
#include "RootRender.h"
#include "TextScaleProbe.h"
#include "UnreadTexts.h"

#include "AccessibleTree.h"
#include "OwnChooser.h"
#include "QELChatUI/Attachments/ChatAttachmentChooser.h"
#include "QELChatUI/Lan/ClassicLanView.h"

#include "QELChatUI/Mesh/ClassicMeshDeskView.h"
#include "QELClassicMessaging/Mesh/Node/MeshNodeStore.h"
#include "QELClassicMessaging/Mesh/Radio/MeshAirMedium.h"
#include "QELClassicMessaging/Mesh/Radio/MeshVirtualLoop.h"

#include "../../QELClassicMessagingTests/Mesh/MeshTestSupport.h"

#include <QFile>
#include <QTest>
#include <QFileInfo>
#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <functional>
#include <unordered_set>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>

namespace qel::testing {
namespace {

using Kind = ClassicClientPage::Kind;

constexpr auto longWait = std::chrono::seconds(60);
constexpr double legible = 4.5;
constexpr auto modalWait = std::chrono::seconds(10);

class MeshPreferences final : public MeshDeskPreferences {
public:
    std::optional<bool> readBool(const std::string& key) const override {
        const auto found = values.find(key);
        return found == values.end() ? std::nullopt : found->second;
    }
    void writeBool(const std::string& key, bool value) override { values[key] = value; }
    std::map<std::string, std::optional<bool>> values;
};

// The model's desks with a real mesh desk, whose phone is alone on a
// simulated medium on virtual time (its radio off until switched on).
class MeshDesks final : public ClassicIdleDesks {
public:
    MeshDesks() : air_(loop_, MeshAirMedium::Options{}, 1) {}
    std::shared_ptr<ClassicMeshDesk> makeMesh() override {
        ClassicMeshDeskView::Setup setup;
        setup.gatt = air_.attach(0);
        air_.place(0, 0, 0);
        setup.radio = std::make_unique<ClassicMeshRadio>(*setup.gatt, loop_);
        setup.node = std::make_unique<MeshNode>(
            *setup.radio, loop_,
            [this](const std::string& scope) -> std::unique_ptr<MeshNodeStorage> {
                return std::make_unique<MeshNodeStore>(
                    scope, MeshNodeStoreSetting{folder_.path() / "mesh", keychain_, "net.qel.test"});
            },
            [this] { return 1'800'000'000 + loop_.now(); }, [] { return 0.5; });
        setup.preferences = std::make_unique<MeshPreferences>();
        return std::make_shared<ClassicMeshDeskView>(std::move(setup));
    }

private:
    MeshVirtualLoop loop_;
    MeshAirMedium air_;
    TempDir folder_;
    std::shared_ptr<test::MarkedKeychain> keychain_ = std::make_shared<test::MarkedKeychain>();
};

struct LegibleStand {
    explicit LegibleStand(bool dark) : scheme(dark ? "dark" : "light") {
        useWordList();
        appearanceStore->text = QString::fromStdString(scheme);
        ClassicClientModel::Setup setup = accountSetup(runtime, device.account);
        setup.desks = desks;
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

    // Every button, text and switch of the screen as drawn now, and again
    // at each step of every list or page that is longer than its place; and
    // the buttons that must be among them.
    void legibleButtons(const std::string& screen, std::initializer_list<const char*> expected) {
        SCOPED_TRACE(screen + " " + scheme);
        test::drainEvents();
        (void)window->grabWindow();
        test::drainEvents();
        expectDrawn(*window, "contrast-" + screen + "-" + scheme);
        std::set<std::string> read;
        readAll(read, "");
        for (QQuickItem* list : scrollable()) {
            const double origin = list->property("originY").toDouble();
            const double start = list->property("contentY").toDouble();
            const double end = origin + list->property("contentHeight").toDouble() - list->height();
            const double step = std::max(40.0, list->height() * 0.75);
            int steps = 0;
            for (double y = origin; steps < 40; y = std::min(end, y + step), ++steps) {
                list->setProperty("contentY", y);
                test::drainEvents();
                (void)window->grabWindow();
                test::drainEvents();
                const std::string where = list->objectName().toStdString() + " at " + std::to_string(static_cast<int>(y));
                if (steps == 1) expectDrawn(*window, "contrast-" + screen + "-" + scheme + "-scrolled");
                readAll(read, where);
                if (y >= end) break;
            }
            list->setProperty("contentY", start);
            test::drainEvents();
        }
        for (const char* name : expected) EXPECT_TRUE(read.count(name)) << name << " was not read";
    }
    // The drawn lists and pages whose content is longer than their place.
    std::vector<QQuickItem*> scrollable() const {
        std::vector<QQuickItem*> out;
        std::vector<QQuickItem*> stack{window->contentItem()};
        while (!stack.empty()) {
            QQuickItem* item = stack.back();
            stack.pop_back();
            if (!item->isVisible() || item->opacity() <= 0.01) continue;
            if (item->inherits("QQuickFlickable") && item->height() > 40 &&
                item->property("contentHeight").toDouble() > item->height() + 2 &&
                item->property("interactive").toBool()) {
                out.push_back(item);
            }
            for (QQuickItem* child : item->childItems()) stack.push_back(child);
        }
        return out;
    }
    void readAll(std::set<std::string>& read, const std::string& where) {
        SCOPED_TRACE(where);
        const QImage grab = window->grabWindow();
        for (const ButtonReading& r : readButtons(*window, grab)) {
            read.insert(r.name);
            EXPECT_GE(r.legibility(), legible) << r.name << " \"" << r.text << "\": " << r.ink.name().toStdString()
                                               << " on " << r.ground.name().toStdString();
        }
        // Every text besides the buttons' labels, read from its glyphs,
        // and every switch as a control.
        for (const TextReading& r : readTexts(*window, grab)) {
            read.insert(r.name);
            EXPECT_GE(r.glyph, legible) << r.name << " \"" << r.text << "\" on " << r.ground.name().toStdString();
        }
        for (const SwitchReading& r : readSwitches(*window, grab)) {
            read.insert(r.name);
            EXPECT_GE(r.track, 3.0) << r.name << ": the track";
            EXPECT_GE(r.knob, 3.0) << r.name << ": the knob";
        }
    }
    // Opens a page of the detail side and reads it once `shown` is drawn.
    void page(Kind kind, const char* shown, const std::string& screen, std::initializer_list<const char*> expected) {
        view()->open(kind);
        ASSERT_TRUE(showing(shown)) << screen;
        // Lists that load fill in: a moment for the first answers.
        test::waitUntil([] { return false; }, std::chrono::milliseconds(300));
        legibleButtons(screen, expected);
        view()->back();
        test::drainEvents();
    }

    std::string scheme;
    std::shared_ptr<MeshDesks> desks = std::make_shared<MeshDesks>();
    std::shared_ptr<ClassicClientRuntime> runtime = std::make_shared<ClassicClientRuntime>();
    // With storage nodes, so that the session may use the private cloud
    // and My data has its screen.
    LiveStand stand{{"--test-mode", "--cloud-nodes", "2", "--cloud-node-wait", "1"}};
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

// The controls of a screen as assistive technology and the keyboard meet
// them. With a screen reader running, Qt Quick gives every control and
// field its element (the offscreen platform never turns that on, so the
// walk gives them theirs). Then every element in the Button role has a
// name; its disabled state is its item's; an enabled one can be pressed
// through its element and is on the Tab chain; a disabled one offers no
// press, and pressing it runs no handler; every field and slider has a
// name; and every drawn text is read by some element. The presses listed
// for the screen are made through the elements, each with what it must do
// and how it is undone.
struct Press {
    const char* name;
    std::function<bool()> done;
    std::function<void()> undo;
};

void wakeElements(QQuickItem* item) {
    if (item->inherits("QQuickControl") || item->inherits("QQuickTextInput") ||
        (item->inherits("QQuickTextEdit") && !item->property("readOnly").toBool())) {
        QQmlContext* context = qmlContext(item);
        if (context != nullptr) (void)QQmlProperty(item, QStringLiteral("Accessible.role"), context).read();
    }
    for (QQuickItem* child : item->childItems()) wakeElements(child);
}

// The items the Tab key goes through from `start`, once round.
void tabChain(QQuickItem* start, std::unordered_set<const QQuickItem*>& reached) {
    QQuickItem* at = start;
    for (int step = 0; step < 4000; ++step) {
        at = at->nextItemInFocusChain(true);
        if (at == nullptr || at == start || !reached.insert(at).second) return;
    }
}

std::string nameOf(const QObject* object) {
    if (object == nullptr) return "?";
    if (!object->objectName().isEmpty()) return object->objectName().toStdString();
    const QString text = object->property("text").toString();
    return std::string(object->metaObject()->className()) + (text.isEmpty() ? "" : " \"" + text.toStdString() + "\"");
}

QAccessibleInterface* elementNamed(QQuickWindow& window, const QString& name) {
    for (QAccessibleInterface* element : test::shownElements(window)) {
        if (element->object() != nullptr && element->object()->objectName() == name) return element;
    }
    return nullptr;
}

void controlsWork(QQuickView& window, const std::string& screen, const std::vector<Press>& presses = {}) {
    SCOPED_TRACE(screen);
    test::drainEvents();
    wakeElements(window.contentItem());
    test::drainEvents();
    const std::vector<QAccessibleInterface*> shown = test::shownElements(window);

    std::unordered_set<const QQuickItem*> tabbed;
    tabChain(window.contentItem(), tabbed);
    for (QAccessibleInterface* element : shown) {
        if (element->role() == QAccessible::Dialog) {
            if (auto* item = qobject_cast<QQuickItem*>(element->object())) tabChain(item, tabbed);
        }
    }

    int controls = 0;
    for (QAccessibleInterface* element : shown) {
        auto* item = qobject_cast<QQuickItem*>(element->object());
        if (item == nullptr) continue;
        const std::string name = nameOf(item);
        const QAccessible::Role role = element->role();
        if (role == QAccessible::EditableText || role == QAccessible::Slider || role == QAccessible::CheckBox) {
            EXPECT_FALSE(test::spokenName(element).trimmed().isEmpty()) << name << " has no name";
        }
        // A modal alone in the window (a menu of switches and entries) may
        // hold no button, but always something to act on.
        if (QAccessibleActionInterface* acting = element->actionInterface();
            acting != nullptr && !acting->actionNames().isEmpty()) {
            ++controls;
        }
        if (role != QAccessible::Button) continue;
        EXPECT_FALSE(test::spokenName(element).trimmed().isEmpty()) << name << " has no name";
        EXPECT_EQ(bool(element->state().disabled), !item->isEnabled()) << name << ": its disabled state";
        QAccessibleActionInterface* actions = element->actionInterface();
        const bool pressable =
            actions != nullptr && actions->actionNames().contains(QAccessibleActionInterface::pressAction());
        if (item->isEnabled()) {
            EXPECT_TRUE(pressable) << name << " has no press";
            EXPECT_TRUE(tabbed.count(item)) << name << " is not reached by Tab";
            continue;
        }
        EXPECT_FALSE(pressable) << name << " offers a press while disabled";
        if (actions == nullptr) continue;
        // Nothing runs: neither its press handler nor a click.
        const QObject* attached = nullptr;
        for (const QObject* child : item->children()) {
            if (child->inherits("QQuickAccessibleAttached")) attached = child;
        }
        std::optional<QSignalSpy> handled;
        if (attached != nullptr) handled.emplace(attached, SIGNAL(pressAction()));
        std::optional<QSignalSpy> clicked;
        if (item->inherits("QQuickAbstractButton")) clicked.emplace(item, SIGNAL(clicked()));
        actions->doAction(QAccessibleActionInterface::pressAction());
        test::drainEvents();
        EXPECT_EQ(handled ? handled->count() : 0, 0) << name << " ran its press handler while disabled";
        EXPECT_EQ(clicked ? clicked->count() : 0, 0) << name << " clicked while disabled";
    }
    EXPECT_GT(controls, 0) << "nothing to act on was found";
    EXPECT_EQ(test::unreadTexts(window), std::vector<std::string>{}) << "texts no element reads";

    for (const Press& press : presses) {
        SCOPED_TRACE(press.name);
        QAccessibleInterface* element = elementNamed(window, QString::fromUtf8(press.name));
        ASSERT_NE(element, nullptr) << press.name << " is not in the tree";
        ASSERT_NE(element->actionInterface(), nullptr);
        element->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        const bool done = test::waitUntil(press.done, std::chrono::seconds(5));
        EXPECT_TRUE(done) << press.name << " did not do what a click does";
        if (!done) {
            // A click does it, so that the walk goes on to the next screens.
            click(window, QString::fromUtf8(press.name));
            ASSERT_TRUE(test::waitUntil(press.done, longWait)) << press.name << " does nothing even clicked";
        }
        if (press.undo) press.undo();
        test::drainEvents();
    }
}

// Every screen the app shows, from the keyboard and a screen reader, in
// the app's own window: signed out (the sign-in form, the registration
// page, the settings), signed in (the home page, the sign-out question,
// the settings, the diagnostics, the new chat form, the channels, the
// groups, the LAN exchange, My data, the Bluetooth page off and on), a
// conversation with its «Ещё» menu, its attachment chooser, drawing sheet
// and shared canvas, and an active call's face.
TEST(WorkingControls, EveryScreenFromTheKeyboardAndAScreenReader) {
    LegibleStand f(false);
    ASSERT_TRUE(f.ready);
    ASSERT_TRUE(f.active);
    QQuickView& window = *f.window;
    const auto showing = [&](const char* name) {
        return [&window, name] { return shows(window, QString::fromUtf8(name)); };
    };
    const auto gone = [&](const char* name) {
        return [&window, name] { return !shows(window, QString::fromUtf8(name)); };
    };

    f.model->becameActive();
    ASSERT_TRUE(f.showing("account-login"));
    controlsWork(window, "sign-in",
                 {{"account-create", showing("register-page"),
                   [&] {
                       click(window, QStringLiteral("page-back"));
                       ASSERT_TRUE(f.showing("account-login"));
                   }}});
    click(window, QStringLiteral("account-create"));
    ASSERT_TRUE(f.showing("register-page"));
    controlsWork(window, "registration", {{"page-back", showing("account-login"), nullptr}});
    ASSERT_TRUE(f.showing("account-login"));
    click(window, QStringLiteral("chats-settings"));
    ASSERT_TRUE(f.showing("build-label"));
    controlsWork(window, "settings-signed-out", {{"page-back", showing("account-login"), nullptr}});
    ASSERT_TRUE(f.showing("account-login"));

    {
        ModelDevice other(*f.runtime, f.stand.connect(f.runtime->executor(), f.sent));
        registerOn(*f.runtime, other, "alice");
        onRuntime(*f.runtime, other.account->lock());
    }
    f.type("account-login", QStringLiteral("alice"));
    f.type("account-password", QString::fromUtf8(modelPassword));
    click(window, QStringLiteral("account-submit"));
    ASSERT_TRUE(f.showing("chats-connection-text"));
    ASSERT_TRUE(test::waitUntil([&] { return f.model->online() && f.voice; }, longWait));
    controlsWork(window, "home");
    f.view()->askSignOut();
    ASSERT_TRUE(f.showing("chats-sign-out-confirm"));
    controlsWork(window, "sign-out", {{"chats-sign-out-cancel", gone("chats-sign-out-confirm"), nullptr}});
    ASSERT_TRUE(test::waitUntil(gone("chats-sign-out-confirm"), longWait));

    const auto page = [&](Kind kind, const char* shown, const std::string& screen) {
        f.view()->open(kind);
        ASSERT_TRUE(f.showing(shown)) << screen;
        test::waitUntil([] { return false; }, std::chrono::milliseconds(300));
        controlsWork(window, screen);
        f.view()->back();
        test::drainEvents();
    };
    page(Kind::Settings, "build-label", "settings");
    page(Kind::Diagnostics, "page-back", "diagnostics");
    page(Kind::Contact, "contact-login", "new-chat");
    page(Kind::Channels, "channel-find", "channels");
    page(Kind::Groups, "group-new", "groups");
    page(Kind::Lan, "lan-screen", "lan");
    page(Kind::Cloud, "horizon-screen", "cloud");

    ClassicMeshDeskView* mesh = f.model->meshDesk();
    ASSERT_NE(mesh, nullptr);
    f.view()->open(Kind::Bluetooth);
    ASSERT_TRUE(f.showing("mesh-enable"));
    controlsWork(window, "bluetooth-off");
    mesh->setEnabled(true);
    ASSERT_TRUE(mesh->enabled()) << mesh->error().toStdString();
    ASSERT_TRUE(f.showing("mesh-running"));
    controlsWork(window, "bluetooth-on");
    mesh->setEnabled(false);
    f.view()->back();

    f.view()->openConversation(QStringLiteral("erin"));
    ASSERT_TRUE(f.showing("conversation-attach"));
    ASSERT_TRUE(test::waitUntil(
        [&] {
            QQuickItem* attach = itemNamed(window, QStringLiteral("conversation-attach"));
            return attach != nullptr && attach->isEnabled();
        },
        longWait));
    controlsWork(window, "conversation",
                 {{"chat-more", showing("chat-delete-toggle"), [&] {
                       QMetaObject::invokeMethod(findNamed(window, QStringLiteral("chat-more-menu")), "close");
                       ASSERT_TRUE(test::waitUntil(gone("chat-delete-toggle"), longWait));
                   }}});
    QMetaObject::invokeMethod(itemNamed(window, QStringLiteral("chat-more")), "clicked");
    ASSERT_TRUE(f.showing("chat-delete-toggle"));
    controlsWork(window, "conversation-more");
    QMetaObject::invokeMethod(findNamed(window, QStringLiteral("chat-more-menu")), "close");
    ASSERT_TRUE(test::waitUntil(gone("chat-delete-toggle"), longWait));

    ClassicConversationView* conversation = f.view()->conversation();
    ASSERT_NE(conversation, nullptr);
    // The conversation's sheets: the attachment chooser, the drawing sheet
    // and the shared canvas.
    conversation->openAttachments();
    ASSERT_TRUE(f.showing("attachment-chooser-panel"));
    controlsWork(window, "attachment-chooser");
    f.view()->chooseAttachment(ChatAttachmentChoice::canvas);
    ASSERT_TRUE(f.showing("drawing-sheet"));
    controlsWork(window, "drawing-sheet");
    click(window, QStringLiteral("drawing-close"));
    ASSERT_TRUE(test::waitUntil(gone("drawing-sheet"), longWait));
    conversation->openAttachments();
    ASSERT_TRUE(f.showing("attachment-chooser-panel"));
    f.view()->chooseAttachment(ChatAttachmentChoice::shared);
    ASSERT_TRUE(f.showing("canvas-screen"));
    controlsWork(window, "shared-canvas");
    conversation->sharedCanvasClosed();
    ASSERT_TRUE(test::waitUntil(gone("canvas-screen"), longWait));

    f.voice->push(test::snapshot(ClassicVoicePhase::active, 1, "erin"));
    ASSERT_TRUE(f.showing("call-open-chat"));
    controlsWork(window, "call");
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
    f.legibleButtons("settings", {"page-back", "build-label"});
    EXPECT_FALSE(readSwitches(*f.window, f.window->grabWindow()).empty()) << "the settings' switch was not read";
    f.view()->back();

    // The pages the home and the settings lead to.
    f.page(Kind::Channels, "channel-find", "channels", {"page-back", "channel-find"});
    f.page(Kind::Groups, "group-new", "groups", {"page-back", "group-new"});
    f.page(Kind::Lan, "lan-screen", "lan", {"page-back"});
    f.page(Kind::Cloud, "horizon-screen", "cloud", {"page-back"});
    // The nearby page, off and then on (its radio alone on the medium).
    ASSERT_NE(f.model->meshDesk(), nullptr);
    ClassicMeshDeskView* mesh = f.model->meshDesk();
    f.view()->open(Kind::Bluetooth);
    ASSERT_TRUE(f.showing("mesh-enable"));
    f.legibleButtons("bluetooth-off", {"page-back", "mesh-enable", "mesh-hint"});
    mesh->setEnabled(true);
    ASSERT_TRUE(mesh->enabled()) << mesh->error().toStdString();
    ASSERT_TRUE(f.showing("mesh-running"));
    f.legibleButtons("bluetooth-on", {"mesh-enable", "mesh-status"});
    mesh->setEnabled(false);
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
    // Its "⋯" menu, a popup: the delete-consent switch's label on the
    // menu's ground.
    click(*f.window, QStringLiteral("chat-more"));
    ASSERT_TRUE(f.showing("chat-delete-toggle"));
    f.legibleButtons("conversation-more", {"chat-delete-toggle"});
    QMetaObject::invokeMethod(findNamed(*f.window, QStringLiteral("chat-more-menu")), "close");
    ASSERT_TRUE(test::waitUntil([&] { return !shows(*f.window, QStringLiteral("chat-delete-toggle")); }, longWait));

    // An active call's face, with its chat button.
    f.voice->push(test::snapshot(ClassicVoicePhase::active, 1, "erin"));
    ASSERT_TRUE(f.showing("call-open-chat"));
    f.legibleButtons("call", {"call-open-chat", "call-end"});
}

INSTANTIATE_TEST_SUITE_P(Schemes, LegibleScreens, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? "Dark" : "Light"; });

// Texts drawn at a size of their own, whatever the user's text size: where
// each is declared, its object name (else its text; none: any) and its
// size in pixels (0: any), and why.
struct FixedText {
    const char* file;
    const char* name;
    int size;
    const char* why;
};
const FixedText fixedTexts[] = {
    {"ClassicAvatar.qml", "avatar-initial", 0, "an avatar's initial: a share of the avatar's own side"},
    {"ChatMoreButton.qml", "\u22EF", 20, "the conversation's more button: a mark in its fixed 44 px square"},
    {"ClassicCallSlider.qml", "|0\u27E9", 29, "the call slider's decline cap: a serif title on the cap"},
    {"ClassicCallSlider.qml", "|1\u27E9", 29, "the call slider's accept cap: a serif title on the cap"},
    {"ChatsMessageScreen.qml", "", 34, "the message screen's symbol on its disc"},
    {"ChatsIconButton.qml", "", 19, "an icon button's symbol in its 44 px frame"},
    {"ClassicCallScreenViewerView.qml", "\u0417\u0430\u043A\u0440\u044B\u0442\u044C", 17,
     "the shared screen's close label, semibold on its capsule over the picture"},
    {"ClassicNoteRow.qml", "\u2715", 13, "a note notice's close mark in its 32 px frame"},
    {"ClassicNotePanelView.qml", "", 20, "the recording panel's symbols in their 46 px frames"},
    {"ConversationNoticeRow.qml", "\u2715", 13, "a notice row's close mark in its 32 px frame"},
    {"SpeakCards.qml", "\u2713", 15, "a chosen voice's check mark on its disc"},
};

// The file a text is declared in, and its name (else its text).
std::pair<std::string, std::string> whereDeclared(QQuickItem* text) {
    const QQmlContext* context = qmlContext(text);
    const std::string file = context ? QFileInfo(context->baseUrl().path()).fileName().toStdString() : std::string();
    const std::string name = text->objectName().isEmpty() ? text->property("text").toString().toStdString()
                                                          : text->objectName().toStdString();
    return {file, name};
}

bool fixedBySize(QQuickItem* text) {
    const auto [file, name] = whereDeclared(text);
    const int size = text->property("font").value<QFont>().pixelSize();
    for (const FixedText& f : fixedTexts) {
        if (file == f.file && (*f.name == '\0' || name == f.name) && (f.size == 0 || size == f.size)) return true;
    }
    return false;
}

// Whether the text is whole in the window and inside its clipping parents,
// and on top where it stands (a control's label: under nothing but its own
// control's parts).
bool onTop(QQuickWindow& window, QQuickItem* item) {
    const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    const QRectF seen = box & detail::visibleRect(item) & QRectF(0, 0, window.width(), window.height());
    if (seen.width() * seen.height() < 0.9 * box.width() * box.height()) return false;
    const QQuickItem* hit = detail::topmostAt(window.contentItem(), seen.center(), item);
    if (hit == item) return true;
    if (hit == nullptr || !item->inherits("QQuickIconLabel")) return false;
    for (const QQuickItem* control = item->parentItem(); control != nullptr; control = control->parentItem()) {
        if (control->inherits("QQuickControl")) return hit->parentItem() == control || hit == control;
    }
    return false;
}

// Every text of the window the user sees now: shown, whole in the window
// and inside its clipping parents, on top where it stands.
std::vector<QQuickItem*> seenTexts(QQuickWindow& window) {
    std::vector<QQuickItem*> out;
    std::vector<QQuickItem*> stack{window.contentItem()};
    while (!stack.empty()) {
        QQuickItem* item = stack.back();
        stack.pop_back();
        if (!detail::drawn(item)) continue;
        for (QQuickItem* child : item->childItems()) stack.push_back(child);
        const bool text = item->inherits("QQuickText") || item->inherits("QQuickIconLabel") ||
                          item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit");
        if (!text || item->property("text").toString().trimmed().isEmpty()) continue;
        if (item->width() < 2 || item->height() < 2) continue;
        if (onTop(window, item)) out.push_back(item);
    }
    return out;
}

// A text wider than its place (a field's line scrolled inside it) or
// elided, its own or a control label's, is not drawn whole: only its
// height tells its size.
bool wider(QQuickItem* text) {
    const QVariant content = text->property("contentWidth");
    if (content.isValid() && content.toDouble() > text->width() + 1) return true;
    for (QQuickItem* part : text->childItems()) {
        if (part->inherits("QQuickText") && (part->property("truncated").toBool() || wider(part))) return true;
    }
    return false;
}

// Draws the screen shown now at the user's default text size and at twice
// it: every text seen at the default size, unless its size is its own, is
// drawn at least 1.4 times as large (twice, or less where it wraps or its
// first line holds other words).
void growsWithTheTextSize(LegibleStand& f, test::HandTextSize& hand, const std::string& screen,
                          std::set<std::string>& covered) {
    SCOPED_TRACE(screen);
    hand.say(1.0);
    (void)f.window->grabWindow();
    test::drainEvents();
    const QImage grab = f.window->grabWindow();
    struct Seen {
        QPointer<QQuickItem> item;
        test::DrawnText regular;
    };
    std::vector<Seen> seen;
    const std::vector<QQuickItem*> texts = seenTexts(*f.window);
    ASSERT_FALSE(texts.empty()) << "no text was seen";
    for (QQuickItem* text : texts) {
        if (fixedBySize(text)) continue;
        const QRect area = text->mapRectToScene(QRectF(0, 0, text->width(), text->height())).toAlignedRect();
        const QVariant lines = text->property("lineCount");
        const bool whole = (!lines.isValid() || lines.toInt() == 1) && !text->property("truncated").toBool() &&
                           !wider(text);
        const QRect first = test::firstLineInk(grab, area, text->property("color").value<QColor>());
        // Ink the probe cannot tell from its ground (a faded hint, a
        // picture in the text) is not measured.
        if (first.height() < 4) continue;
        seen.push_back({text, {first, whole}});
    }
    hand.say(2.0);
    for (const Seen& s : seen) {
        if (!s.item || !detail::drawn(s.item)) continue;
        const auto [file, name] = whereDeclared(s.item);
        test::DrawnText large = test::drawnText(*f.window, s.item);
        // Covered at the larger size (by a dialog grown over it): nothing
        // to compare.
        if (!onTop(*f.window, s.item)) continue;
        large.oneWholeLine = large.oneWholeLine && !wider(s.item);
        const double growth = test::growth(s.regular, large);
        covered.insert(file + " " + name);
        EXPECT_GE(growth, 1.4) << file << " " << name << " \"" << s.item->property("text").toString().toStdString()
                               << "\" grew " << growth << " times";
    }
    hand.say(1.0);
    test::drainEvents();
}

// Walks the app's screens in its own window, as the legibility walk does,
// and on each compares every text at the two sizes: the app's own texts
// and the stock controls' (buttons, fields, switches, dialog titles, menu
// rows) alike, on the pages, the choosers, the leave questions, the
// drawing sheet, the shared canvas and the incoming call.
TEST(TextSizeWalk, EveryTextOfTheScreensGrowsWithTheTextSize) {
    LegibleStand f(false);
    ASSERT_TRUE(f.ready);
    ASSERT_TRUE(f.active);
    test::HandTextSize hand(f.window.get());
    std::set<std::string> covered;
    const auto check = [&](const std::string& screen) { growsWithTheTextSize(f, hand, screen, covered); };

    f.model->becameActive();
    ASSERT_TRUE(f.showing("account-login"));
    f.type("account-login", QStringLiteral("alice"));
    check("sign-in");
    click(*f.window, QStringLiteral("account-create"));
    ASSERT_TRUE(f.showing("register-page"));
    f.type("register-login", QStringLiteral("newcomer"));
    f.type("register-password", QString::fromUtf8(modelPassword));
    f.type("register-repeat", QStringLiteral("другой пароль"));
    click(*f.window, QStringLiteral("register-continue"));
    check("registration");
    click(*f.window, QStringLiteral("page-back"));
    ASSERT_TRUE(f.showing("account-login"));
    click(*f.window, QStringLiteral("chats-settings"));
    ASSERT_TRUE(f.showing("build-label"));
    check("settings-signed-out");
    click(*f.window, QStringLiteral("page-back"));
    ASSERT_TRUE(f.showing("account-login"));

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
    check("home");
    f.view()->askSignOut();
    ASSERT_TRUE(f.showing("chats-sign-out-confirm"));
    check("sign-out");
    click(*f.window, QStringLiteral("chats-sign-out-cancel"));
    ASSERT_TRUE(test::waitUntil([&] { return !shows(*f.window, QStringLiteral("chats-sign-out-confirm")); }, longWait));
    f.view()->open(Kind::Settings);
    ASSERT_TRUE(f.showing("build-label"));
    check("settings");
    f.view()->back();

    const auto page = [&](Kind kind, const char* shown, const std::string& screen) {
        f.view()->open(kind);
        ASSERT_TRUE(f.showing(shown)) << screen;
        test::waitUntil([] { return false; }, std::chrono::milliseconds(300));
        check(screen);
        f.view()->back();
        test::drainEvents();
    };
    page(Kind::Channels, "channel-find", "channels");
    page(Kind::Groups, "group-new", "groups");
    page(Kind::Lan, "lan-screen", "lan");
    page(Kind::Cloud, "horizon-screen", "cloud");

    // A popup is judged once it has come in whole.
    const auto popup = [&](const char* inside, const std::string& screen) {
        ASSERT_TRUE(test::waitUntil([&] {
            QQuickItem* item = test::overlayItem(*f.window, QString::fromUtf8(inside));
            while (item != nullptr && !item->inherits("QQuickPopupItem")) item = item->parentItem();
            return item != nullptr && item->isVisible() && item->opacity() > 0.99;
        }, longWait)) << screen;
        check(screen);
    };
    // The groups' leave question and file chooser.
    f.view()->open(Kind::Groups);
    ASSERT_TRUE(f.showing("group-new"));
    {
        ClassicGroupsView* groups = f.view()->groups();
        groups->setConfirmLeave(true);
        popup("group-leave-confirm", "group-leave");
        click(*f.window, QStringLiteral("group-leave-cancel"));
        groups->setImporting(true);
        popup("file-chooser-cancel", "group-file-chooser");
        click(*f.window, QStringLiteral("file-chooser-cancel"));
    }
    f.view()->back();
    f.view()->open(Kind::Channels);
    ASSERT_TRUE(f.showing("channel-find"));
    f.view()->channels()->setConfirmLeave(true);
    popup("channel-leave-confirm", "channel-leave");
    click(*f.window, QStringLiteral("channel-leave-cancel"));
    f.view()->back();
    f.view()->open(Kind::Lan);
    ASSERT_TRUE(f.showing("lan-screen"));
    itemNamed(*f.window, QStringLiteral("lan-screen"))->findChild<ClassicLanView*>()->setImporting(true);
    popup("file-chooser-cancel", "lan-file-chooser");
    click(*f.window, QStringLiteral("file-chooser-cancel"));
    f.view()->back();

    ClassicMeshDeskView* mesh = f.model->meshDesk();
    ASSERT_NE(mesh, nullptr);
    f.view()->open(Kind::Bluetooth);
    ASSERT_TRUE(f.showing("mesh-enable"));
    check("bluetooth-off");
    mesh->setEnabled(true);
    ASSERT_TRUE(f.showing("mesh-running"));
    check("bluetooth-on");
    mesh->setEnabled(false);
    f.view()->back();

    f.view()->openConversation(QStringLiteral("erin"));
    ASSERT_TRUE(f.showing("conversation-attach"));
    check("conversation");
    click(*f.window, QStringLiteral("chat-more"));
    ASSERT_TRUE(f.showing("chat-delete-toggle"));
    check("conversation-more");
    QMetaObject::invokeMethod(findNamed(*f.window, QStringLiteral("chat-more-menu")), "close");
    ASSERT_TRUE(test::waitUntil([&] { return !shows(*f.window, QStringLiteral("chat-delete-toggle")); }, longWait));
    // The attachment chooser and each sheet it opens.
    ASSERT_TRUE(test::waitUntil([&] { return f.view()->conversation() != nullptr; }, longWait));
    f.view()->conversation()->openAttachments();
    ASSERT_TRUE(f.showing("attachment-chooser-panel"));
    check("attachment-chooser");
    f.view()->chooseAttachment(ChatAttachmentChoice::file);
    popup("file-chooser-cancel", "conversation-file-chooser");
    click(*f.window, QStringLiteral("file-chooser-cancel"));
    // The drawing sheet and the shared canvas, each closed by its own
    // button.
    for (const auto& [choice, shown, close] :
         {std::tuple{ChatAttachmentChoice::canvas, "drawing-sheet", "drawing-close"},
          std::tuple{ChatAttachmentChoice::shared, "canvas-screen", "canvas-back"}}) {
        f.view()->conversation()->openAttachments();
        ASSERT_TRUE(f.showing("attachment-chooser-panel"));
        f.view()->chooseAttachment(choice);
        ASSERT_TRUE(f.showing(shown));
        test::waitUntil([] { return false; }, std::chrono::milliseconds(500));
        check(shown);
        click(*f.window, QString::fromUtf8(close));
        ASSERT_TRUE(test::waitUntil([&] { return !shows(*f.window, QString::fromUtf8(shown)); }, longWait)) << shown;
    }

    f.voice->push(test::snapshot(ClassicVoicePhase::incoming, 1, "erin"));
    ASSERT_TRUE(f.showing("call-slider"));
    check("incoming-call");

    f.voice->push(test::snapshot(ClassicVoicePhase::active, 1, "erin"));
    ASSERT_TRUE(f.showing("call-open-chat"));
    check("call");

    // Locked: "QEL заблокирован" with its buttons.
    f.model->lock();
    ASSERT_TRUE(f.showing("chats-locked"));
    check("locked");

    // Another window in front: the privacy cover.
    QWindow other;
    other.resize(50, 50);
    other.show();
    other.requestActivate();
    ASSERT_TRUE(f.showing("chats-privacy-cover"));
    check("privacy-cover");

    std::string list;
    for (const std::string& text : covered) list += "\n  " + text;
    std::cout << "texts measured: " << covered.size() << list << "\n";
}

// The item a modal draws: the popup's own item on the overlay for a
// popup, or the named item itself; found by an item inside it.
QQuickItem* modalOf(QQuickView& window, const char* inside, bool popup) {
    QQuickItem* item = popup ? test::overlayItem(window, QString::fromUtf8(inside))
                             : itemNamed(window, QString::fromUtf8(inside));
    // A sheet its loader makes is the loaded item, there only while open.
    if (!popup && item != nullptr && item->inherits("QQuickLoader")) return item->property("item").value<QQuickItem*>();
    if (!popup) return item;
    while (item != nullptr && !item->inherits("QQuickPopupItem")) item = item->parentItem();
    return item;
}

bool under(const QQuickItem* item, const QQuickItem* modal) {
    for (const QQuickItem* at = item; at != nullptr; at = at->parentItem()) {
        if (at == modal) return true;
    }
    return false;
}

// An item by its name and its parents' names.
std::string whereIs(const QQuickItem* item) {
    if (item == nullptr) return "nothing";
    std::string out;
    for (const QQuickItem* at = item; at != nullptr; at = at->parentItem()) {
        if (!out.empty()) out += " in ";
        out += at->objectName().isEmpty() ? at->metaObject()->className() : at->objectName().toStdString();
        if (!at->objectName().isEmpty() && at != item) break;
    }
    return out;
}

// What a screen reader reaches outside the modal, by name.
std::vector<std::string> readOutside(QQuickView& window, const QQuickItem* modal) {
    std::vector<std::string> outside;
    for (QAccessibleInterface* element : test::shownElements(window)) {
        const auto* item = qobject_cast<const QQuickItem*>(element->object());
        if (item == nullptr || under(item, modal)) continue;
        const QString name = test::spokenName(element);
        outside.push_back((item->objectName().isEmpty() ? std::string(item->metaObject()->className())
                                                        : item->objectName().toStdString()) +
                          " \"" + name.toStdString() + "\"");
    }
    return outside;
}

// The text of every field of the window outside the modal.
std::map<const QQuickItem*, QString> fieldsOutside(QQuickView& window, const QQuickItem* modal) {
    std::map<const QQuickItem*, QString> fields;
    std::vector<QQuickItem*> stack{window.contentItem()};
    while (!stack.empty()) {
        QQuickItem* item = stack.back();
        stack.pop_back();
        if (item == modal) continue;
        if (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit"))
            fields[item] = item->property("text").toString();
        for (QQuickItem* child : item->childItems()) stack.push_back(child);
    }
    return fields;
}

// Every modal of the app, opened in the app's window over a real session:
// while it is open a screen reader reaches nothing outside it (the page's
// header, the page and the chat list included), the keyboard is inside it
// and stays there through Tab and Backtab, typing changes no field outside
// it, and Escape closes the ones that are cancellable dialogs. The modals:
// the sign-out question, the group's and channel's leave questions, the
// group's, LAN's and conversation's file choosers, the attachment chooser,
// the chat's menu, the photo library, the drawing sheet, the shared
// canvas, the delete alert and question, and My data's file and photo
// choosers.
TEST(ModalsOfTheApp, EachIsAloneInTheWindow) {
    LegibleStand f(true);
    ASSERT_TRUE(f.ready);
    ASSERT_TRUE(f.active);
    test::accessibilityOn();
    {
        ModelDevice other(*f.runtime, f.stand.connect(f.runtime->executor(), f.sent));
        registerOn(*f.runtime, other, "alice");
        onRuntime(*f.runtime, other.account->lock());
    }
    f.model->becameActive();
    ASSERT_TRUE(f.showing("account-login"));
    f.type("account-login", QStringLiteral("alice"));
    f.type("account-password", QString::fromUtf8(modelPassword));
    click(*f.window, QStringLiteral("account-submit"));
    ASSERT_TRUE(f.showing("chats-connection-text"));
    ASSERT_TRUE(test::waitUntil([&] { return f.model->online() && f.voice; }, longWait));

    QQuickView& window = *f.window;
    // Opens the modal, checks it, presses Escape and sees it go.
    // Escape closes it where the modal is the platform's cancellable
    // dialog (a question or alert with a cancel button, a chooser, a sheet
    // whose close sits in the cancellation place) or its description says
    // so; elsewhere it is pressed too, and the modal is then closed by
    // `close` where Escape left it open.
    const auto alone = [&](const std::string& name, const char* inside, bool popup, const std::function<void()>& open,
                           const std::function<void()>& close = nullptr) {
        SCOPED_TRACE(name);
        open();
        QQuickItem* modal = nullptr;
        ASSERT_TRUE(test::waitUntil([&] {
            modal = modalOf(window, inside, popup);
            return modal != nullptr && modal->isVisible() && (!popup || modal->opacity() > 0.99);
        }, longWait)) << name << " did not open";
        test::drainEvents();
        const std::vector<std::string> outside = readOutside(window, modal);
        EXPECT_TRUE(outside.empty()) << name << ": read outside it: " << ::testing::PrintToString(outside);
        EXPECT_TRUE(under(window.activeFocusItem(), modal))
            << name << ": the keyboard is at " << whereIs(window.activeFocusItem());
        for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab,
                                  Qt::Key_Backtab, Qt::Key_Backtab, Qt::Key_Backtab}) {
            QTest::keyClick(&window, key);
            test::drainEvents();
            EXPECT_TRUE(under(window.activeFocusItem(), modal))
                << name << ": Tab left it for " << whereIs(window.activeFocusItem());
        }
        const auto fields = fieldsOutside(window, modal);
        for (const char letter : {'q', 'z'}) QTest::keyClick(&window, letter);
        test::drainEvents();
        EXPECT_EQ(fieldsOutside(window, modal), fields) << name << ": typing reached a field outside it";
        const auto closed = [&] {
            QQuickItem* still = modalOf(window, inside, popup);
            return still == nullptr || !still->isVisible();
        };
        QTest::keyClick(&window, Qt::Key_Escape);
        if (!close) {
            EXPECT_TRUE(test::waitUntil(closed, modalWait)) << name << ": Escape did not close it";
        } else if (!test::waitUntil(closed, std::chrono::milliseconds(500))) {
            close();
            EXPECT_TRUE(test::waitUntil(closed, modalWait)) << name << " did not close";
        }
        test::drainEvents();
    };

    alone("the sign-out confirmation", "chats-sign-out-cancel", true, [&] { f.view()->askSignOut(); });

    f.view()->open(Kind::Groups);
    ASSERT_TRUE(f.showing("group-new"));
    alone("the group's leave question", "group-leave-confirm", true, [&] { f.view()->groups()->setConfirmLeave(true); });
    alone("the group's file chooser", "file-chooser-cancel", true, [&] { f.view()->groups()->setImporting(true); });
    f.view()->back();

    f.view()->open(Kind::Channels);
    ASSERT_TRUE(f.showing("channel-find"));
    alone("the channel's leave question", "channel-leave-confirm", true,
          [&] { f.view()->channels()->setConfirmLeave(true); });
    f.view()->back();

    f.view()->open(Kind::Lan);
    ASSERT_TRUE(f.showing("lan-screen"));
    auto* lan = itemNamed(window, QStringLiteral("lan-screen"))->findChild<ClassicLanView*>();
    ASSERT_NE(lan, nullptr);
    alone("the LAN screen's file chooser", "file-chooser-cancel", true, [&] { lan->setImporting(true); });
    f.view()->back();


    f.view()->openConversation(QStringLiteral("erin"));
    ASSERT_TRUE(f.showing("conversation-attach"));
    ASSERT_TRUE(test::waitUntil([&] { return f.view()->conversation() != nullptr; }, longWait));
    alone("the attachment chooser", "attachment-chooser", false, [&] { f.view()->conversation()->openAttachments(); });
    alone("the conversation's file chooser", "file-chooser-cancel", true, [&] {
        f.view()->conversation()->openAttachments();
        ASSERT_TRUE(f.showing("attachment-chooser-panel"));
        f.view()->chooseAttachment(ChatAttachmentChoice::file);
    });
    alone("the chat's menu", "chat-delete-toggle", true, [&] { click(window, QStringLiteral("chat-more")); },
          [&] { QMetaObject::invokeMethod(findNamed(window, QStringLiteral("chat-more-menu")), "close"); });

    // The conversation's sheets, each from its source in the chooser.
    ClassicConversationView* conversation = f.view()->conversation();
    const auto fromChooser = [&](ChatAttachmentChoice::Value choice) {
        return [&, choice] {
            conversation->openAttachments();
            ASSERT_TRUE(f.showing("attachment-chooser-panel"));
            f.view()->chooseAttachment(choice);
        };
    };
    alone("the photo library", "file-chooser-cancel", true, fromChooser(ChatAttachmentChoice::photo));
    alone("the drawing sheet", "conversation-drawing", false, fromChooser(ChatAttachmentChoice::canvas),
          [&] { click(window, QStringLiteral("drawing-close")); });
    alone("the shared canvas", "conversation-shared-canvas", false, fromChooser(ChatAttachmentChoice::shared),
          [&] { conversation->sharedCanvasClosed(); });

    // The delete switch's alert, and the question that follows "delete".
    alone("the delete alert", "chat-alert-title", true, [&] { f.view()->deletion()->turn(true); },
          [&] { f.view()->deletion()->dismissAlert(); });
    alone("the delete question", "chat-delete-cancel", true, [&] {
        findNamed(window, QStringLiteral("chat-delete-dialog"))->setProperty("asking", true);
    });
    f.view()->back();

    // My data's choosers, once the cloud is open.
    f.view()->open(Kind::Cloud);
    ASSERT_TRUE(f.showing("horizon-create"));
    click(window, QStringLiteral("horizon-create"));
    ASSERT_TRUE(f.showing("horizon-offer"));
    f.type("horizon-code", textOf(window, QStringLiteral("horizon-offer-code")));
    click(window, QStringLiteral("horizon-enter"));
    ASSERT_TRUE(f.showing("horizon-board"));
    alone("My data's file chooser", "file-chooser-cancel", true, [&] { f.view()->horizon()->choose(QStringLiteral("files")); });
    alone("My data's photo chooser", "file-chooser-cancel", true, [&] { f.view()->horizon()->choose(QStringLiteral("photo")); });
}

}  // namespace
}  // namespace qel::testing
