// The voice-note controls drawn offscreen and driven with QTest input: the
// panel in each phase, hold, drag to cancel, drag to lock and a system
// cancel on the microphone button, touches passing through the panel while
// the finger holds, the notice and lost-note rows, and the bubble.
#include "NoteFixtures.h"

#include "QELChatUI/Audio/ClassicVirtualSound.h"
#include "QELChatUI/Notes/ClassicNoteViews.h"
#include "QELChatUI/Shell/ClassicAccessibleButton.h"
#include "KeyboardReach.h"
#include "QtWait.h"
#include "AccessibleTree.h"
#include "HandTextSize.h"
#include "InkBox.h"
#include "TextScaleProbe.h"
#include "TextSizeRender.h"
#include "../Root/RootRender.h"
#include "../Root/ContrastProbe.h"

#include <QAccessible>
#include <QDir>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <utility>
#include <vector>
#include <set>

#include "TestPaths.h"

namespace qel::testing {
namespace {

using Kind = ClassicNoteSession::Kind;
using Phase = ClassicNoteSession::Phase;

QObject* findIn(QObject* object, const QString& name) {
    if (object == nullptr) return nullptr;
    if (object->objectName() == name) return object;
    for (QObject* child : object->children()) {
        if (QObject* found = findIn(child, name)) return found;
    }
    if (auto* item = qobject_cast<QQuickItem*>(object)) {
        for (QQuickItem* child : item->childItems()) {
            if (child->parent() == item) continue;
            if (QObject* found = findIn(child, name)) return found;
        }
    }
    return nullptr;
}

// The first text under `item` (itself included) that shows one of `texts`.
QQuickItem* textShowing(QQuickItem* item, std::initializer_list<const char*> texts) {
    if (item == nullptr) return nullptr;
    if (item->inherits("QQuickText")) {
        for (const char* t : texts)
            if (item->property("text").toString() == QString::fromUtf8(t)) return item;
    }
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = textShowing(child, texts)) return found;
    }
    return nullptr;
}

