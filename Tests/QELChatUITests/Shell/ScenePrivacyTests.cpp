/*
 * Checks that a window is covered as soon as its scene deactivates and stays so until a render
 * made in the active scene under the newest activation, and that the session is told of
 * activations, backgrounding and unlocks at the right moments. Fake scene events drive
 * ChatScenePrivacy in two fixtures: one reports renders by hand for bare windows, the other lets
 * ChatsScene draw a root view and reads its pixels. Covering happens within the event, while
 * uncovering is queued, so the tests look both before and after drainEvents. The last test shows,
 * hides and closes real windows to see which scene events QtSceneEvents makes of them.
 */
#include "ShellFakes.h"

#include "QtWait.h"

#include "QELChatUI/Shell/ChatPrivacyCover.h"
#include "QELChatUI/Shell/ChatScenePrivacy.h"
#include "QELChatUI/Shell/ChatSettings.h"
#include "QELChatUI/Shell/ChatsScene.h"

#include <QAccessible>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "TestPaths.h"

namespace qel {
namespace {

using test::drainEvents;

// Two shown windows that are no scenes yet: each test connects the ones it needs, so it decides
// which scenes exist and in what state.
class ScenePrivacy : public testing::Test {
protected:
    ScenePrivacy() : privacy(session, events, data, inhibitor) {
        privacy.start();
        for (int i = 0; i < 2; ++i) {
            windows.push_back(std::make_unique<QQuickWindow>());
            windows.back()->resize(200, 300);
            windows.back()->show();
        }
    }

    // The index is not checked; the constructor makes two windows, so only 0 and 1 are valid.
    QQuickWindow* scene(std::size_t i) { return windows[i].get(); }
    // One render of the root content of `s` with the scene's own values.
    void render(QQuickWindow* s) {
        // Both values are read at the moment of the call, so this reports an up-to-date render.
        // Tests that need a stale or mismatched one call privacy.rendered themselves.
        privacy.rendered(events.state(s) == ChatSceneState::ForegroundActive, privacy.activation(), s);
    }

