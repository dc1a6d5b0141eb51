// The drawing sheet's rules through its model: closing with and without a
// drawing, the discard question, sending (the picture, its name and
// thumbnail), a second tap, a refused send, and the sheet going away.
#include "DrawingFixtures.h"
#include "QtWait.h"

#include <QBuffer>
#include <QImageReader>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace qel::testing {
namespace {

// Holds a canvas over a fake encoder and a fake surrounding side. Both have gates that a test can
// close to hold a submission at a chosen stage, and counters that show how far it got.
class DrawingCanvas : public ::testing::Test {
protected:
    SheetSide side;
    std::shared_ptr<FakeEncoder> encoder = std::make_shared<FakeEncoder>();
    std::shared_ptr<ChatInkDocument> doc = std::make_shared<ChatInkDocument>();
    // Declared last because its initializer uses the three members above, and members are
    // initialized in declaration order.
    std::unique_ptr<ClassicDrawingCanvas> canvas = side.open(doc, encoder);

    void TearDown() override {
        // Gates open before the canvas goes, so a test that failed with one closed does not leave
        // work held there. Events are drained while the other members still exist.
        side.gate.open();
        encoder->gate.open();
        canvas.reset();
        test::drainEvents();
    }
    // Returns true at once when nothing is being sent, so it means something only after a submit
    // that has started.
    bool settled() { return test::waitUntil([&] { return !canvas->sending(); }, std::chrono::seconds(10)); }
};

TEST_F(DrawingCanvas, AnEmptyDrawingCannotBeSentAndClosesAtOnce) {
    EXPECT_EQ(canvas->peerLine(), QStringLiteral("@bob"));
    EXPECT_FALSE(canvas->sendEnabled());
    EXPECT_FALSE(canvas->undoEnabled());
    EXPECT_FALSE(canvas->redoEnabled());
    canvas->submit();
    EXPECT_FALSE(canvas->sending());
    // Gives work queued by the refused submit a chance to run before the encoder's count is read.
    test::drainEvents();
    EXPECT_EQ(encoder->calls, 0);
    canvas->close();
    EXPECT_FALSE(canvas->confirm());
    EXPECT_EQ(side.closed, 1);
    EXPECT_EQ(side.dismissed, 1);
}

TEST_F(DrawingCanvas, UndoneStrokesAskBeforeDiscarding) {
    line(*doc, 100, 400, 300);
    EXPECT_TRUE(canvas->sendEnabled());
    // The stroke moves to the redo list: too little to send, but still enough for closing to ask
    // first.
    canvas->undo();
    EXPECT_FALSE(canvas->sendEnabled()) << "nothing finished";
    EXPECT_TRUE(canvas->redoEnabled());
    canvas->close();
    EXPECT_TRUE(canvas->confirm());
    EXPECT_EQ(side.closed, 0);
    // "Продолжить рисовать" leaves everything as it was.
    canvas->keepDrawing();
    EXPECT_FALSE(canvas->confirm());
    EXPECT_EQ(side.closed, 0);
    EXPECT_EQ(side.dismissed, 0);
    EXPECT_EQ(doc->undone().size(), 1u);
    // "Удалить" forgets the drawing and dismisses.
    canvas->close();
    canvas->discard();
    EXPECT_FALSE(canvas->confirm());
    EXPECT_EQ(side.closed, 1);
    EXPECT_EQ(side.dismissed, 1);
    // Answers without a question do nothing.
    canvas->discard();
    EXPECT_EQ(side.closed, 1);
}

TEST_F(DrawingCanvas, PensGoToTheDocumentForTheNextStroke) {
    EXPECT_EQ(canvas->color(), 0);
    EXPECT_EQ(canvas->width(), 1);
    doc->begin(QPointF(10, 10));
    canvas->chooseColor(4);
    canvas->chooseWidth(0);
    // Indexes 9 and 3 are ignored rather than clamped, so the earlier choices, 4 and 0, stay.
    canvas->chooseColor(9);
    canvas->chooseWidth(3);
    EXPECT_EQ(canvas->color(), 4);
    EXPECT_EQ(canvas->width(), 0);
    doc->end();
    // Ink is fixed when the stroke begins, so colour 4, chosen between begin and end, waits for
    // the next stroke.
    EXPECT_EQ(doc->strokes().back().ink, ChatInkDocument::colors()[0]) << "the stroke in progress keeps its pen";
    line(*doc, 100, 300, 100);
    EXPECT_EQ(doc->strokes().back().ink, ChatInkDocument::colors()[4]);
    EXPECT_EQ(doc->strokes().back().width, 7);
    // A sheet opened again over the same document starts from its pens.
    SheetSide again;
    auto reopened = again.open(doc, encoder);
    EXPECT_EQ(reopened->color(), 4);
    EXPECT_EQ(reopened->width(), 0);
    // A counter rather than a flag, so a repeated request is still seen as a change.
    const int fit = canvas->fit();
    canvas->requestFit();
    EXPECT_EQ(canvas->fit(), fit + 1);
}

TEST_F(DrawingCanvas, SendingHandsOverThePictureThenCloses) {
    line(*doc, 100, 1500, 600);
    canvas->submit();
    EXPECT_TRUE(canvas->sending());
    EXPECT_FALSE(canvas->sendEnabled());
    ASSERT_TRUE(settled());
    ASSERT_EQ(side.sent.size(), 1u);
    const ChatAttachmentDraft& draft = side.sent.front();
    EXPECT_EQ(draft.kind, QStringLiteral("image"));
    EXPECT_EQ(draft.name, QStringLiteral("Холст-20260305-140309.png"));
    // The hex escape ends at P, which is not a hex digit, so this compares the first four bytes of
    // the PNG signature.
    EXPECT_TRUE(draft.bytes.startsWith("\x89PNG"));
    // Compressed: small enough for the other side to fetch by itself.
    EXPECT_LT(draft.bytes.size(), 256 * 1024);
    QImage png;
    ASSERT_TRUE(png.loadFromData(draft.bytes, "PNG"));
    EXPECT_EQ(png.size(), QSize(1600, 1200));
    // Drawing coordinates map straight to pixels here: the stroke runs from x 100 to 1500 at y
    // 600, so (800, 600) is ink and (800, 100) is bare paper.
    EXPECT_EQ(QColor(png.pixel(800, 600)), ChatInkDocument::colors()[0]);
    EXPECT_EQ(QColor(png.pixel(800, 100)), QColor(Qt::white));
    ASSERT_TRUE(draft.thumbnail.has_value());
    EXPECT_LE(draft.thumbnail->size(), 8192);
    EXPECT_FALSE(QImage::fromData(*draft.thumbnail, "JPEG").isNull());
    EXPECT_EQ(side.closed, 1);
    EXPECT_EQ(side.dismissed, 1);
    EXPECT_FALSE(canvas->error().has_value());
}

TEST_F(DrawingCanvas, ASecondTapWhileSendingDoesNothing) {
    line(*doc, 100, 500, 600);
    encoder->gate.closed = true;
    canvas->submit();
    // Waiting for the encoder call puts the submission firmly in flight, held at the gate, before
    // the extra input arrives.
    ASSERT_TRUE(test::waitUntil([&] { return encoder->calls == 1; }));
    canvas->submit();
    canvas->close();
    canvas->undo();
    EXPECT_FALSE(canvas->confirm()) << "the sheet takes no input while sending";
    EXPECT_TRUE(doc->hasStrokes());
    encoder->gate.open();
    ASSERT_TRUE(settled());
    EXPECT_EQ(encoder->calls, 1);
    EXPECT_EQ(side.sends, 1);
    // This one close comes from the finished send; the close() made during sending was dropped,
    // not queued.
    EXPECT_EQ(side.closed, 1);
}

TEST_F(DrawingCanvas, ARefusedSendKeepsTheDrawingAndTheNextTryClearsTheText) {
    line(*doc, 100, 500, 600);
    side.refuse = "no";
    canvas->submit();
    ASSERT_TRUE(settled());
    EXPECT_EQ(canvas->error(), std::string(ClassicDrawingCanvas::sendFailed));
    EXPECT_EQ(side.closed, 0);
    EXPECT_EQ(side.dismissed, 0);
    EXPECT_TRUE(doc->hasStrokes());
    EXPECT_TRUE(canvas->sendEnabled());
    // The next try clears the text when it starts, and succeeds.
    side.refuse.reset();
    // Holding the retry at the gate shows that the text goes when the try starts, not when it
    // succeeds.
    side.gate.closed = true;
    canvas->submit();
    EXPECT_FALSE(canvas->error().has_value());
    side.gate.open();
    ASSERT_TRUE(settled());
    EXPECT_EQ(side.sent.size(), 1u);
    EXPECT_EQ(side.closed, 1);
}

TEST_F(DrawingCanvas, AnEncodingFailureShowsThePictureText) {
    line(*doc, 100, 500, 600);
    encoder->fail = true;
    canvas->submit();
    ASSERT_TRUE(settled());
    // Encoding has its own text, apart from sendFailed, and the failure stops the submission
    // before any send.
    EXPECT_EQ(canvas->error(), std::string("Не удалось открыть изображение."));
    EXPECT_EQ(side.sends, 0);
    EXPECT_EQ(side.closed, 0);
}

TEST_F(DrawingCanvas, GoingAwayStopsTheSubmission) {
    {
        SCOPED_TRACE("during the encoding: nothing is sent");
        line(*doc, 100, 500, 600);
        encoder->gate.closed = true;
        canvas->submit();
        ASSERT_TRUE(test::waitUntil([&] { return encoder->calls == 1; }));
        canvas->disappeared();
        encoder->gate.open();
        // The condition is never true, so this spends the full 100 ms, leaving time for a wrongly
        // continued submission to show itself.
        test::waitUntil([] { return false; }, std::chrono::milliseconds(100));
        EXPECT_EQ(side.sends, 0);
        EXPECT_EQ(side.closed, 0);
        EXPECT_FALSE(canvas->sending());
    }
    {
        SCOPED_TRACE("during the send: not closed, the drawing stays");
        // Goes on with the same canvas and the stroke drawn above, so it also shows that a canvas
        // that went away can submit again. The encoder's gate is open by now, and the submission
        // stops at the send instead.
        side.gate.closed = true;
        canvas->submit();
        ASSERT_TRUE(test::waitUntil([&] { return side.sends == 1; }));
        canvas->disappeared();
        side.gate.open();
        test::waitUntil([] { return false; }, std::chrono::milliseconds(100));
        EXPECT_EQ(side.closed, 0);
        EXPECT_EQ(side.dismissed, 0);
        EXPECT_TRUE(doc->hasStrokes());
    }
}

TEST(DrawingName, LocalTimeWithWesternDigits) {
    const char* old = std::getenv("TZ");
    // Copied because setenv may invalidate the pointer from getenv; afterwards the pointer serves
    // just to tell an unset variable from an empty one.
    const std::string saved = old ? old : "";
    ::setenv("TZ", "Europe/Moscow", 1);
    ::tzset();
    // 11:03:09 UTC is 14:03:09 in Moscow, three hours ahead, hence 140309 in the name.
    const QDateTime utc(QDate(2026, 3, 5), QTime(11, 3, 9), QTimeZone::utc());
    EXPECT_EQ(ClassicDrawingCanvas::fileName(utc), QStringLiteral("Холст-20260305-140309.png"));
    // The user's language does not change the digits.
    const QLocale before;
    // This locale writes numbers with Arabic-Indic digits, so a name formatted through the default
    // locale would differ.
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    EXPECT_EQ(ClassicDrawingCanvas::fileName(utc), QStringLiteral("Холст-20260305-140309.png"));
    // The default locale and TZ belong to the whole process, so both are put back for later tests.
    // The checks above are EXPECT, not ASSERT, so a failed one still reaches this cleanup.
    QLocale::setDefault(before);
    if (old) {
        ::setenv("TZ", saved.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

}  // namespace
}  // namespace qel::testing