QRectF sceneBox(const QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

// Where a text's glyph cores are drawn in a grab, looked for in `area`.
QRect glyphsIn(const QImage& grab, QRectF area, const QQuickItem* text) {
    return test::inkBox(grab, area.toAlignedRect(), text->property("color").value<QColor>(), 60);
}

class NoteControlsWindow : public ::testing::Test {
protected:
    std::shared_ptr<ClassicAudioUse> audio = std::make_shared<ClassicAudioUse>();
    std::shared_ptr<ClassicVirtualSound> sound = std::make_shared<ClassicVirtualSound>();
    std::shared_ptr<ScriptedAudioSystem> system = std::make_shared<ScriptedAudioSystem>();
    ClassicAudioSession audioSession{system};
    std::unique_ptr<ClassicNotePlayer> player;
    std::shared_ptr<ScriptedRecorder> recorder = std::make_shared<ScriptedRecorder>();
    std::unique_ptr<ClassicNoteSession> session;
    ClassicNoteButton button;
    ClassicNotePanel panel;
    ClassicNoteBubble bubble;
    QQuickView window;

    void TearDown() override {
        recorder->release();
        test::drainEvents();
    }

    void SetUp() override {
        // The microphone's element as the app's window makes it.
        installAccessibleButtons();
        player = std::make_unique<ClassicNotePlayer>(
            ClassicNotePlayer::Setup{audio, sound, &audioSession, std::make_unique<ManualTicker>()});
        ClassicNoteMicrophone microphone{[] { return ClassicNotePermission::granted; },
                                         []() -> asio::awaitable<bool> { co_return true; }};
        session = std::make_unique<ClassicNoteSession>(ClassicNoteSession::Setup{
            audio, microphone, [this] { return std::static_pointer_cast<ClassicNoteRecording>(recorder); },
            [] { return 1.0; }, "UTC"});
        auto send = [](Secret, std::string) -> asio::awaitable<void> { co_return; };
        button.setSession(session.get());
        button.setPeer(QStringLiteral("bob"));
        button.setActions(send, []() -> asio::awaitable<bool> { co_return true; });
        panel.setSession(session.get());
        panel.setPlayer(player.get());
        panel.setPeer(QStringLiteral("bob"));
        panel.setSend(send);
        bubble.setPlayer(player.get());
        bubble.setPeer(QStringLiteral("bob"));
        bubble.setNoteId(QByteArray("n1"));
        bubble.setSeconds(12);
        QObject::connect(&bubble, &ClassicNoteBubble::listenRequested,
                         [this](double from) { player->play(idOf("n1"), noteOf(16000 * 12), "bob", from); });

        window.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        window.setInitialProperties({{QStringLiteral("session"), QVariant::fromValue(session.get())},
                                     {QStringLiteral("button"), QVariant::fromValue(&button)},
                                     {QStringLiteral("panel"), QVariant::fromValue(&panel)},
                                     {QStringLiteral("bubble"), QVariant::fromValue(&bubble)}});
        window.setResizeMode(QQuickView::SizeRootObjectToView);
        window.resize(390, 420);
        window.setSource(
            QUrl::fromLocalFile(QString::fromUtf8(QEL_NOTES_FIXTURES) + QLatin1Char('/') + QLatin1String(fixture())));
        ASSERT_EQ(window.status(), QQuickView::Ready)
            << (window.errors().isEmpty() ? std::string() : window.errors().first().toString().toStdString());
        window.show();
        test::drainEvents();
    }

    // The controls' layout the window shows.
    virtual const char* fixture() const { return "NoteControls.qml"; }
    QQuickItem* item(const char* name) {
        return qobject_cast<QQuickItem*>(findIn(window.contentItem(), QString::fromUtf8(name)));
    }
    bool shows(const char* name) {
        QQuickItem* found = item(name);
        return found != nullptr && found->isVisible();
    }
    std::string text(const char* name) {
        QQuickItem* found = item(name);
        return found ? found->property("text").toString().toStdString() : std::string();
    }
    // Whether a screen reader walking the window reaches a shown element
    // that reads `shown`.
    bool reads(const QString& shown) {
        for (QAccessibleInterface* element : test::accessibleElements(window))
            if (!element->state().invisible && element->text(QAccessible::Name) == shown) return true;
        return false;
    }
    QPoint centre(const char* name) {
        // A frame lays out what changed since the last one.
        static_cast<void>(window.grabWindow());
        QQuickItem* found = item(name);
        if (found == nullptr) return {};
        return found->mapToScene(QPointF(found->width() / 2, found->height() / 2)).toPoint();
    }
    void click(const char* name) {
        ASSERT_TRUE(shows(name)) << name;
        QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, centre(name));
        test::drainEvents();
    }
    // A finger on the microphone button; `moves` are offsets from where it
    // went down.
    void hold(std::initializer_list<QPoint> moves) {
        const QPoint down = centre("conversation-microphone");
        QTest::mousePress(&window, Qt::LeftButton, Qt::NoModifier, down);
        test::drainEvents();
        for (const QPoint& by : moves) {
            QTest::mouseMove(&window, down + by);
            test::drainEvents();
        }
    }
    void lift(QPoint at) {
        QTest::mouseRelease(&window, Qt::LeftButton, Qt::NoModifier, at);
        test::drainEvents();
    }
    void expectDrawn(const std::string& name) {
        test::drainEvents();
        const QImage image = window.grabWindow();
        ASSERT_FALSE(image.isNull()) << name;
        std::set<QRgb> colours;
        for (int y = 0; y < image.height() && colours.size() < 16; y += 3) {
            for (int x = 0; x < image.width() && colours.size() < 16; x += 3) colours.insert(image.pixel(x, y));
        }
        EXPECT_GE(colours.size(), 3u) << name << ": the grab is blank";
        if (const char* folder = std::getenv("QEL_SCREENSHOTS"); folder != nullptr && *folder != '\0') {
            QDir().mkpath(QString::fromLocal8Bit(folder));
            image.save(QDir(QString::fromLocal8Bit(folder)).filePath(QString::fromStdString("note-" + name + ".png")));
        }
    }
};

// The controls in the conversation's own composer bar.
class NoteComposerWindow : public NoteControlsWindow {
protected:
    const char* fixture() const override { return "NoteComposer.qml"; }
};

