// The photo editor model: its guards, the history it keeps, labels being
// written, colour drags, crop presets, and the background work (working
// copies, preview tints and the final rendering) run on held work so that
// late and outdated results can be checked exactly.
#include "PhotoHeldWork.h"

#include "QELChatUI/Photo/ChatPhotoDraft.h"
#include "QELChatUI/Photo/ChatPhotoResult.h"

#include <QImage>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace qel::testing {
namespace {

// The pixels have the asked size and one flat colour, while the bytes are a marker text and no
// real JPEG. Whatever the draft prepares or renders in these tests therefore has to come from the
// pixels.
ChatPickedPhoto pickedOf(int width, int height, QImage::Format format = QImage::Format_RGB32) {
    QImage pixels(width, height, format);
    pixels.fill(QColor(120, 90, 60));
    ChatPickedPhoto picked;
    picked.plain = ChatAttachmentDraft{QStringLiteral("Фото.jpg"), QByteArray("plain jpeg"), QStringLiteral("image"),
                                       QByteArray("thumb")};
    picked.pixels = pixels;
    return picked;
}

// Counts the draft's change notices from now on.
std::shared_ptr<int> countChanges(ChatPhotoDraft& draft) {
    auto count = std::make_shared<int>(0);
    QObject::connect(&draft, &ChatPhotoDraft::changed, [count] { ++*count; });
    return count;
}

// Runs the first held job and its completion.
void runOne(PhotoHeldWork& work) {
    ASSERT_FALSE(work.jobs.empty());
    auto [job, done] = std::move(work.jobs.front());
    work.jobs.pop_front();
    job();
    done();
}

class PhotoDraft : public ::testing::Test {
protected:
    // Opens the editor and runs the preparation, so that edits are accepted from here on. It can
    // be called again after leaving: the copies exist by then, and there is nothing left to
    // prepare.
    void open() {
        draft->edit();
        work->drain();
        ASSERT_TRUE(draft->editing());
        ASSERT_TRUE(draft->prepared());
    }
    // Declared before the draft, whose initializer uses it, and therefore destroyed after it.
    std::shared_ptr<PhotoHeldWork> work = std::make_shared<PhotoHeldWork>();
    std::unique_ptr<ChatPhotoDraft> draft = std::make_unique<ChatPhotoDraft>(pickedOf(40, 30), work);
};

TEST_F(PhotoDraft, StartsInThePreviewWithThePickedPhoto) {
    EXPECT_EQ(draft->photo(), QSizeF(40, 30));
    EXPECT_EQ(draft->plain().bytes, QByteArray("plain jpeg"));
    EXPECT_FALSE(draft->editing() || draft->working() || draft->sending() || draft->closed());
    EXPECT_TRUE(draft->pixels().has_value());
    EXPECT_FALSE(draft->edited());
    EXPECT_EQ(draft->penInk(), ChatPhotoInk::graphite);
    EXPECT_EQ(draft->penWidth(), 1);
    EXPECT_EQ(draft->labelInk(), ChatPhotoInk::white);
    EXPECT_EQ(draft->labelSize(), ChatPhotoLabelSize::middle);
    EXPECT_EQ(draft->labelBack(), ChatPhotoLabelBack::none);
    EXPECT_NE(draft->id(), ChatPhotoDraft(pickedOf(2, 2), work).id());
}

TEST_F(PhotoDraft, PreparationMakesTheWorkingCopiesOnce) {
    auto big = std::make_unique<ChatPhotoDraft>(pickedOf(2000, 1000), work);
    big->edit();
    EXPECT_TRUE(big->working()) << "editing is refused until the copies exist";
    // Tried on purpose while the preparation is still queued. It must be refused and not
    // remembered, which the empty history further down confirms.
    big->rotate();
    ASSERT_EQ(work->jobs.size(), 1u);
    runOne(*work);
    EXPECT_FALSE(big->working());
    EXPECT_TRUE(big->editing());
    EXPECT_FALSE(big->pixels()) << "the decoded pick is let go";
    ASSERT_NE(big->source(), nullptr);
    EXPECT_EQ(big->source()->image().size(), QSize(2000, 1000));
    // The preview works on a reduced copy while the source keeps the full size. The longer side
    // goes from 2000 to 1280, a factor of 0.64, so 1000 becomes 640.
    EXPECT_EQ(big->picture()->size(), QSize(1280, 640));
    EXPECT_EQ(big->shownMatrix(), ChatPhotoMatrix::identity);
    EXPECT_TRUE(big->history().past.empty()) << "the turn during preparation was refused";
    EXPECT_TRUE(work->jobs.empty()) << "the identity needs no tint";

    // Leaving and opening again prepares nothing more.
    big->back();
    big->edit();
    EXPECT_TRUE(work->jobs.empty());
    EXPECT_FALSE(big->working());
}

TEST_F(PhotoDraft, APreparationLandingAfterTheDraftWentIsDropped) {
    draft->edit();
    ASSERT_EQ(work->jobs.size(), 1u);
    draft.reset();
    runOne(*work);  // must not touch the freed draft

    auto closing = std::make_unique<ChatPhotoDraft>(pickedOf(8, 8), work);
    closing->edit();
    // Here the draft object still exists when the preparation lands, so the completion has to
    // notice that it was closed; in the case above it has to notice that the draft is gone.
    closing->close();
    work->drain();
    EXPECT_FALSE(closing->prepared());
    EXPECT_FALSE(closing->picture());
    EXPECT_TRUE(closing->working()) << "close keeps working as it was";
}

TEST_F(PhotoDraft, GuardsRefuseEditsOutsideTheEditorAndWhileBusy) {
    struct Case {
        const char* title;
        std::function<void(ChatPhotoDraft&, PhotoHeldWork&)> state;
    };
    // Each row brings a new draft into a state in which edits are refused. Preparing leaves its
    // job queued, and sending starts straight from the preview without opening the editor.
    const Case cases[] = {
        {"preview", [](ChatPhotoDraft&, PhotoHeldWork&) {}},
        {"preparing", [](ChatPhotoDraft& d, PhotoHeldWork&) { d.edit(); }},
        {"closed",
         [](ChatPhotoDraft& d, PhotoHeldWork& w) {
             d.edit();
             w.drain();
             d.close();
         }},
        {"sending", [](ChatPhotoDraft& d, PhotoHeldWork&) { ASSERT_TRUE(d.beginSending()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        PhotoHeldWork held;
        // The deleter does nothing because held lives on the stack. It is declared before the
        // draft and so outlives it.
        ChatPhotoDraft d(pickedOf(40, 30), std::shared_ptr<PhotoHeldWork>(&held, [](PhotoHeldWork*) {}));
        c.state(d, held);
        const ChatPhotoHistory before = d.history();
        d.rotate();
        d.mirror();
        d.slide(ChatPhotoLevel::brightness, 40);
        d.choose(ChatPhotoFilter::mono);
        d.step([](ChatPhotoState& s) { s.turn.quarters = 2; });
        d.put(ChatPhotoLabel{});
        d.finish();
        // Comparing the whole history catches more than the current state would: a refused edit
        // must not leave an undo step behind either.
        EXPECT_EQ(d.history(), before);
        EXPECT_FALSE(d.rendered());
        // Throws away the preparation that the preparing row left queued, without running it.
        held.jobs.clear();
    }
}

TEST_F(PhotoDraft, UndoAndRedoWorkInThePreviewButNotWhileBusy) {
    open();
    draft->rotate();
    draft->finish();
    ASSERT_TRUE(draft->working());
    // The rendering is queued but has not run, so the draft is busy and the turn must stay. The
    // same call succeeds below once the rendering has landed, even though the editor is closed by
    // then.
    draft->undo();
    EXPECT_EQ(draft->history().current.turn.quarters, 1) << "no undo while rendering";
    work->drain();
    ASSERT_FALSE(draft->editing());
    ASSERT_TRUE(draft->rendered());

    draft->undo();
    EXPECT_EQ(draft->history().current.turn.quarters, 0) << "undo needs no open editor";
    draft->redo();
    EXPECT_EQ(draft->history().current.turn.quarters, 1);
    ASSERT_TRUE(draft->beginSending());
    draft->undo();
    EXPECT_EQ(draft->history().current.turn.quarters, 1) << "no undo while sending";
    EXPECT_FALSE(draft->beginSending()) << "twice in a row";
}

TEST_F(PhotoDraft, NewLabelsTakeTheNextIdUpToThirty) {
    open();
    draft->newLabel();
    ASSERT_TRUE(draft->writing());
    EXPECT_EQ(draft->writing()->id, 1) << "no labels: id 1";
    EXPECT_TRUE(draft->writesNew());
    draft->deleteWritten();

    // The ids leave a gap, which shows how the next one is chosen: it is one above the highest, 4
    // + 1 = 5, and not the free 2 or the count plus one.
    for (int id : {1, 4}) {
        ChatPhotoLabel label;
        label.id = id;
        label.text = QStringLiteral("x");
        draft->put(label);
    }
    // Set while no label is being written. The choice is kept as the style for the next new label,
    // which the checks below read back.
    draft->setLabelInk(ChatPhotoInk::crimson);
    draft->setLabelBack(ChatPhotoLabelBack::plaque);
    draft->newLabel();
    ASSERT_TRUE(draft->writing());
    EXPECT_EQ(draft->writing()->id, 5);
    EXPECT_EQ(draft->writing()->ink, ChatPhotoInk::crimson);
    EXPECT_EQ(draft->writing()->back, ChatPhotoLabelBack::plaque);
    EXPECT_TRUE(draft->text().isEmpty());
    draft->cancelWriting();

    // Replaces the labels in one step to reach the limit of 30 directly. The refusal that follows
    // must be silent as well, hence the change counter.
    draft->step([](ChatPhotoState& s) {
        auto& labels = s.labels.edit();
        labels.clear();
        for (int i = 1; i <= 30; ++i) {
            ChatPhotoLabel label;
            label.id = i;
            label.text = QString::number(i);
            labels.push_back(label);
        }
    });
    ASSERT_EQ(draft->history().current.labels.size(), 30u);
    const auto changed = countChanges(*draft);
    draft->newLabel();
    EXPECT_FALSE(draft->writing()) << "a 31st label is refused";
    EXPECT_EQ(*changed, 0);
}

TEST_F(PhotoDraft, TypingCutsTheTextAndRepeatsPublishNothing) {
    open();
    draft->typed(QStringLiteral("ignored"));
    EXPECT_TRUE(draft->text().isEmpty()) << "no label is being written";
    draft->newLabel();
    const QString tooLong(250, QChar(u'я'));
    // 250 characters are cut to 200. Typing the long text again gives the same 200 after the cut,
    // so the comparison has to be made on the cut text for the repeat to publish nothing.
    draft->typed(tooLong);
    EXPECT_EQ(draft->text(), QString(200, QChar(u'я')));
    const auto changed = countChanges(*draft);
    draft->typed(tooLong);
    draft->typed(QString(200, QChar(u'я')));
    EXPECT_EQ(*changed, 0);

    // The label shows live with the cleaned text, and counts as an edit.
    draft->typed(QStringLiteral("  привет \n"));
    ASSERT_EQ(draft->labels().size(), 1u);
    EXPECT_EQ(draft->labels()[0].text, QStringLiteral("привет"));
    EXPECT_TRUE(draft->edited());
    // Until written() is called the label lives beside the history: labels() includes it, the
    // recorded state does not.
    EXPECT_TRUE(draft->history().current.labels.isEmpty());
    draft->written();
    ASSERT_EQ(draft->history().current.labels.size(), 1u);
    EXPECT_EQ(draft->history().current.labels[0].text, QStringLiteral("привет"));
}

TEST_F(PhotoDraft, WritingOnlySpacesRemovesAReopenedLabelAndAddsNoNewOne) {
    open();
    draft->newLabel();
    draft->typed(QStringLiteral("   "));
    EXPECT_FALSE(draft->edited());
    draft->written();
    EXPECT_TRUE(draft->history().current.labels.isEmpty());
    EXPECT_TRUE(draft->history().past.empty()) << "nothing recorded";

    draft->newLabel();
    draft->typed(QStringLiteral("кот"));
    draft->written();
    ASSERT_EQ(draft->history().current.labels.size(), 1u);
    draft->openLabel(1);
    ASSERT_TRUE(draft->writing());
    EXPECT_EQ(draft->text(), QStringLiteral("кот"));
    EXPECT_FALSE(draft->writesNew());
    draft->typed(QStringLiteral(" \n "));
    draft->written();
    EXPECT_TRUE(draft->history().current.labels.isEmpty());
    // One step for adding the label and one for removing it. The blank new label at the start left
    // none.
    EXPECT_EQ(draft->history().past.size(), 2u);
}

TEST_F(PhotoDraft, LeavingAsksOnlyWhenTheStateChanged) {
    open();
    draft->rotate();
    // The turn can still be redone here, so the history differs from the one at opening. Only the
    // current state is compared, and that is the same again.
    draft->undo();
    draft->leave();
    EXPECT_FALSE(draft->asking());
    EXPECT_FALSE(draft->editing()) << "undone back to the start: leaves at once";

    open();
    draft->beginSlide();
    draft->slide(ChatPhotoLevel::contrast, 30);
    draft->leave();
    EXPECT_FALSE(draft->sliding()) << "the drag is committed first";
    EXPECT_EQ(draft->history().current.color.contrast, 30);
    EXPECT_TRUE(draft->asking());
    EXPECT_TRUE(draft->editing());
}

// Going back puts back the whole history from the opening, its redo steps included, instead of
// undoing step by step. The draft was opened fresh, so that is an empty history. The label being
// written and the crop preset are dropped as well.
TEST_F(PhotoDraft, BackRestoresTheHistoryOfTheOpeningSoRedoCannotReturn) {
    open();
    draft->rotate();
    draft->leave();
    ASSERT_TRUE(draft->asking());
    draft->setAsking(false);
    draft->choose(ChatPhotoAspect::square);
    draft->newLabel();
    draft->back();
    EXPECT_FALSE(draft->editing());
    EXPECT_FALSE(draft->writing());
    EXPECT_EQ(draft->aspectCase(), ChatPhotoAspect::free);
    EXPECT_EQ(draft->history(), ChatPhotoHistory{});
    draft->redo();
    EXPECT_EQ(draft->history(), ChatPhotoHistory{});
}

TEST(PhotoDraftPresets, FittingAPresetCropsOnceAndFreeNever) {
    auto work = std::make_shared<PhotoHeldWork>();
    // 4000 × 3000 grey: only the geometry matters here.
    ChatPickedPhoto picked;
    // One byte per pixel keeps this large picture at about 12 MB, a quarter of what a 32-bit
    // format would take.
    picked.pixels = QImage(4000, 3000, QImage::Format_Grayscale8);
    ChatPhotoDraft sized(picked, work);
    sized.edit();
    work->drain();
    ASSERT_TRUE(sized.editing());

    sized.choose(ChatPhotoAspect::free);
    EXPECT_FALSE(sized.history().current.crop);
    EXPECT_TRUE(sized.history().past.empty());

    sized.choose(ChatPhotoAspect::square);
    ASSERT_TRUE(sized.history().current.crop);
    // The largest centred square in 4000 × 3000 has a side of 3000, and its left edge is at (4000
    // - 3000) / 2 = 500.
    EXPECT_TRUE(chatPhotoSameRect(*sized.history().current.crop, QRectF(500, 0, 3000, 3000)));
    EXPECT_EQ(sized.history().past.size(), 1u);
    sized.choose(ChatPhotoAspect::square);
    EXPECT_EQ(sized.history().past.size(), 1u) << "the fitted rectangle is the current one";
    // Choosing free gives up the preset but records no step, so the history still has the single
    // one from the square.
    sized.choose(ChatPhotoAspect::free);
    EXPECT_EQ(sized.history().past.size(), 1u);
    EXPECT_EQ(sized.aspectCase(), ChatPhotoAspect::free);

    // The crop section's reset forgets the preset and the crop together.
    sized.choose(ChatPhotoAspect::square);
    sized.reset();
    EXPECT_EQ(sized.aspectCase(), ChatPhotoAspect::free);
    EXPECT_FALSE(sized.history().current.crop);
}

TEST_F(PhotoDraft, SlidesRecordOneStepPerMoveOrOnePerDrag) {
    open();
    draft->slide(ChatPhotoLevel::brightness, 10);
    // Outside a drag each call is a step of its own, so 10 and 20 give two.
    draft->slide(ChatPhotoLevel::brightness, 20);
    EXPECT_EQ(draft->history().past.size(), 2u);

    draft->beginSlide();
    // Three moves within a drag change only the live colour. The recorded state keeps saturation 0
    // until endSlide adds one step from 0 to 50, however many moves there were.
    for (int v : {30, 40, 50}) draft->slide(ChatPhotoLevel::saturation, v);
    EXPECT_EQ(draft->history().past.size(), 2u);
    EXPECT_EQ(draft->color().saturation, 50) << "the live colour is the dragged one";
    EXPECT_EQ(draft->history().current.color.saturation, 0);
    draft->endSlide();
    EXPECT_EQ(draft->history().past.size(), 3u);
    EXPECT_EQ(draft->history().current.color.saturation, 50);

    // A drag that ends where it began records nothing.
    draft->beginSlide();
    draft->slide(ChatPhotoLevel::saturation, 10);
    draft->slide(ChatPhotoLevel::saturation, 50);
    draft->endSlide();
    EXPECT_EQ(draft->history().past.size(), 3u);
}

TEST_F(PhotoDraft, CloseDropsEverythingButTheSendInFlight) {
    open();
    draft->rotate();
    draft->finish();
    work->drain();
    // The draft is given a history, a rendering and a send in flight first, so that close has
    // something to clear and something to keep.
    ASSERT_TRUE(draft->beginSending());
    draft->close();
    EXPECT_TRUE(draft->closed());
    EXPECT_TRUE(draft->sending());
    EXPECT_FALSE(draft->editing() || draft->asking() || draft->rendered());
    EXPECT_FALSE(draft->picture() || draft->pixels() || draft->source());
    EXPECT_EQ(draft->history(), ChatPhotoHistory{});
    draft->edit();
    EXPECT_FALSE(draft->editing()) << "a closed draft refuses everything";
}

// Final rendering.

TEST_F(PhotoDraft, FinishingWithoutChangesKeepsNoRendering) {
    open();
    draft->rotate();
    // The undo brings the state back to the untouched photo, so finish closes the editor without
    // queuing a rendering.
    draft->undo();
    draft->finish();
    EXPECT_FALSE(draft->editing());
    EXPECT_FALSE(draft->working());
    EXPECT_FALSE(draft->rendered()) << "the photo goes as picked";
    EXPECT_TRUE(work->jobs.empty());
}

TEST_F(PhotoDraft, FinishingTwiceRendersOnce) {
    open();
    draft->mirror();
    draft->finish();
    EXPECT_TRUE(draft->working());
    ASSERT_EQ(work->jobs.size(), 1u);
    work->drain();
    ASSERT_TRUE(draft->rendered());
    EXPECT_FALSE(draft->editing());
    EXPECT_EQ(draft->result()->state, draft->history().current);
    EXPECT_EQ(draft->result()->item.kind, QStringLiteral("image"));
    EXPECT_EQ(draft->result()->item.name, QStringLiteral("Фото.jpg"));
    const ChatPhotoResult* first = draft->result();

    draft->edit();
    draft->finish();
    EXPECT_TRUE(work->jobs.empty()) << "the rendering is reused";
    // The same pointer, not just equal content, shows that the earlier result was kept.
    EXPECT_EQ(draft->result(), first);
    EXPECT_FALSE(draft->editing());
}

TEST_F(PhotoDraft, FinishingWaitsForTheLabelAndTheWorkingCopy) {
    draft->edit();
    draft->finish();
    EXPECT_TRUE(draft->editing()) << "before preparation";
    work->drain();
    draft->rotate();
    draft->newLabel();
    // The turn above would give it something to render, so the label being written is the only
    // thing holding finish back.
    draft->finish();
    EXPECT_TRUE(draft->editing()) << "while a label is written";
    EXPECT_FALSE(draft->working());
    draft->cancelWriting();
    draft->finish();
    EXPECT_TRUE(draft->working());
}

TEST_F(PhotoDraft, ADragInProgressIsCommittedByFinishing) {
    open();
    draft->beginSlide();
    draft->slide(ChatPhotoLevel::brightness, 60);
    // Runs the tints of the drag, so the draft becomes working below because of the rendering
    // alone.
    work->drain();
    EXPECT_TRUE(draft->edited());
    draft->finish();
    EXPECT_FALSE(draft->sliding());
    EXPECT_EQ(draft->history().current.color.brightness, 60);
    EXPECT_TRUE(draft->working()) << "it counts as a change";
    work->drain();
    EXPECT_TRUE(draft->rendered());
}

TEST_F(PhotoDraft, ARenderingOfAnOutdatedOrClosedDraftIsDropped) {
    open();
    draft->rotate();
    draft->finish();
    ASSERT_EQ(work->jobs.size(), 1u);
    draft->close();
    work->drain();
    EXPECT_FALSE(draft->rendered());

    // The history moved while rendering (back from the editor is allowed
    // while working): the result is not the current state's.
    auto other = std::make_unique<ChatPhotoDraft>(pickedOf(40, 30), work);
    other->edit();
    work->drain();
    other->rotate();
    other->finish();
    // Going back restores the unturned history, while the queued rendering is of the turned photo.
    // When it lands the states differ and the result is dropped, but working has to end all the
    // same, or the draft would stay busy.
    other->back();
    work->drain();
    EXPECT_FALSE(other->rendered());
    EXPECT_FALSE(other->working());

    // A draft gone before its rendering landed is left alone.
    other->edit();
    work->drain();
    other->rotate();
    other->finish();
    other.reset();
    work->drain();
}

// Preview tinting.

TEST_F(PhotoDraft, ThreeColourChangesDuringOneTintGiveOneMoreTint) {
    open();
    draft->choose(ChatPhotoFilter::mono);
    ASSERT_EQ(work->jobs.size(), 1u);
    EXPECT_TRUE(draft->coloring());
    // While the mono tint is held, these calls only move the wanted colour. Its completion finds
    // that cool is wanted now and queues one tint for that, skipping sepia and warm.
    draft->choose(ChatPhotoFilter::sepia);
    draft->choose(ChatPhotoFilter::warm);
    draft->choose(ChatPhotoFilter::cool);
    EXPECT_EQ(work->jobs.size(), 1u) << "one loop at a time";
    runOne(*work);
    EXPECT_FALSE(draft->shownMatrix()) << "the mono tint is outdated and dropped";
    ASSERT_EQ(work->jobs.size(), 1u);
    runOne(*work);
    EXPECT_TRUE(work->jobs.empty());
    EXPECT_FALSE(draft->coloring());
    const ChatPhotoMatrix cool = ChatPhotoColor{ChatPhotoFilter::cool}.matrix();
    EXPECT_EQ(draft->shownMatrix(), cool);
    EXPECT_EQ(draft->wanted(), cool);
    // Builds the expected picture by tinting the same pixels separately. At 40 × 30 the photo is
    // below the 1280 limit, so the working copy is not reduced and the images can be compared
    // exactly.
    std::optional<ChatPhotoSource> small = ChatPhotoSource::make(pickedOf(40, 30).pixels);
    EXPECT_EQ(*draft->picture(), *small->colored(cool));
}

TEST_F(PhotoDraft, UndoDuringATintTintsAgainWithTheUndoneColour) {
    open();
    draft->choose(ChatPhotoFilter::sepia);
    const QImage before = *draft->picture();
    // The sepia tint is already queued and still runs, but its result no longer matches the wanted
    // colour. The old picture stays, and one more tint is queued for the identity.
    draft->undo();
    runOne(*work);
    EXPECT_EQ(*draft->picture(), before) << "the sepia image is not shown";
    EXPECT_FALSE(draft->shownMatrix());
    ASSERT_EQ(work->jobs.size(), 1u);
    runOne(*work);
    EXPECT_EQ(draft->shownMatrix(), ChatPhotoMatrix::identity);
}

TEST_F(PhotoDraft, DuringADragEveryFinishedTintIsShown) {
    open();
    draft->beginSlide();
    draft->slide(ChatPhotoLevel::brightness, 20);
    draft->slide(ChatPhotoLevel::brightness, 40);
    // The tint for 20 lands while 40 is wanted. Outside a drag it would be dropped as outdated;
    // during one it is shown, so that the preview keeps moving along with the finger. The next job
    // then brings 40.
    runOne(*work);
    const ChatPhotoMatrix twenty = ChatPhotoColor{}.with(ChatPhotoLevel::brightness, 20).matrix();
    EXPECT_EQ(draft->shownMatrix(), twenty) << "the finger moved on, the tint is still shown";
    runOne(*work);
    EXPECT_EQ(draft->shownMatrix(), ChatPhotoColor{}.with(ChatPhotoLevel::brightness, 40).matrix());
    EXPECT_TRUE(work->jobs.empty());
}

TEST_F(PhotoDraft, ATintLandingOnAClosedOrGoneDraftIsDropped) {
    open();
    draft->choose(ChatPhotoFilter::vivid);
    draft->close();
    work->drain();
    EXPECT_FALSE(draft->picture());
    EXPECT_FALSE(draft->coloring());

    auto other = std::make_unique<ChatPhotoDraft>(pickedOf(40, 30), work);
    other->edit();
    work->drain();
    other->choose(ChatPhotoFilter::vivid);
    // The tint is still queued when the draft is freed, so its completion must find the draft gone
    // and do nothing.
    other.reset();
    work->drain();
}

}  // namespace
}  // namespace qel::testing
