#pragma once

// The scene's privacy cover over the app's own window for the walks: the
// opaque cover the scene privacy object lays on a window whose scene is no
// longer in front, with its "QEL" painted rather than drawn as a text, so
// that the walk measures the glyphs by their ink.

#include "../Shell/ShellFakes.h"
#include "LegibleStand.h"

#include "HandTextSize.h"
#include "QELChatUI/Shell/ChatPrivacyCover.h"
#include "QELChatUI/Shell/ChatScenePrivacy.h"
#include "TextSizeRender.h"

#include <QImage>

#include <vector>

namespace qel::testing {

// The app's window as the one scene of a scene privacy object, made
// inactive: the object covers it. The cover's "QEL" is drawn with about
// twice the glyphs at twice the text size, and the scene, active again and
// drawn, is uncovered.
inline void paintedCoverGrows(LegibleStand& f, test::HandTextSize& hand) {
    test::FakeSceneEvents events;
    test::RecordingSession session;
    test::FakeProtectedData data;
    test::FakeInhibitor inhibitor;
    ChatScenePrivacy privacy(session, events, data, inhibitor);
    privacy.start();
    QQuickWindow* scene = f.window.get();
    // A cover left by a failure here is taken off, so that the walk goes on.
    struct Uncover {
        ChatScenePrivacy& privacy;
        QQuickWindow* scene;
        ~Uncover() {
            for (ChatPrivacyCover* cover : privacy.covers(scene)) delete cover;
        }
    } uncover{privacy, scene};
    events.connectScene(scene);
    events.activate(scene);
    events.deactivate(scene);
    test::drainEvents();
    const std::vector<ChatPrivacyCover*> covers = privacy.covers(scene);
    ASSERT_EQ(covers.size(), 1u) << "the inactive window is not covered";
    ChatPrivacyCover* cover = covers.front();
    ASSERT_EQ(cover->window(), scene);
    ASSERT_TRUE(cover->isVisible());
    // Its "QEL" is the only white over the cover's colour.
    const auto ink = [&](double scale) {
        hand.say(scale);
        (void)f.window->grabWindow();
        test::drainEvents();
        const QImage grab = f.window->grabWindow();
        const double ratio = grab.devicePixelRatio();
        return test::inkIn(grab, grab.rect(), Qt::white) / (ratio * ratio);
    };
    const double regular = ink(1.0);
    const double large = ink(2.0);
    hand.say(1.0);
    EXPECT_GT(regular, 0) << "the cover shows no \"QEL\"";
    EXPECT_NEAR(test::drawnSizeRatio(regular, large), 2.0, 0.25)
        << "the cover's \"QEL\" grew " << test::drawnSizeRatio(regular, large) << " times at twice the text size";

    events.activate(scene);
    privacy.rendered(true, privacy.activation(), scene);
    EXPECT_TRUE(test::waitUntil([&] { return privacy.covers(scene).empty(); }, longWait)) << "the cover stays";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    test::drainEvents();
}

}  // namespace qel::testing