// While a voice note is held, recorded on or kept as a draft, the panel
// covers the whole composer bar (the field's "Сообщение" is not drawn
// beside the panel's time, level and hint), adds no capture lines of its
// own over the chat above the bar, and its texts are elements of the
// window's accessibility tree where they are drawn.
TEST_F(NoteComposerWindow, ThePanelCoversTheComposerAndIsInTheAccessibilityTree) {
    QQuickItem* bar = item("composer");
    QQuickItem* field = item("conversation-draft");
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(field, nullptr);
    hold({});
    ASSERT_EQ(session->phase(), (Phase{Kind::recording, false}));
    ASSERT_TRUE(shows("note-panel"));
    static_cast<void>(window.grabWindow());
    test::drainEvents();
    const auto sceneBox = [](QQuickItem* i) { return i->mapRectToScene(QRectF(0, 0, i->width(), i->height())); };
    const QRectF panelBox = sceneBox(item("note-panel"));
    const QRectF barBox = sceneBox(bar);
    EXPECT_TRUE(panelBox.contains(sceneBox(field))) << "the field shows beside the panel";
    EXPECT_NEAR(panelBox.left(), barBox.left(), 0.5);
    EXPECT_NEAR(panelBox.width(), barBox.width(), 0.5);
    EXPECT_GE(panelBox.top(), barBox.top() - 0.5) << "the panel reaches over the chat above the bar";
    // Drawn: the panel's ground over the whole bar, the field's placeholder gone.
    const QImage image = window.grabWindow();
    const QColor ground = item("note-panel")->property("color").value<QColor>();
    int off = 0;
    int all = 0;
    const QRect fieldPixels = sceneBox(field).toAlignedRect() & image.rect();
    for (int y = fieldPixels.top(); y <= fieldPixels.bottom(); y += 2) {
        for (int x = fieldPixels.left(); x <= fieldPixels.right(); x += 2) {
            ++all;
            off += QColor(image.pixel(x, y)) != ground ? 1 : 0;
        }
    }
    // The panel's own time, level and hint take some of the field's place.
    EXPECT_LT(off * 3, all) << "the field is drawn through the panel";
    expectDrawn("composer-held");

    // The accessibility tree: every text the panel shows is an element
    // there, inside the bar.
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&window);
    ASSERT_NE(root, nullptr);
    std::vector<std::pair<QString, QRect>> elements;
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* e) {
        if (e == nullptr || e->state().invisible) return;
        elements.emplace_back(e->text(QAccessible::Name), e->rect());
        for (int i = 0; i < e->childCount(); ++i) walk(e->child(i));
    };
    walk(root);
    const QRect barOnScreen = QRect(window.mapToGlobal(barBox.topLeft().toPoint()), barBox.size().toSize());
    for (const char* name : {"note-time", "note-hint"}) {
        SCOPED_TRACE(name);
        const QString shown = QString::fromStdString(text(name));
        ASSERT_FALSE(shown.isEmpty());
        const auto found = std::find_if(elements.begin(), elements.end(), [&](const auto& e) {
            return e.first == shown && barOnScreen.intersects(e.second) && e.second.width() > 0;
        });
        EXPECT_NE(found, elements.end()) << "\"" << shown.toStdString() << "\" is not in the accessibility tree";
    }
    // What the panel covers is out of the tree: the bar's field and its
    // buttons under the panel.
    for (const char* name : {"conversation-draft", "conversation-microphone"}) {
        EXPECT_FALSE(test::reachable(window, item(name))) << name << " is read under the panel";
    }
    recorder->record(16000);
    lift(centre("conversation-microphone"));
}

// While a voice note is held at a large text size, the bar grows to the
// panel's time and hint, and the hint wraps to the panel's width: both are
// drawn whole inside the panel's padding, none of it cut at the window's
// edge nor over the chat above the bar. The bar grows upwards and the
// microphone under the finger stays where it was: a drag up still locks.
TEST_F(NoteComposerWindow, AtLargeTextSizesTheHeldPanelHoldsItsTimeAndHint) {
    window.resize(390, 640);
    test::HandTextSize size(&window);
    QQuickItem* bar = item("composer");
    ASSERT_NE(bar, nullptr);
    for (const double scale : {1.0, 1.6, 2.0, 2.5}) {
        SCOPED_TRACE(scale);
        size.say(scale);
        const QPoint finger = centre("conversation-microphone");
        hold({});
        ASSERT_EQ(session->phase(), (Phase{Kind::recording, false}));
        ASSERT_TRUE(shows("note-hint"));
        static_cast<void>(window.grabWindow());
        test::drainEvents();
        const QImage grab = window.grabWindow();
        const QRectF panelBox = sceneBox(item("note-panel"));
        EXPECT_GE(panelBox.top(), sceneBox(bar).top() - 0.5) << "the panel reaches over the chat above the bar";
        const QRectF inside = panelBox.adjusted(10 - 1, 7 - 1, -10 + 1, -7 + 1);
        for (const char* name : {"note-time", "note-hint"}) {
            SCOPED_TRACE(name);
            const QRect glyphs = glyphsIn(grab, QRectF(0, 0, window.width(), window.height()), item(name));
            ASSERT_FALSE(glyphs.isEmpty()) << "not drawn";
            EXPECT_TRUE(inside.contains(QRectF(glyphs)))
                << "drawn at " << glyphs.left() << "," << glyphs.top() << " to " << glyphs.right() << ","
                << glyphs.bottom() << ", out of the panel's " << inside.left() << "," << inside.top() << " to "
                << inside.right() << "," << inside.bottom();
        }
        expectDrawn("held-at-" + std::to_string(static_cast<int>(scale * 10)));
        // The finger's drags count from where it went down, whatever the bar did.
        QTest::mouseMove(&window, finger);
        test::drainEvents();
        EXPECT_EQ(session->phase(), (Phase{Kind::recording, false})) << "a finger that has not moved";
        QTest::mouseMove(&window, finger + QPoint(0, -80));
        test::drainEvents();
        EXPECT_EQ(session->phase(), (Phase{Kind::recording, true})) << "80 px up does not lock";
        lift(finger + QPoint(0, -80));
        static_cast<void>(session->discard());
        test::drainEvents();
    }
}