    // The order of the members matters: the fakes are built before privacy, which is given them,
    // and destroyed after it. The windows come last and so go first, while events and privacy
    // still exist to notice.
    test::FakeSceneEvents events;
    test::RecordingSession session;
    test::FakeProtectedData data;
    test::FakeInhibitor inhibitor;
    ChatScenePrivacy privacy;
    std::vector<std::unique_ptr<QQuickWindow>> windows;
};

// One full round: activate, deactivate, renders that must not uncover, then the one that does.
TEST_F(ScenePrivacy, CoveredOnDeactivationUncoveredAfterAMatchingRender) {
    QQuickWindow* s = scene(0);
    events.connectScene(s);
    events.activate(s);
    EXPECT_EQ(session.calls, std::vector<std::string>{"becameActive"});
    EXPECT_EQ(privacy.activation(), 1u);

    events.deactivate(s);
    // No events are drained first: the cover must be there by the time the deactivation returns. A
    // queued one would leave the content in view for a while.
    ASSERT_TRUE(privacy.covered(s));
    ASSERT_EQ(privacy.covers(s).size(), 1u);
    EXPECT_EQ(privacy.covers(s)[0]->parentItem(), s->contentItem());
    // The generation counts the coverings of a scene: 1 after this deactivation, and 2 after a
    // second one in the next test.
    EXPECT_EQ(privacy.generation(s), 1u);
    // Only deactivating tells the model nothing.
    EXPECT_EQ(session.calls.size(), 1u);

    // Renders that may not lift the cover: the scene is not active, a render
    // made under an older activation, a render made while inactive.
    render(s);
    drainEvents();
    EXPECT_TRUE(privacy.covered(s));
    events.activate(s);
    // Each of these calls gets one argument wrong and the rest right: an activation number one too
    // low, an inactive flag, and no window. So each condition is tested alone.
    privacy.rendered(true, privacy.activation() - 1, s);
    privacy.rendered(false, privacy.activation(), s);
    privacy.rendered(true, privacy.activation(), nullptr);
    drainEvents();
    EXPECT_TRUE(privacy.covered(s));

    // The render in the active scene under the newest activation.
    render(s);
    EXPECT_TRUE(privacy.covered(s)) << "the covers come off only after the render pass";
    drainEvents();
    EXPECT_FALSE(privacy.covered(s));
    EXPECT_TRUE(privacy.covers(s).empty());
    EXPECT_EQ(privacy.generation(s), 1u) << "generations stay while the scene exists";
    EXPECT_EQ(session.calls, (std::vector<std::string>{"becameActive", "becameActive"}));
}

// The render queues an uncovering for generation 1, then a second deactivation makes it generation
// 2 before the queue runs. The queued step must see that it is out of date.
TEST_F(ScenePrivacy, ASecondDeactivationBeforeTheUncoveringKeepsTheCover) {
    QQuickWindow* s = scene(0);
    events.connectScene(s);
    events.activate(s);
    events.deactivate(s);
    events.activate(s);
    render(s);  // queues the uncovering
    events.deactivate(s);
    // The state is set directly, without the event. With the scene reading as active again, a
    // check of the state alone would uncover it, so only the newer covering can hold the queued
    // step back.
    events.states[s] = ChatSceneState::ForegroundActive;  // back in front, no new activation yet
    drainEvents();
    EXPECT_TRUE(privacy.covered(s));
    EXPECT_EQ(privacy.covers(s).size(), 1u) << "a second pass brings the cover to the front";
    EXPECT_EQ(privacy.generation(s), 2u);
    // The next activation's render lifts it.
    events.activate(s);
    render(s);
    drainEvents();
    EXPECT_FALSE(privacy.covered(s));
}

// Unlike the test above, nothing deactivates between the render and the drain: only the activation
// number has moved on, and that alone must keep the cover. A second render under the new number
// then lifts it.
TEST_F(ScenePrivacy, ANewerActivationBeforeTheUncoveringKeepsTheCover) {
    QQuickWindow* s = scene(0);
    events.connectScene(s);
    events.activate(s);
    events.deactivate(s);
    events.activate(s);
    render(s);
    events.activate(s);  // a newer activation before the queued step runs
    drainEvents();
    EXPECT_TRUE(privacy.covered(s));
    render(s);
    drainEvents();
    EXPECT_FALSE(privacy.covered(s));
}

// Covering goes scene by scene, locking does not: enteredBackground is sent only once no scene is
// left in front.
TEST_F(ScenePrivacy, TheLastSceneLeavingLocksWithBackgroundTime) {
    QQuickWindow* first = scene(0);
    QQuickWindow* second = scene(1);
    events.connectScene(first);
    events.connectScene(second);
    events.activate(first);

    // One of two scenes goes to the background: covered, nothing locks.
    events.background(second);
    EXPECT_TRUE(privacy.covered(second));
    EXPECT_FALSE(privacy.covered(first));
    // The session keeps one entry in times for each enteredBackground, so an empty list means that
    // it has not been told to lock.
    EXPECT_EQ(session.times.size(), 0u);

    // The last one: covered, then enteredBackground with background time.
    events.background(first);
    EXPECT_TRUE(privacy.covered(first));
    ASSERT_EQ(session.times.size(), 1u);
    EXPECT_EQ(session.calls.back(), "enteredBackground");
    // Checked before it is used below: the session must be handed a background time, not null.
    ASSERT_NE(session.times[0], nullptr);
    // begin asks the inhibitor for a hold and returns the action that ends it. The optional must
    // be filled before it is called; after the call nothing is held.
    std::optional<ChatBackgroundTime::Action> end = session.times[0]->begin([] {});
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(inhibitor.asked, QStringList{QStringLiteral("QEL chat close")});
    (*end)();
    EXPECT_EQ(inhibitor.held, 0);
}

TEST_F(ScenePrivacy, DisconnectingTheLastSceneLocksAndForgetsIt) {
    QQuickWindow* s = scene(0);
    events.connectScene(s);
    events.activate(s);
    events.deactivate(s);
    ChatPrivacyCover* cover = privacy.covers(s).at(0);
    // QPointer turns null when the object is destroyed, which lets the test see the deletion
    // without touching a dangling pointer.
    QPointer<ChatPrivacyCover> watched(cover);
    events.disconnect(s);
    EXPECT_EQ(session.calls.back(), "enteredBackground");
    EXPECT_FALSE(privacy.covered(s));
    // An uncovered scene keeps its generation, but a disconnected one has none at all, so nothing
    // is kept for a window that is gone.
    EXPECT_FALSE(privacy.generation(s).has_value());
    drainEvents();
    // Carries out deletions posted with deleteLater, which an ordinary pass over the events can
    // leave pending.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(watched, nullptr) << "the cover left its window";
}

// Covered, the window reads as one modal element "QEL": what lies beneath
// (an open dialog too) cannot be reached; uncovered, the content is back.
TEST_F(ScenePrivacy, TheCoverIsTheWindowsOnlyElementWhileItLies) {
    QQuickWindow* s = scene(0);
    // A readable text beneath, standing for an open dialog.
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nText { objectName: \"open-dialog\"; text: \"Удалить?\"; Accessible.name: text }", QUrl());
    // create() hands the object to the caller, and setParentItem sets only the visual parent, so
    // the test still owns the dialog and deletes it at the end.
    auto* dialog = qobject_cast<QQuickItem*>(component.create());
    ASSERT_NE(dialog, nullptr) << component.errorString().toStdString();
    dialog->setParentItem(s->contentItem());
    events.connectScene(s);
    events.activate(s);
    // Searches the accessible tree depth first by objectName. A lambda cannot name itself, so it
    // is passed in as its own last argument; a null element counts as not found.
    auto contains = [](QAccessibleInterface* element, const QString& name, auto&& self) -> bool {
        if (element == nullptr) return false;
        if (element->object() && element->object()->objectName() == name) return true;
        for (int i = 0; i < element->childCount(); ++i) {
            if (self(element->child(i), name, self)) return true;
        }
        return false;
    };
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(s);
    ASSERT_NE(window, nullptr);
    // Shows that the search does find the dialog while uncovered; without this, not finding it
    // later would prove nothing.
    EXPECT_TRUE(contains(window, QStringLiteral("open-dialog"), contains));
    events.deactivate(s);
    window = QAccessible::queryAccessibleInterface(s);
    ASSERT_NE(window, nullptr);
    // The content item holds both the dialog and the cover by now, yet the window must report a
    // single child. The next line relies on there being one.
    ASSERT_EQ(window->childCount(), 1);
    QAccessibleInterface* cover = window->child(0);
    ASSERT_NE(cover, nullptr);
    EXPECT_EQ(cover->text(QAccessible::Name), QStringLiteral("QEL"));
    EXPECT_TRUE(cover->state().modal);
    EXPECT_EQ(cover->childCount(), 0);
    EXPECT_FALSE(contains(window, QStringLiteral("open-dialog"), contains));

    // Here the cover goes because the scene is disconnected, with no render needed. The deferred
    // deletion is run before the tree is read again.
    events.disconnect(s);
    drainEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    window = QAccessible::queryAccessibleInterface(s);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(contains(window, QStringLiteral("open-dialog"), contains));
    delete dialog;
}

// The second window joins the scene when it is already covered, so no further deactivation would
// come to cover it; adding it must do so.
TEST_F(ScenePrivacy, AWindowShownWhileCoveredGetsItsOwnCover) {
    QQuickWindow* s = scene(0);
    QQuickWindow* sheet = scene(1);
    events.connectScene(s);
    events.activate(s);
    events.deactivate(s);
    events.addWindow(s, sheet);
    ASSERT_EQ(privacy.covers(s).size(), 2u);
    // Covers are listed in the order of the windows: 0 is the scene's own, 1 the sheet's.
    EXPECT_EQ(privacy.covers(s)[1]->parentItem(), sheet->contentItem());
    // Another pass adds nothing: the existing covers come to the front.
    auto* content = new QQuickItem(s->contentItem());
    events.background(s);
    EXPECT_EQ(privacy.covers(s).size(), 2u);
    EXPECT_EQ(s->contentItem()->childItems().last(), privacy.covers(s)[0]);
    EXPECT_NE(s->contentItem()->childItems().last(), content);
}

// The first unlock comes while the scene is connected but not active, and is dropped, not kept for
// later: after the activation and a second unlock the list holds a single
// protectedDataBecameAvailable.
TEST_F(ScenePrivacy, ProtectedDataIsForwardedOnlyWhileASceneIsActive) {
    QQuickWindow* s = scene(0);
    events.connectScene(s);
    data.open = false;
    data.unlock();
    EXPECT_TRUE(session.calls.empty());
    events.activate(s);
    data.unlock();
    EXPECT_EQ(session.calls, (std::vector<std::string>{"becameActive", "protectedDataBecameAvailable"}));
}

// The scene's whole chain, drawn: the root view stands in for the real one.
class RenderedScene : public testing::Test {
protected:
    // Keeps the setting in memory. A test can write stored directly, behind the back of
    // ChatSettings, as a change on disk would.
    class Preference final : public ChatLoginPreference {
    public:
        bool read() const override { return stored; }
        void set(bool on) override { stored = on; }
        bool stored = false;
    };

