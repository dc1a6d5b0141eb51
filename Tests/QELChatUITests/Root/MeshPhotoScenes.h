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
#include <QImage>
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

// The photo sheet of the open conversation over a picture from the library.
inline void photoSheetOver(LegibleStand& f, const QTemporaryDir& pictures) {
    ClassicConversationView* conversation = f.view()->conversation();
    ASSERT_NE(conversation, nullptr);
    const QString picture = pictures.filePath(QStringLiteral("кот.png"));
    QImage cat(320, 240, QImage::Format_RGB32);
    cat.fill(QColor(0x3A, 0x6E, 0xA5));
    ASSERT_TRUE(cat.save(picture));
    conversation->openAttachments();
    ASSERT_TRUE(f.showing("attachment-chooser-panel"));
    f.view()->chooseAttachment(ChatAttachmentChoice::photo);
    ASSERT_TRUE(test::waitUntil([&] { return !conversation->property("sheetId").toString().isEmpty(); }, longWait));
    conversation->photoPicked(conversation->property("sheetId").toString(), QUrl::fromLocalFile(picture));
    ASSERT_TRUE(test::waitUntil([&] { return conversation->photoDraft() != nullptr; }, longWait));
    ASSERT_TRUE(f.showing("photo-sheet"));
    // The chooser's own sheet goes as the picture comes.
    ASSERT_TRUE(test::waitUntil([&] { return !shows(*f.window, QStringLiteral("file-chooser-cancel")); }, longWait));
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