// The panel's delete mark is drawn as large as its other symbols, 20 px,
// as the same icon drawn in a 20 px square beside it.
TEST_F(NoteComposerWindow, TheDeleteMarkIsDrawnAtTwentyPixels) {
    QAccessibleInterface* microphone = QAccessible::queryAccessibleInterface(item("conversation-microphone"));
    ASSERT_NE(microphone, nullptr);
    microphone->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    test::drainEvents();
    recorder->record(16000);
    click("note-stop");
    ASSERT_EQ(session->phase(), (Phase{Kind::draft, false}));
    QQuickItem* icon = item("note-delete-icon");
    QQuickItem* ground = item("note-panel");
    ASSERT_NE(icon, nullptr);
    ASSERT_NE(ground, nullptr);
    QQmlComponent component(window.engine());
    component.setData("import QEL.ChatUI\nClassicToolIcon { width: 20; height: 20 }", QUrl());
    std::unique_ptr<QQuickItem> twenty(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_NE(twenty, nullptr) << component.errorString().toStdString();
    twenty->setProperty("source", icon->property("source"));
    twenty->setProperty("color", icon->property("color"));
    twenty->setParentItem(ground);
    // In the free room between the time and the play button, once the
    // draft's panel is laid out.
    static_cast<void>(window.grabWindow());
    test::drainEvents();
    const QRectF time = sceneBox(item("note-time"));
    const QRectF listen = sceneBox(item("note-listen"));
    ASSERT_GT(listen.left() - time.right(), 30) << "no room for the 20 px icon";
    twenty->setPosition(ground->mapFromScene(
        QPointF(std::round((time.right() + listen.left()) / 2) - 10, time.center().y() - 10)));
    static_cast<void>(window.grabWindow());
    test::drainEvents();
    const QImage grab = window.grabWindow();
    const QColor tint = icon->property("color").value<QColor>();
    // Each in a 28 px square around its centre, mostly the panel's ground.
    const auto around = [](const QQuickItem* i) {
        const QPointF centre = i->mapToScene(QPointF(i->width() / 2, i->height() / 2));
        return QRectF(centre - QPointF(14, 14), QSizeF(28, 28)).toAlignedRect();
    };
    if (const char* folder = std::getenv("QEL_SCREENSHOTS"); folder != nullptr && *folder != '\0')
        grab.save(QDir(QString::fromLocal8Bit(folder)).filePath(QStringLiteral("note-delete-at-twenty.png")));
    const double drawn = test::inkIn(grab, around(icon), tint);
    const double atTwenty = test::inkIn(grab, around(twenty.get()), tint);
    ASSERT_GT(atTwenty, 20) << "the 20 px icon draws nothing";
    EXPECT_NEAR(test::drawnSizeRatio(atTwenty, drawn), 1.0, 0.04) << "the delete mark is not drawn at 20 px";
    twenty.reset();
    click("note-delete");
    EXPECT_EQ(session->phase(), Phase{});
}

// Through the accessibility interface, as a screen reader reaches it: the
// microphone is one button named "Записать голосовое" whose default action
// starts a locked recording, and nothing while the button is disabled.
TEST_F(NoteControlsWindow, TheMicrophonesAccessibleActionStartsALockedRecording) {
    QAccessibleInterface* microphone = QAccessible::queryAccessibleInterface(item("conversation-microphone"));
    ASSERT_NE(microphone, nullptr);
    EXPECT_EQ(microphone->role(), QAccessible::Button);
    EXPECT_EQ(microphone->text(QAccessible::Name), QStringLiteral("Записать голосовое"));
    QAccessibleActionInterface* actions = microphone->actionInterface();
    ASSERT_NE(actions, nullptr);
    EXPECT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));

    button.setEnabled(false);
    actions->doAction(QAccessibleActionInterface::pressAction());
    test::drainEvents();
    EXPECT_EQ(session->phase(), Phase{});
    button.setEnabled(true);
    actions->doAction(QAccessibleActionInterface::pressAction());
    test::drainEvents();
    EXPECT_EQ(session->phase(), (Phase{Kind::recording, true}));
    EXPECT_TRUE(shows("note-panel"));
}

// From the keyboard: a stop of Tab while its button is enabled, where Space
// starts a locked recording; while the button is disabled, its element says
// so, Tab passes it and no key starts anything.
TEST_F(NoteControlsWindow, TheMicrophoneIsReachedByTabAndSaysWhenItIsDisabled) {
    test::accessibilityOn();
    window.requestActivate();
    ASSERT_TRUE(test::waitUntil([&] { return window.isActive(); }));
    QQuickItem* microphone = item("conversation-microphone");
    ASSERT_NE(microphone, nullptr);
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(microphone);
    ASSERT_NE(element, nullptr);

    button.setEnabled(false);
    test::drainEvents();
    EXPECT_TRUE(element->state().disabled) << "reports itself enabled while its button is not";
    EXPECT_FALSE(test::onTabChain(window, microphone));
    microphone->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(&window, Qt::Key_Space);
    test::drainEvents();
    EXPECT_EQ(session->phase(), Phase{});

    button.setEnabled(true);
    test::drainEvents();
    EXPECT_FALSE(element->state().disabled);
    ASSERT_TRUE(test::onTabChain(window, microphone)) << "Tab never reaches the microphone";
    microphone->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_TRUE(microphone->hasActiveFocus());
    QTest::keyClick(&window, Qt::Key_Space);
    test::drainEvents();
    EXPECT_EQ(session->phase(), (Phase{Kind::recording, true}));
    EXPECT_TRUE(shows("note-panel"));
}