    RenderedScene()
        : preference(std::make_shared<Preference>()),
          settings(preference),
          privacy(session, events, data, inhibitor) {
        // Started before the scene is built, so that privacy is already listening when the scene's
        // window is first connected and shown.
        privacy.start();
        ChatsScene::Parts parts;
        parts.engine = &engine;
        parts.client = &client;
        parts.session = &session;
        parts.privacy = &privacy;
        parts.settings = &settings;
        parts.events = &events;
        parts.refreshRotation = [this] { ++rotationRefreshes; };
        parts.root = QUrl::fromLocalFile(QString::fromUtf8(QEL_SHELL_FIXTURES) + QStringLiteral("/FakeRootView.qml"));
        scene = std::make_unique<ChatsScene>(parts);
    }

    // Renders the window and reads the picture back, so the checks see what is really drawn; a
    // copy is handed on under the given name.
    QImage grab(const char* name) {
        QImage image = scene->window().grabWindow();
        test::keepScreenshot(image, QString::fromLatin1(name));
        return image;
    }

    // The scene is given pointers to the members above it, and its callback counts in
    // rotationRefreshes. It is declared last so that it is destroyed first, while all of these
    // still exist.
    QQmlEngine engine;
    QObject client;
    test::FakeSceneEvents events;
    test::RecordingSession session;
    test::FakeProtectedData data;
    test::FakeInhibitor inhibitor;
    std::shared_ptr<Preference> preference;
    ChatSettings settings;
    ChatScenePrivacy privacy;
    int rotationRefreshes = 0;
    std::unique_ptr<ChatsScene> scene;
};

TEST_F(RenderedScene, CoverOverAnInactiveWindowGoneAfterReactivation) {
    ASSERT_TRUE(scene->errors().isEmpty()) << scene->errors().toStdString();
    QQuickView& window = scene->window();
    // Connected as already active before it is shown, so becameActive below comes from the showing
    // and not from an activation event.
    events.connectScene(&window, ChatSceneState::ForegroundActive);
    scene->show();
    drainEvents();
    // Shown in an active scene: the start-up step tells the model once.
    EXPECT_EQ(session.calls, std::vector<std::string>{"becameActive"});
    EXPECT_GE(rotationRefreshes, 1);
    EXPECT_EQ(window.rootObject()->property("clientSeen").value<QObject*>(), &client);
    EXPECT_EQ(window.rootObject()->property("settingsSeen").value<QObject*>(), &settings);

    const QColor content(0xD0, 0x30, 0x30);
    QImage before = grab("scene-active");
    // Sampled a quarter of the way down. The same colour must come back at the centre and in the
    // corner after the reactivation.
    EXPECT_EQ(before.pixelColor(window.width() / 2, window.height() / 4), content);

    events.deactivate(&window);
    ASSERT_TRUE(privacy.covered(&window));
    QImage covered = grab("scene-covered");
    EXPECT_TRUE(test::notBlank(covered));
    const QPoint centre(window.width() / 2, window.height() / 2);
    const QColor at = covered.pixelColor(centre);
    // The centre may fall on a letter of the label or between letters, so either the cover's
    // colour or a light pixel will do.
    EXPECT_TRUE(at == ChatPrivacyCover::colour() || at.lightness() > 128) << at.name().toStdString();
    // Points clear of the label: 40 above and below the centre, 60 to its left, and one near the
    // corner to show that the cover reaches the edge.
    for (QPoint point : {QPoint(centre.x(), centre.y() - 40), QPoint(centre.x(), centre.y() + 40),
                         QPoint(centre.x() - 60, centre.y()), QPoint(5, 5)}) {
        EXPECT_EQ(covered.pixelColor(point), ChatPrivacyCover::colour());
    }
    // The label: white text somewhere in the middle row.
    bool white = false;
    // Looks along 80 pixels of the centre row, from 40 left of the middle to 39 right of it; one
    // pixel lighter than 200 is enough to show the text.
    for (int x = centre.x() - 40; x < centre.x() + 40; ++x) white = white || covered.pixelColor(x, centre.y()).lightness() > 200;
    EXPECT_TRUE(white);
    auto* cover = window.contentItem()->findChild<ChatPrivacyCover*>(QStringLiteral("chats-scene-cover"));
    ASSERT_NE(cover, nullptr);
    EXPECT_EQ(cover->property("text").toString(), QStringLiteral("QEL"));
    EXPECT_EQ(cover->size(), window.contentItem()->size());

    // Changed on disk while away; read again on activation.
    preference->stored = true;
    events.activate(&window);
    // No render is reported by hand here: the scene itself has to draw, report it and let the
    // queued uncovering run, all within this drain.
    drainEvents();
    EXPECT_FALSE(privacy.covered(&window));
    EXPECT_TRUE(settings.showLogin());
    // Lets a cover waiting for deletion go before the window is drawn again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QImage after = grab("scene-reactivated");
    EXPECT_EQ(after.pixelColor(centre), content);
    EXPECT_EQ(after.pixelColor(5, 5), content);
}

// The counterpart of the start-up step above: the same showing, but in an inactive scene, must not
// send becameActive.
TEST_F(RenderedScene, ShownWhileInactiveTellsTheModelNothing) {
    QQuickView& window = scene->window();
    events.connectScene(&window, ChatSceneState::ForegroundInactive);
    scene->show();
    drainEvents();
    EXPECT_TRUE(session.calls.empty());
    EXPECT_FALSE(scene->active());
}

// Qt's own window events, as the production source reads them.
TEST(QtSceneEvents, WindowStatesBecomeSceneEvents) {
    QtSceneEvents events;
    // One log for all the signals, so the order between them can be checked and not only their
    // number.
    std::vector<std::string> seen;
    QObject::connect(&events, &ChatSceneEvents::activated, [&](QQuickWindow*) { seen.push_back("activated"); });
    QObject::connect(&events, &ChatSceneEvents::willDeactivate, [&](QQuickWindow*) { seen.push_back("willDeactivate"); });
    QObject::connect(&events, &ChatSceneEvents::enteredBackground,
                     [&](QQuickWindow*) { seen.push_back("enteredBackground"); });
    QObject::connect(&events, &ChatSceneEvents::disconnected, [&](QQuickWindow*) { seen.push_back("disconnected"); });
    QObject::connect(&events, &ChatSceneEvents::windowVisible, [&](QQuickWindow*) { seen.push_back("visible"); });

    QQuickWindow window;
    window.resize(100, 100);
    window.show();
    // Activation is only requested here and arrives later as an event, so the state is read after
    // draining.
    window.requestActivate();
    drainEvents();
    ASSERT_EQ(events.scenes(), QList<QQuickWindow*>{&window});
    EXPECT_EQ(events.state(&window), ChatSceneState::ForegroundActive);
    EXPECT_EQ(seen, (std::vector<std::string>{"visible", "activated"}));

    // A dialog shown for the scene belongs to it and is no scene itself.
    QQuickWindow dialog;
    // Set before the dialog is shown, so that it already belongs to the window when its first
    // event arrives.
    dialog.setTransientParent(&window);
    dialog.resize(50, 50);
    dialog.show();
    drainEvents();
    EXPECT_EQ(events.sceneOf(&dialog), &window);
    EXPECT_EQ(events.scenes().size(), 1);
    EXPECT_EQ(events.windows(&window), (QList<QQuickWindow*>{&window, &dialog}));
    // Hidden, and the log cleared, so that what follows holds only the events of the window
    // itself.
    dialog.hide();
    drainEvents();
    seen.clear();

    window.hide();
    drainEvents();
    EXPECT_EQ(events.state(&window), ChatSceneState::Background);
    // The order counts: willDeactivate is what brings the cover, so it has to come before the
    // background step that locks.
    EXPECT_EQ(seen, (std::vector<std::string>{"willDeactivate", "enteredBackground"}));

    seen.clear();
    window.show();
    window.requestActivate();
    drainEvents();
    EXPECT_EQ(events.state(&window), ChatSceneState::ForegroundActive);
    // Closing differs from hiding: a hidden window stays a scene in the Background state, a closed
    // one is no longer listed.
    window.close();
    drainEvents();
    EXPECT_TRUE(events.scenes().isEmpty());
    // back() on an empty vector is undefined, hence the ASSERT. Only the last entry is compared:
    // whatever else closing reports, disconnected must end it.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), "disconnected");
}

}  // namespace
}  // namespace qel
