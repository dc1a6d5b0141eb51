#pragma once

// Scenes of the photo editor, My data's board and the screenshot notice,
// set up over the walks' shared stand in the app's own window.

#include "LegibleStand.h"

#include "../Shell/ShellFakes.h"
#include "QELChatUI/Horizon/ClassicHorizonDesk.h"
#include "QELChatUI/Horizon/ClassicHorizonView.h"
#include "QELChatUI/Photo/ChatPhotoDraft.h"
#include "QELChatUI/Shell/ChatCaptureMonitor.h"

#include <QFile>
#include <QTemporaryDir>

namespace qel::testing {

// The shown item of that name, where hidden ones share it (the chat rows
// each hold a screenshot notice of their own that never shows).
inline QQuickItem* shownNamed(QQuickView& window, const QString& name) {
    std::vector<QQuickItem*> stack{window.contentItem()};
    while (!stack.empty()) {
        QQuickItem* item = stack.back();
        stack.pop_back();
        if (!item->isVisible()) continue;
        if (item->objectName() == name) return item;
        for (QQuickItem* child : item->childItems()) stack.push_back(child);
    }
    return nullptr;
}

// My data's board holding a file imported from the device: its chips are
// "Все" and the one for what came from this device.
inline void boardWithOwnFile(LegibleStand& f, const QTemporaryDir& files) {
    ASSERT_NO_FATAL_FAILURE(f.openCloudBoard());
    QString id;
    ASSERT_NO_FATAL_FAILURE(f.importNote(files, id));
    ClassicHorizonView* horizon = f.view()->horizon();
    ASSERT_TRUE(test::waitUntil([&] { return horizon->chips().size() >= 2; }, longWait));
    test::drainEvents();
}

// The draft's editor open and idle.
inline void editorOf(ChatPhotoDraft& draft) {
    draft.edit();
    ASSERT_TRUE(test::waitUntil([&] { return draft.editing() && !draft.working(); }, longWait));
    test::drainEvents();
}

// As many labels as a photo takes.
inline void fillLabels(ChatPhotoDraft& draft) {
    draft.step([](ChatPhotoState& state) {
        for (int id = 1; id <= 30; ++id) {
            ChatPhotoLabel label;
            label.id = id;
            label.text = QStringLiteral("x");
            label.center = QPointF(100, 80);
            state.put(label);
        }
    });
    test::drainEvents();
}

// As many strokes as the pen draws.
inline void fillDrawing(ChatPhotoDraft& draft) {
    draft.step([](ChatPhotoState& state) {
        state.strokes.edit() = std::vector<ChatPhotoStroke>(700, ChatPhotoStroke{{}, 1, false, {QPointF(1, 1)}});
    });
    test::drainEvents();
}

// Screenshots as the system reports them, for as long as it lives.
struct Screenshots {
    Screenshots() { ChatCaptureMonitor::shared().useSignals(&signals); }
    ~Screenshots() { ChatCaptureMonitor::shared().useSignals(nullptr); }
    Screenshots(const Screenshots&) = delete;
    Screenshots& operator=(const Screenshots&) = delete;
    void taken() {
        signals.screenshot();
        test::drainEvents();
    }
    test::FakeCaptureSignals signals;
};

}  // namespace qel::testing