// A disabled microphone dims only its rounded fill, to 0.56 over what lies
// behind it; the glyph keeps its colour.
TEST_F(NoteControlsWindow, ADisabledMicrophoneDimsItsFillAndNotItsGlyph) {
    const QColor fill = QColor::fromRgb(0xFFB454);
    const QColor glyph = QColor::fromRgb(0x221503);
    const QColor behind = QColor::fromRgb(0xF4F7FA);
    const auto mix = [&](double alpha) {
        return QColor::fromRgbF(static_cast<float>(fill.redF() * alpha + behind.redF() * (1 - alpha)),
                                static_cast<float>(fill.greenF() * alpha + behind.greenF() * (1 - alpha)),
                                static_cast<float>(fill.blueF() * alpha + behind.blueF() * (1 - alpha)));
    };
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 &&
               std::abs(a.blue() - b.blue()) <= 3;
    };
    for (const bool enabled : {true, false}) {
        SCOPED_TRACE(enabled ? "enabled" : "disabled");
        button.setEnabled(enabled);
        test::drainEvents();
        QQuickItem* microphone = item("conversation-microphone");
        ASSERT_NE(microphone, nullptr);
        const QImage grab = window.grabWindow().convertToFormat(QImage::Format_RGB32);
        const QRect box = QRectF(microphone->mapToScene(QPointF(0, 0)), microphone->size()).toAlignedRect();
        // The fill beside the glyph, away from the rounded corners.
        const QColor beside = grab.pixelColor(box.left() + 5, box.center().y());
        EXPECT_TRUE(near(beside, mix(enabled ? 1.0 : 0.56))) << beside.name().toStdString();
        // The glyph's cores keep its colour: as many pixels of it as
        // while enabled, none of them faded.
        int cores = 0;
        for (int y = box.top(); y <= box.bottom(); ++y) {
            for (int x = box.left(); x <= box.right(); ++x) cores += near(grab.pixelColor(x, y), glyph) ? 1 : 0;
        }
        EXPECT_GE(cores, 20) << "the glyph is not drawn in its own colour";
    }
}

TEST_F(NoteControlsWindow, HoldDrawsTheHeldPanelAndLiftSends) {
    EXPECT_FALSE(shows("note-panel"));
    expectDrawn("idle");
    hold({});
    ASSERT_EQ(session->phase(), (Phase{Kind::recording, false}));
    EXPECT_TRUE(shows("note-panel"));
    EXPECT_TRUE(shows("note-microphone"));
    EXPECT_FALSE(shows("note-delete"));
    EXPECT_TRUE(shows("note-level"));
    EXPECT_EQ(text("note-hint"), "‹ Влево — отмена  ·  ↑ Вверх — закрепить");
    EXPECT_EQ(text("note-time"), "0:00");
    EXPECT_FALSE(shows("note-send"));
    expectDrawn("held");
    recorder->record(16000);
    lift(centre("conversation-microphone"));
    EXPECT_EQ(session->phase(), Phase{});
    EXPECT_FALSE(shows("note-panel"));
}

