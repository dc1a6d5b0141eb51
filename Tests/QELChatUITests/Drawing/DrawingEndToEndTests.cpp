// Two people against one real qel-stand: one draws on the drawing sheet
// of the conversation with the mouse and sends it; the other's conversation
// fetches the picture by itself, and its bytes are a 1600 × 1200 PNG with
// the stroke's colour where it was drawn.

#include "../EndToEnd/EndToEndSide.h"

#include "QELChatUI/Attachments/ChatAttachmentCard.h"
#include "QELChatUI/Attachments/ChatAttachmentChooser.h"
#include "QELChatUI/Attachments/ChatAttachmentNetwork.h"
#include "QELChatUI/Conversation/ClassicChatTranscript.h"
#include "QELChatUI/Conversation/ClassicConversationView.h"
#include "QELChatUI/Drawing/ChatInkDocument.h"
#include "QELChatUI/Drawing/ClassicDrawingCanvas.h"

#include <QImage>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace qel::testing {
namespace {

// Answers once, inside start itself, and does not keep the callback, so the value cannot change
// later in the test.
class UnmeteredPath final : public ChatNetworkPath {
public:
    void start(std::function<void(bool)> update) override { update(true); }
};

// Walks both trees of Qt Quick: the QObject children and the visual child items, since an item may
// be shown under one parent and owned by another. Such an item can be listed twice, which does no
// harm to a caller looking for the first match.
void collectNamed(QObject* object, const QString& name, QList<QObject*>& found) {
    if (object == nullptr) return;
    if (object->objectName() == name) found.push_back(object);
    for (QObject* child : object->children()) collectNamed(child, name, found);
    if (auto* item = qobject_cast<QQuickItem*>(object)) {
        for (QQuickItem* child : item->childItems()) {
            // A child owned by this same item was already walked in the loop over children().
            if (child->parent() != item) collectNamed(child, name, found);
        }
    }
}

// The first card on screen whose file name starts with `prefix`.
ChatAttachmentCard* cardStarting(QQuickView& window, const QString& prefix) {
    QList<QObject*> found;
    collectNamed(window.contentItem(), QStringLiteral("attachment-card"), found);
    for (QObject* item : found) {
        // An item without such a property gives null here and is passed over.
        auto* card = item->property("card").value<ChatAttachmentCard*>();
        if (card != nullptr && card->name().startsWith(prefix)) return card;
    }
    // Null also means "not yet", which lets the waits below poll this function until a card
    // appears.
    return nullptr;
}

TEST(DrawingEndToEnd, ADrawingArrivesAsAPngWithItsPixels) {
    useWordList();
    LiveStand stand({"--test-mode"});
    const std::string ann = "ann_draws";
    const std::string ben = "ben_looks";
    auto standUp = std::make_shared<std::atomic<bool>>(true);
    Side a(stand, ann, standUp);
    Side b(stand, ben, standUp);
    ASSERT_TRUE(a.ready);
    ASSERT_TRUE(b.ready);
    ASSERT_TRUE(b.front());
    ASSERT_TRUE(b.signedIn());
    ASSERT_TRUE(a.front());
    ASSERT_TRUE(a.signedIn());
    onRuntime(*a.runtime, a.model->mailbox()->addContact(ben));
    onRuntime(*b.runtime, b.model->mailbox()->addContact(ann));

    // B waits in the chat on an unmetered network: pictures come by themselves.
    ASSERT_TRUE(b.front());
    b.view()->openConversation(QString::fromStdString(ann));
    ASSERT_TRUE(b.showing(QStringLiteral("conversation-screen")));
    // Exactly one is required, so the path set below is sure to reach the transcript B is looking
    // at.
    const QList<ClassicChatTranscript*> transcripts =
        b.window->contentItem()->findChildren<ClassicChatTranscript*>();
    ASSERT_EQ(transcripts.size(), 1);
    // Set before A draws or sends anything, so the path is in place when the picture arrives.
    transcripts.front()->setNetworkPath(std::make_unique<UnmeteredPath>());

    // A opens the drawing sheet from the chooser and draws with the mouse.
    ASSERT_TRUE(a.front());
    a.view()->openConversation(QString::fromStdString(ben));
    ASSERT_TRUE(a.showing(QStringLiteral("conversation-screen")));
    ClassicConversationView* conversation = a.view()->conversation();
    ASSERT_NE(conversation, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return conversation->canAttach(); }, longWait));
    conversation->choose(ChatAttachmentChoice::canvas);
    ClassicDrawingCanvas* canvas = conversation->drawingCanvas();
    ASSERT_NE(canvas, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return a.showing(QStringLiteral("drawing-sheet")); }, longWait));
    EXPECT_EQ(textOf(*a.window, QStringLiteral("drawing-peer")), QStringLiteral("@") + QString::fromStdString(ben));
    // The same index is expected after the sheet is reopened and picks colors()[1] for B's pixels,
    // so the three change together.
    click(*a.window, QStringLiteral("drawing-color-1"));
    click(*a.window, QStringLiteral("drawing-pen-2"));
    test::drainEvents();
    QQuickItem* surface = itemNamed(*a.window, QStringLiteral("drawing-surface"));
    ASSERT_NE(surface, nullptr);
    // Both points are in the surface's own 1600 × 1200 coordinates; mapToScene turns them into
    // window positions at whatever scale the sheet is shown.
    const QPoint from = surface->mapToScene(QPointF(300, 600)).toPoint();
    const QPoint to = surface->mapToScene(QPointF(1300, 600)).toPoint();
    QTest::mousePress(a.window.get(), Qt::LeftButton, Qt::NoModifier, from);
    // The last step, i = 12, lands exactly on `to`, so the release adds no jump of its own.
    for (int i = 1; i <= 12; ++i) QTest::mouseMove(a.window.get(), from + (to - from) * i / 12);
    QTest::mouseRelease(a.window.get(), Qt::LeftButton, Qt::NoModifier, to);
    ASSERT_EQ(canvas->document()->strokes().size(), 1u);
    // A copy, because it is compared with B's pixels long after the sheet has closed and the
    // drawing is forgotten.
    const ChatInkStroke drawn = canvas->document()->strokes().front();

    // The sheet taken away without a discard or a send: the drawing is kept
    // and the next opening shows it again.
    conversation->sheetClosed(QString::fromStdString(conversation->attachmentSheet()->id().text()));
    // Without this wait the old sheet, still on screen, could satisfy the check that the reopened
    // one is showing.
    ASSERT_TRUE(test::waitUntil([&] { return !a.showing(QStringLiteral("drawing-sheet")); }, longWait));
    ASSERT_NE(conversation->keptDrawing(), nullptr);
    conversation->choose(ChatAttachmentChoice::canvas);
    canvas = conversation->drawingCanvas();
    ASSERT_NE(canvas, nullptr);
    // Addresses are compared: the reopened sheet must work on the kept document itself, not on
    // another one with equal strokes.
    EXPECT_EQ(canvas->document(), conversation->keptDrawing().get());
    ASSERT_EQ(canvas->document()->strokes().size(), 1u);
    EXPECT_EQ(canvas->color(), 1) << "the pens come back with the drawing";
    ASSERT_TRUE(test::waitUntil([&] { return a.showing(QStringLiteral("drawing-sheet")); }, longWait));
    ASSERT_TRUE(canvas->sendEnabled());
    expectDrawn(*a.window, "e2e-drawing-sheet");
    click(*a.window, QStringLiteral("drawing-send"));

    // The sheet closes once the picture is queued, and the drawing is forgotten.
    ASSERT_TRUE(test::waitUntil([&] { return conversation->drawingCanvas() == nullptr; }, longWait))
        << "error: " << (canvas ? canvas->error().value_or("none") : std::string("gone"));
    EXPECT_EQ(conversation->keptDrawing(), nullptr);
    const QString prefix = QStringLiteral("Холст-");
    // Seeing A's own card first tells a picture that was never queued from one that was not
    // delivered.
    ASSERT_TRUE(test::waitUntil([&] { return cardStarting(*a.window, prefix) != nullptr; }, longWait));

    // B: the picture comes by itself.
    ASSERT_TRUE(b.front());
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // Looked up again on each poll, as there is no card until the message arrives. Its
            // presence is not enough: the wait ends only when the row reads "ready".
            ChatAttachmentCard* card = cardStarting(*b.window, prefix);
            return card != nullptr && card->row() == QStringLiteral("ready");
        },
        longWait))
        << "the drawing did not arrive: "
        << (cardStarting(*b.window, prefix) ? cardStarting(*b.window, prefix)->row().toStdString() + " " +
                                                  cardStarting(*b.window, prefix)->error().toStdString()
                                            : std::string("no card"));
    ChatAttachmentCard* card = cardStarting(*b.window, prefix);
    EXPECT_TRUE(card->name().endsWith(QStringLiteral(".png")));
    // The real clock names the file here, so only the length is compared: 6 characters of prefix,
    // 15 of date and time and 4 of extension make 25.
    EXPECT_EQ(card->name().size(), QStringLiteral("Холст-20260305-140309.png").size());
    const Bytes bytes = onRuntime(*b.runtime, b.model->mailbox()->attachmentBytes(card->record()));
    QImage picture;
    ASSERT_TRUE(picture.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()), "PNG"));
    ASSERT_EQ(picture.size(), QSize(1600, 1200));
    // Halfway along a stroke from about (300, 600) to (1300, 600) is about (800, 600). The picture
    // uses the document's coordinates, so no scaling is needed, and the point is far from the
    // stroke's edges, so the colour can be compared exactly.
    const QPoint middle = ((drawn.start + drawn.end) / 2).toPoint();
    EXPECT_EQ(QColor(picture.pixel(middle)), ChatInkDocument::colors()[1]) << "the stroke is where it was drawn";
    // Sixty units below the line must already be outside the pen's width, which also shows that
    // the stroke was not smeared or the sheet filled.
    EXPECT_EQ(QColor(picture.pixel(middle.x(), middle.y() + 60)), QColor(Qt::white));
    EXPECT_EQ(QColor(picture.pixel(100, 100)), QColor(Qt::white));
    expectDrawn(*b.window, "e2e-drawing-received");
}

}  // namespace
}  // namespace qel::testing