// The panel lies over the button from the first moment of the hold; the
// finger's drags still reach the button's gesture.
TEST_F(NoteControlsWindow, DragsThroughThePanelCancelOrLock) {
    struct Case {
        const char* name;
        QPoint by;
        Phase after;
    };
    const Case cases[] = {
        {"left", {-100, 0}, {}},
        {"up", {0, -80}, {Kind::recording, true}},
        {"short", {-60, -40}, {Kind::recording, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hold({QPoint(c.by.x() / 2, c.by.y() / 2), c.by});
        EXPECT_EQ(session->phase(), c.after);
        lift(centre("conversation-microphone") + c.by);
        static_cast<void>(session->discard());
        test::drainEvents();
    }
}

TEST_F(NoteControlsWindow, ASystemCancelKeepsTheRecordingAsADraft) {
    hold({});
    recorder->record(16000);
    QQuickItem* grabber = window.mouseGrabberItem();
    ASSERT_NE(grabber, nullptr);
    grabber->ungrabMouse();
    test::drainEvents();
    EXPECT_EQ(session->phase(), (Phase{Kind::draft, false}));
    EXPECT_TRUE(shows("note-notice"));
    EXPECT_EQ(text("note-row-text"), "Запись остановлена.");
    EXPECT_TRUE(reads(QStringLiteral("Запись остановлена.")));  // by a screen reader too
    EXPECT_TRUE(shows("note-delete"));
    EXPECT_EQ(text("note-delete"), "Удалить");
    expectIcon(window, item("note-delete-icon"), "Icons/Notes/trash.svg", QColor(0xA1, 0x26, 0x3A));
    EXPECT_TRUE(shows("note-listen"));
    EXPECT_EQ(item("note-listen")->property("text").toString().toStdString(), "Прослушать");
    EXPECT_TRUE(shows("note-send"));
    EXPECT_FALSE(shows("note-hint"));
    expectDrawn("draft");
    QTest::mouseRelease(&window, Qt::LeftButton, Qt::NoModifier, centre("conversation-microphone"));
    test::drainEvents();
    // The notice closes with its mark.
    click("note-notice-close");
    EXPECT_EQ(session->message(), std::nullopt);
    EXPECT_FALSE(shows("note-notice"));
}

TEST_F(NoteControlsWindow, ALockedPanelTakesTheTouchesOverTheButton) {
    hold({QPoint(0, -80)});
    lift(centre("conversation-microphone") + QPoint(0, -80));
    ASSERT_EQ(session->phase(), (Phase{Kind::recording, true}));
    EXPECT_TRUE(shows("note-delete"));
    EXPECT_TRUE(shows("note-stop"));
    EXPECT_TRUE(shows("note-send"));
    EXPECT_FALSE(shows("note-hint"));
    expectDrawn("locked");
    const std::uint64_t g = session->generation();
    hold({QPoint(-120, 0)});
    lift(centre("conversation-microphone"));
    EXPECT_EQ(session->generation(), g);
    EXPECT_EQ(session->phase(), (Phase{Kind::recording, true}));
    recorder->record(16000);
    click("note-stop");
    EXPECT_EQ(session->phase(), (Phase{Kind::draft, false}));
    click("note-listen");
    EXPECT_TRUE(panel.draftPlaying());
    EXPECT_EQ(item("note-listen")->property("text").toString().toStdString(), "Остановить");
    click("note-delete");
    EXPECT_EQ(session->phase(), Phase{});
    EXPECT_FALSE(player->loaded());
}

TEST_F(NoteControlsWindow, ProgressWhileStartingAndTheLostRow) {
    recorder->holdStart = true;
    hold({});
    EXPECT_TRUE(shows("note-progress"));
    EXPECT_EQ(text("note-time"), "0:00");
    expectDrawn("starting");
    static_cast<void>(session->accountClosed(true));
    lift(centre("conversation-microphone"));
    EXPECT_FALSE(shows("note-panel"));
    ASSERT_TRUE(shows("note-lost"));
    EXPECT_EQ(item("note-lost")->property("text").toString().toStdString(), "Голосовое не сохранено: QEL свернули");
    EXPECT_TRUE(reads(QStringLiteral("Голосовое не сохранено: QEL свернули")));
    expectDrawn("lost");
    click("note-lost-close");
    EXPECT_FALSE(session->lost());
    EXPECT_FALSE(shows("note-lost"));
}

TEST_F(NoteControlsWindow, TheBubbleInEachState) {
    EXPECT_EQ(text("note-position"), "0:12");
    EXPECT_FALSE(shows("note-slider"));
    EXPECT_FALSE(shows("note-series"));
    EXPECT_FALSE(shows("note-offer"));
    expectDrawn("bubble-idle");
    click("note-play");
    ASSERT_TRUE(bubble.sounding());
    EXPECT_EQ(item("note-play")->property("text").toString().toStdString(), "Пауза");
    EXPECT_TRUE(shows("note-slider"));
    EXPECT_TRUE(shows("note-series"));
    EXPECT_EQ(text("note-position"), "0:00 / 0:12");
    expectDrawn("bubble-sounding");
    click("note-speed");
    EXPECT_EQ(item("note-speed")->property("text").toString().toStdString(), "Скорость 1,25×");
    player->seek(5);
    click("note-play");
    EXPECT_TRUE(player->paused());
    expectDrawn("bubble-paused");
    player->release(true);
    test::drainEvents();
    ASSERT_TRUE(shows("note-offer"));
    EXPECT_EQ(text("note-offer"), "Остановились на 0:05");
    expectDrawn("bubble-place");
    click("note-from-start");
    EXPECT_DOUBLE_EQ(player->position(), 0);
    EXPECT_FALSE(shows("note-offer"));
}

// What a screen reader reaches of the bubble in each state: its title, its
// time (the length, then the position out of the length) and the kept
// place are read, not only its buttons.
TEST_F(NoteControlsWindow, TheBubbleIsReadByAScreenReader) {
    EXPECT_TRUE(reads(QStringLiteral("Голосовое")));
    EXPECT_TRUE(reads(QStringLiteral("0:12")));
    click("note-play");
    ASSERT_TRUE(bubble.sounding());
    EXPECT_TRUE(reads(QStringLiteral("0:00 / 0:12")));
    player->seek(5);
    click("note-play");
    player->release(true);
    test::drainEvents();
    ASSERT_TRUE(shows("note-offer"));
    EXPECT_TRUE(reads(QStringLiteral("Остановились на 0:05")));
}

// A screen reader reads the slider's value as the time of the place (the
// dragged place while a drag lasts) and the series button's as "Вкл." or
// "Выкл.", as they change: the number of seconds or a description is not
// what it reads out as the value.
TEST_F(NoteControlsWindow, TheSliderAndTheSeriesButtonReadTheirValues) {
    click("note-play");
    ASSERT_TRUE(bubble.sounding());
    static_cast<void>(window.grabWindow());
    QAccessibleInterface* slider = QAccessible::queryAccessibleInterface(item("note-slider"));
    QAccessibleInterface* series = QAccessible::queryAccessibleInterface(item("note-series"));
    ASSERT_NE(slider, nullptr);
    ASSERT_NE(series, nullptr);
    EXPECT_EQ(slider->text(QAccessible::Name), QStringLiteral("Место в записи"));
    EXPECT_EQ(series->text(QAccessible::Name), QStringLiteral("Слушать подряд"));
    EXPECT_EQ(series->role(), QAccessible::Button);
    const auto along = [this](double share) {
        QQuickItem* track = item("note-slider");
        return track->mapToScene(QPointF(track->width() * share, track->height() / 2)).toPoint();
    };
    // The place the time text shows, before its " / length".
    const auto shownPlace = [this] { return QString::fromStdString(text("note-position")).section(QStringLiteral(" / "), 0, 0); };
    struct Case {
        const char* name;
        std::function<void()> act;
        QString place;  // empty: the place the time text shows, which is not "0:05"
        QString series;
    };
    const Case cases[] = {
        {"at the start", [] {}, QStringLiteral("0:00"), QStringLiteral("Выкл.")},
        {"played on", [this] { player->seek(5.6); }, QStringLiteral("0:05"), QStringLiteral("Выкл.")},
        {"dragged", [&] { QTest::mousePress(&window, Qt::LeftButton, Qt::NoModifier, along(0.8)); }, QString(),
         QStringLiteral("Выкл.")},
        {"let go", [&] { QTest::mouseRelease(&window, Qt::LeftButton, Qt::NoModifier, along(0.8)); }, QString(),
         QStringLiteral("Выкл.")},
        {"series pressed",
         [&] { series->actionInterface()->doAction(QAccessibleActionInterface::pressAction()); }, QString(),
         QStringLiteral("Вкл.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.act();
        test::drainEvents();
        const std::string place = slider->text(QAccessible::Value).toStdString();
        if (c.place.isEmpty()) {
            EXPECT_EQ(place, shownPlace().toStdString());
            EXPECT_NE(place, "0:05") << "the slider reads the played place, not the dragged one";
        } else {
            EXPECT_EQ(place, c.place.toStdString());
        }
        EXPECT_EQ(series->text(QAccessible::Value).toStdString(), c.series.toStdString());
    }
}

// The bubble view alone on a message bubble's fill.
class NoteOnBubbleWindow : public NoteControlsWindow {
protected:
    const char* fixture() const override { return "NoteOnBubbles.qml"; }
};

// The seek slider has no label: it is seen by its shape alone, so its
// track (the part still to play) and its knob stand out at 3:1 from the
// bubble under them, on the peer's bubble and on one's own, in both looks.
TEST_F(NoteOnBubbleWindow, TheSeekSlidersTrackAndKnobStandOutFromTheBubble) {
    click("note-play");
    ASSERT_TRUE(bubble.sounding());
    player->seek(3);
    test::drainEvents();
    QQuickItem* slider = item("note-slider");
    ASSERT_TRUE(slider != nullptr && slider->isVisible());
    auto* track = slider->property("background").value<QQuickItem*>();
    auto* knob = slider->property("handle").value<QQuickItem*>();
    ASSERT_NE(track, nullptr);
    ASSERT_NE(knob, nullptr);
    struct Case {
        bool night;
        bool outgoing;
        const char* name;
    };
    for (const Case c : {Case{false, false, "light, the peer's"}, Case{false, true, "light, one's own"},
                         Case{true, false, "dark, the peer's"}, Case{true, true, "dark, one's own"}}) {
        SCOPED_TRACE(c.name);
        window.rootObject()->setProperty("night", c.night);
        window.rootObject()->setProperty("outgoing", c.outgoing);
        test::drainEvents();
        const QImage image = window.grabWindow();
        const auto at = [&](QPointF scene) { return QColor::fromRgb(image.pixel(scene.toPoint())); };
        const QRectF trackArea = track->mapRectToScene(QRectF(0, 0, track->width(), track->height()));
        const QRectF knobArea = knob->mapRectToScene(QRectF(0, 0, knob->width(), knob->height()));
        ASSERT_GT(trackArea.right() - knobArea.right(), 20) << "no track to read past the knob";
        // The bubble: above the slider's left end, clear of the track.
        const QColor ground = at(QPointF(trackArea.left() + 2, knobArea.top() - 2));
        // The track still to play: the colour most of its middle row has.
        std::map<QRgb, int> row;
        const int y = static_cast<int>(trackArea.center().y());
        for (int x = static_cast<int>(knobArea.right()) + 4; x < static_cast<int>(trackArea.right()) - 4; ++x) {
            ++row[image.pixel(x, y) | 0xFF000000u];
        }
        ASSERT_FALSE(row.empty());
        const QRgb trackColour =
            std::max_element(row.begin(), row.end(), [](const auto& a, const auto& b) { return a.second < b.second; })->first;
        const double trackRatio = contrastRatio(QColor::fromRgb(trackColour), ground);
        EXPECT_GE(trackRatio, 3.0) << "the track " << QColor::fromRgb(trackColour).name().toStdString() << " on "
                                   << ground.name().toStdString() << " reads at " << trackRatio << ":1";
        // The knob: its rows above the track, where it meets the bubble.
        std::map<QRgb, int> knobRows;
        const QRect rows = QRectF(knobArea.left(), knobArea.top(), knobArea.width(), trackArea.top() - knobArea.top() - 1)
                               .toAlignedRect()
                               .intersected(image.rect());
        for (int yy = rows.top(); yy <= rows.bottom(); ++yy) {
            for (int x = rows.left(); x <= rows.right(); ++x) ++knobRows[image.pixel(x, yy) | 0xFF000000u];
        }
        const double knobRatio = glyphRatio(knobRows, ground.rgb() | 0xFF000000u);
        EXPECT_GE(knobRatio, 3.0) << "the knob reads at " << knobRatio << ":1 on " << ground.name().toStdString();
        expectDrawn(std::string("slider-") + (c.night ? "dark-" : "light-") + (c.outgoing ? "own" : "peer"));
    }
}

// The series mark grows with "Слушать подряд" beside it, and the speed and
// series buttons grow with their captions: at every text size each
// caption's glyphs are drawn inside its button (the speed's capsule, the
// series' tap area), which is never under 32 high.
TEST_F(NoteOnBubbleWindow, TheSeriesMarkAndTheSmallButtonsGrowWithTheirCaptions) {
    window.resize(720, 480);
    test::HandTextSize size(&window);
    click("note-play");
    ASSERT_TRUE(bubble.sounding());
    // On: the filled mark, whose glyph is drawn solid at every size.
    click("note-series");
    ASSERT_TRUE(bubble.seriesOn());
    QQuickItem* series = item("note-series");
    QQuickItem* speed = item("note-speed");
    ASSERT_NE(series, nullptr);
    ASSERT_NE(speed, nullptr);
    QQuickItem* mark = textShowing(series, {"\u25CF"});
    QQuickItem* words = textShowing(series, {"Слушать подряд"});
    QQuickItem* speedCaption = textShowing(speed, {"1\u00D7"});
    ASSERT_NE(mark, nullptr);
    ASSERT_NE(words, nullptr);
    ASSERT_NE(speedCaption, nullptr);
    test::DrawnText markAtOne;
    for (const double scale : {1.0, 2.0, 5.0}) {
        SCOPED_TRACE(scale);
        size.say(scale);
        const test::DrawnText drawnMark = test::drawnText(window, mark);
        ASSERT_FALSE(drawnMark.firstLine.isEmpty()) << "the series mark is not drawn";
        if (scale == 1.0) {
            markAtOne = drawnMark;
        } else {
            EXPECT_NEAR(test::growth(markAtOne, drawnMark), scale, 0.15 * scale) << "the series mark does not grow";
        }
        const QImage grab = window.grabWindow();
        struct Button {
            const char* name;
            QQuickItem* button;
            QQuickItem* caption;
        };
        for (const Button& b : {Button{"speed", speed, speedCaption}, Button{"series", series, words}}) {
            SCOPED_TRACE(b.name);
            const QRectF box = sceneBox(b.button);
            EXPECT_GE(box.height(), 32 - 0.5);
            // Looked for as far above and below the button as the caption is high.
            const double reach = b.caption->property("font").value<QFont>().pixelSize();
            const QRect glyphs = glyphsIn(grab, box.adjusted(-2, -reach, 2, reach), b.caption);
            ASSERT_FALSE(glyphs.isEmpty()) << "the caption is not drawn";
            EXPECT_TRUE(box.adjusted(-1, -1, 1, 1).contains(QRectF(glyphs)))
                << "the caption is drawn out of its " << box.height() << " px high button, at "
                << glyphs.top() - box.top() << " to " << glyphs.bottom() - box.top();
        }
    }
}

}  // namespace
}  // namespace qel::testing
