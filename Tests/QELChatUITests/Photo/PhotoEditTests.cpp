// The edit state and its history: the ink and label tables, exact equality,
// the 100-step cap, changes that record nothing, turns, the crop that covers
// the whole photo and the sharing of stroke and label lists.
#include "QELChatUI/Photo/ChatPhotoEdit.h"

#include "QELChatUI/Drawing/ChatInkDocument.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace qel::testing {
namespace {

// Exercises the photo editing state and its history as plain values, with no window. A change is a
// function handed to step(), which runs it on the current state; a different result pushes the
// former state onto past and empties future, while an equal one leaves the history untouched.
// undo() and redo() then move states between the two lists. Expectations compare whole states or
// whole histories, so they rest on exact equality and on lists that are shared until edited. The
// builders below return fresh values, so no test depends on another.
const QSizeF photo(4000, 3000);

ChatPhotoStroke stroke(double x, double y) { return ChatPhotoStroke{ChatPhotoInk::sea, 1, false, {QPointF(x, y)}}; }

// Ink, size, back, scale and angle keep their defaults. The equality test sets each of them to
// another value, so a default changed to one of those values would make its case fail.
ChatPhotoLabel label(int id, const QString& text) {
    ChatPhotoLabel l;
    l.id = id;
    l.text = text;
    l.center = QPointF(100, 100);
    return l;
}

// A history whose current state differs from the unedited one in every field.
ChatPhotoState edited() {
    ChatPhotoState s;
    s.color = ChatPhotoColor{}.with(ChatPhotoLevel::contrast, 20);
    s.color.filter = ChatPhotoFilter::warm;
    // One quarter plus a mirror, so that the equality test can alter either half of the turn
    // alone.
    s.turn = {1, true};
    s.crop = QRectF(10, 20, 300, 400);
    s.strokes = {stroke(1, 2)};
    s.labels = {label(1, "Привет")};
    return s;
}

// An ink's raw number is also its position in all(). The numbers and colours are written out here,
// so reordering or retinting an ink fails.
TEST(PhotoEdit, InkTable) {
    struct Case {
        ChatPhotoInk ink;
        int raw, r, g, b;
    };
    const Case cases[] = {
        {ChatPhotoInk::graphite, 0, 36, 48, 67}, {ChatPhotoInk::cobalt, 1, 40, 94, 202},
        {ChatPhotoInk::sea, 2, 0, 124, 112},     {ChatPhotoInk::ochre, 3, 188, 82, 28},
        {ChatPhotoInk::crimson, 4, 183, 53, 112}, {ChatPhotoInk::white, 5, 255, 255, 255},
        {ChatPhotoInk::black, 6, 0, 0, 0},
    };
    // Must stop the test on a mismatch, because the loop indexes all() by the length of this
    // table.
    ASSERT_EQ(ChatPhotoInk::all().size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(ChatPhotoInk::all()[i], c.ink);
        EXPECT_EQ(c.ink.raw(), c.raw);
        EXPECT_EQ(ChatPhotoInk::fromRaw(c.raw), c.ink);
        const QColor colour = c.ink.color();
        // QColor's == compares the spec as well as the components, so the comparison with
        // ChatInkDocument below needs an RGB colour.
        EXPECT_EQ(colour.spec(), QColor::Rgb);
        EXPECT_EQ(colour.alpha(), 255);
        EXPECT_EQ(colour.red(), c.r);
        EXPECT_EQ(colour.green(), c.g);
        EXPECT_EQ(colour.blue(), c.b);
        // The first five inks have to match the drawing document's colours index by index; white
        // (5) and black (6) are left out of that comparison.
        if (c.raw < 5) {
            EXPECT_EQ(colour, ChatInkDocument::colors()[i]);
        }
    }
    // -1 and 7 are the nearest numbers outside the range 0 to 6, and both give an empty optional.
    EXPECT_FALSE(ChatPhotoInk::fromRaw(-1));
    EXPECT_FALSE(ChatPhotoInk::fromRaw(7));
    // Two inks that compared equal would collapse into one entry and leave fewer than seven.
    std::unordered_set<ChatPhotoInk> hashed(ChatPhotoInk::all().begin(), ChatPhotoInk::all().end());
    EXPECT_EQ(hashed.size(), 7u);
}

// Here the raw value is the Russian text itself and fromRaw() looks it up, so rewording a label
// also changes what can be read back.
TEST(PhotoEdit, LabelSizeAndBackTables) {
    struct SizeCase {
        ChatPhotoLabelSize size;
        const char* raw;
        double fraction;
    };
    const SizeCase sizes[] = {{ChatPhotoLabelSize::small, "Маленькая", 0.05},
                              {ChatPhotoLabelSize::middle, "Средняя", 0.08},
                              {ChatPhotoLabelSize::large, "Большая", 0.12}};
    ASSERT_EQ(ChatPhotoLabelSize::all().size(), std::size(sizes));
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        SCOPED_TRACE(sizes[i].raw);
        EXPECT_EQ(ChatPhotoLabelSize::all()[i], sizes[i].size);
        EXPECT_EQ(sizes[i].size.raw(), QString::fromUtf8(sizes[i].raw));
        EXPECT_EQ(ChatPhotoLabelSize::fromRaw(QString::fromUtf8(sizes[i].raw)), sizes[i].size);
        // Compared exactly: a fraction that came out of arithmetic with a rounding error would
        // fail.
        EXPECT_EQ(sizes[i].size.fraction(), sizes[i].fraction);
    }
    ASSERT_EQ(ChatPhotoLabelBack::all().size(), 2u);
    EXPECT_EQ(ChatPhotoLabelBack::all()[0].raw(), QStringLiteral("Без фона"));
    EXPECT_EQ(ChatPhotoLabelBack::all()[1].raw(), QStringLiteral("На плашке"));
    EXPECT_EQ(ChatPhotoLabelBack::fromRaw(QStringLiteral("На плашке")), ChatPhotoLabelBack::plaque);
    // Near misses: empty, wrong case, a trailing space and the enumerator's name. The lookup
    // neither trims nor folds case.
    for (const char* wrong : {"", "средняя", "Средняя ", "plaque"}) {
        EXPECT_FALSE(ChatPhotoLabelSize::fromRaw(QString::fromUtf8(wrong))) << wrong;
        EXPECT_FALSE(ChatPhotoLabelBack::fromRaw(QString::fromUtf8(wrong))) << wrong;
    }
}

// Each entry alters one thing in a copy. If == skipped a field, step() would take a change of that
// field for no change and drop it.
TEST(PhotoEdit, EqualityIsExactInEveryField) {
    const ChatPhotoState base = edited();
    EXPECT_EQ(base, edited());
    EXPECT_FALSE(base.isUnedited());
    EXPECT_TRUE(ChatPhotoState{}.isUnedited());

    const double tiny = 1e-9;  // below what QRectF's and QPointF's own == notice
    // 1e-9 is far above the spacing of doubles near 10 or 100, so adding it really yields a
    // different number.
    const std::vector<std::pair<std::string, std::function<void(ChatPhotoState&)>>> changes{
        {"filter", [](ChatPhotoState& s) { s.color.filter = ChatPhotoFilter::cool; }},
        {"level", [](ChatPhotoState& s) { s.color.saturation = 1; }},
        {"quarters", [](ChatPhotoState& s) { s.turn.quarters = 2; }},
        {"mirror", [](ChatPhotoState& s) { s.turn.mirrored = false; }},
        {"no crop", [](ChatPhotoState& s) { s.crop.reset(); }},
        {"crop by a hair", [&](ChatPhotoState& s) { s.crop = QRectF(10 + tiny, 20, 300, 400); }},
        {"stroke point by a hair", [&](ChatPhotoState& s) { s.strokes.edit()[0].points[0].rx() += tiny; }},
        {"stroke width", [](ChatPhotoState& s) { s.strokes.edit()[0].width = 2; }},
        {"stroke eraser", [](ChatPhotoState& s) { s.strokes.edit()[0].eraser = true; }},
        {"stroke ink", [](ChatPhotoState& s) { s.strokes.edit()[0].ink = ChatPhotoInk::black; }},
        {"another stroke", [](ChatPhotoState& s) { s.strokes.edit().push_back(stroke(1, 2)); }},
        {"label id", [](ChatPhotoState& s) { s.labels.edit()[0].id = 2; }},
        {"label text", [](ChatPhotoState& s) { s.labels.edit()[0].text = "привет"; }},
        {"label ink", [](ChatPhotoState& s) { s.labels.edit()[0].ink = ChatPhotoInk::white; }},
        {"label size", [](ChatPhotoState& s) { s.labels.edit()[0].size = ChatPhotoLabelSize::large; }},
        {"label back", [](ChatPhotoState& s) { s.labels.edit()[0].back = ChatPhotoLabelBack::plaque; }},
        {"label centre by a hair", [&](ChatPhotoState& s) { s.labels.edit()[0].center.ry() += tiny; }},
        {"label scale", [](ChatPhotoState& s) { s.labels.edit()[0].scale = 1.5; }},
        {"label angle", [](ChatPhotoState& s) { s.labels.edit()[0].angle = 45; }},
        {"label order", [](ChatPhotoState& s) { s.labels.edit().insert(s.labels.edit().begin(), label(9, "x")); }},
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        // The copy starts out sharing its lists with base; edit() has to detach them before the
        // change writes.
        ChatPhotoState other = base;
        change(other);
        EXPECT_NE(other, base);
        // Compared with a newly built state, since base itself is what a leaked write would have
        // altered.
        EXPECT_EQ(base, edited()) << "a copy's change reached the original";
    }
}

TEST(PhotoEdit, HistoryKeepsAtMostOneHundredPastStates) {
    ChatPhotoHistory history;
    // Starts at 1 because a brightness of 0 equals the unedited state and would record nothing.
    // Steps 1 to 101 push the states 0 to 100, and the last push drops state 0, so past begins at
    // 1.
    for (int i = 1; i <= 101; ++i) history.step([i](ChatPhotoState& s) { s.color.brightness = i; });
    EXPECT_EQ(history.past.size(), 100u);
    EXPECT_EQ(history.current.color.brightness, 101);
    EXPECT_EQ(history.past.front().color.brightness, 1);

    // The first 100 calls empty past; the other 50 find nothing to undo and must leave the history
    // as it is.
    for (int i = 0; i < 150; ++i) history.undo();
    EXPECT_EQ(history.current.color.brightness, 1) << "the unedited state fell off the end";
    EXPECT_FALSE(history.current.isUnedited());
    EXPECT_EQ(history.future.size(), 100u);
    EXPECT_TRUE(history.past.empty());

    // Redo mirrors this: 100 calls bring the states 2 to 101 back, and the rest do nothing.
    for (int i = 0; i < 150; ++i) history.redo();
    EXPECT_EQ(history.current.color.brightness, 101);
    EXPECT_EQ(history.past.size(), 100u);
    EXPECT_TRUE(history.future.empty());
}

TEST(PhotoEdit, UndoAndRedo) {
    ChatPhotoHistory fresh;
    ChatPhotoHistory history;
    history.undo();
    history.redo();
    EXPECT_EQ(history, fresh);
    EXPECT_FALSE(history.canUndo());
    EXPECT_FALSE(history.canRedo());

    history.step([](ChatPhotoState& s) { s.rotate(); });
    history.step([](ChatPhotoState& s) { s.strokes.edit().push_back(stroke(5, 5)); });
    // A copy of the whole history, so the comparison after redo covers past and future as well as
    // the current state.
    const ChatPhotoHistory before = history;
    history.undo();
    EXPECT_EQ(history.current.strokes.size(), 0u);
    EXPECT_EQ(history.current.turn.quarters, 1);
    EXPECT_TRUE(history.canRedo());
    history.redo();
    EXPECT_EQ(history, before);

    // Undo leaves one past state and one future state. The mirror step then pushes the rotated
    // state, which makes two, and discards the undone stroke.
    history.undo();
    history.step([](ChatPhotoState& s) { s.mirror(); });
    EXPECT_TRUE(history.future.empty()) << "a new change keeps the undone one";
    EXPECT_EQ(history.past.size(), 2u);
}

// step() compares the state before and after the change. Both starting histories hold one undone
// step, because a change wrongly recorded would also wipe the future.
TEST(PhotoEdit, ChangesThatKeepTheStateRecordNothing) {
    ChatPhotoHistory seed;
    seed.step([](ChatPhotoState& s) { s = edited(); });
    seed.step([](ChatPhotoState& s) { s.color.brightness = 40; });
    seed.undo();  // a future to keep
    ASSERT_EQ(seed.future.size(), 1u);

    // The counterpart of seed: its current state is unedited, with the saturation step waiting in
    // future.
    ChatPhotoHistory clean;
    clean.step([](ChatPhotoState& s) { s.color.saturation = 5; });
    clean.undo();

    struct Case {
        std::string name;
        const ChatPhotoHistory* from;
        std::function<void(ChatPhotoState&)> change;
    };
    // The blank label with id 7 takes the removing path of put() and finds nothing to remove. The
    // rebuilt stroke list has storage of its own but equal items, so equality must look at the
    // items and not at the sharing.
    const std::vector<Case> cases{
        {"the filter already chosen", &seed, [](ChatPhotoState& s) { s.color.filter = ChatPhotoFilter::warm; }},
        {"the same crop rectangle", &seed, [](ChatPhotoState& s) { s.crop = QRectF(10, 20, 300, 400); }},
        {"an unchanged label put back", &seed, [](ChatPhotoState& s) { s.put(s.labels[0]); }},
        {"nothing at all", &seed, [](ChatPhotoState&) {}},
        {"crop reset when unedited", &clean, [](ChatPhotoState& s) { s.resetCrop(); }},
        {"colour reset when unedited", &clean, [](ChatPhotoState& s) { s.color = ChatPhotoColor{}; }},
        {"labels emptied when empty", &clean, [](ChatPhotoState& s) { s.labels.clear(); }},
        {"strokes emptied when empty", &clean, [](ChatPhotoState& s) { s.strokes.clear(); }},
        {"an empty label finished that never existed", &clean,
         [](ChatPhotoState& s) { s.put(ChatPhotoLabel::make(7, "   ", {}, {}, {}, s, photo)); }},
        {"removing a label that is not there", &seed, [](ChatPhotoState& s) { s.remove(42); }},
        {"a stroke list rebuilt equal", &seed,
         [](ChatPhotoState& s) { s.strokes = std::vector<ChatPhotoStroke>(s.strokes.items()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Works on a copy, so seed and clean stay as they were for the next case.
        ChatPhotoHistory history = *c.from;
        history.step(c.change);
        EXPECT_EQ(history, *c.from);
        EXPECT_EQ(history.future.size(), 1u);
    }
}

TEST(PhotoEdit, TurnsAndMirror) {
    ChatPhotoHistory history;
    for (int i = 0; i < 4; ++i) history.step([](ChatPhotoState& s) { s.rotate(); });
    // The fourth quarter wraps from 3 to 0. The turn is back where it began, yet each step
    // differed from the one before it, so four are recorded.
    EXPECT_EQ(history.current.turn, (ChatPhotoTurn{0, false}));
    EXPECT_EQ(history.past.size(), 4u) << "every quarter is its own step";

    struct Case {
        ChatPhotoTurn from, mirrored;
    };
    // Mirroring flips the flag and turns q quarters into (4 - q) % 4: 1 becomes 3, 2 stays 2 and 3
    // becomes 1. Doing it twice restores the turn.
    const Case cases[] = {{{0, false}, {0, true}}, {{1, false}, {3, true}}, {{2, false}, {2, true}},
                          {{3, false}, {1, true}}, {{1, true}, {3, false}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from.quarters) + (c.from.mirrored ? " mirrored" : ""));
        ChatPhotoState s;
        s.turn = c.from;
        s.mirror();
        EXPECT_EQ(s.turn, c.mirrored);
        s.mirror();
        EXPECT_EQ(s.turn, c.from);
    }
}

TEST(PhotoEdit, AppliedCrop) {
    struct Case {
        std::string name;
        ChatPhotoTurn turn;
        QRectF frame;                 // shown coordinates
        std::optional<QRectF> crop;   // photo coordinates
    };
    // With one quarter the photo is shown as 3000 × 4000. Shown x from 2950 to 3000 is photo y
    // from 50 down to 0, and shown y is photo x, which gives 100 × 50 at the origin. Mirrored,
    // shown x from 0 to 100 is photo x from 4000 down to 3900.
    const std::vector<Case> cases{
        {"whole photo", {0, false}, QRectF(0, 0, 4000, 3000), std::nullopt},
        {"whole turned photo", {1, false}, QRectF(0, 0, 3000, 4000), std::nullopt},
        {"whole turned mirrored photo", {3, true}, QRectF(0, 0, 3000, 4000), std::nullopt},
        {"a hair short of whole", {0, false}, QRectF(0, 0, 4000, 2999.999999), QRectF(0, 0, 4000, 2999.999999)},
        {"part, unturned", {0, false}, QRectF(100, 200, 1000, 500), QRectF(100, 200, 1000, 500)},
        {"part, one quarter", {1, false}, QRectF(2950, 0, 50, 100), QRectF(0, 0, 100, 50)},
        {"part, mirrored", {0, true}, QRectF(0, 0, 100, 50), QRectF(3900, 0, 100, 50)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChatPhotoState s;
        s.turn = c.turn;
        // An earlier crop is in place, so the whole-photo cases prove that applyCrop() clears it.
        s.crop = QRectF(1, 1, 1, 1);
        s.applyCrop(ChatPhotoFrame{c.turn.shown(photo), c.frame}, photo);
        // Stops here on a mismatch, because the checks below dereference both optionals.
        ASSERT_EQ(s.crop.has_value(), c.crop.has_value());
        if (c.crop) {
            EXPECT_NEAR(s.crop->x(), c.crop->x(), 1e-9);
            EXPECT_NEAR(s.crop->y(), c.crop->y(), 1e-9);
            EXPECT_NEAR(s.crop->width(), c.crop->width(), 1e-9);
            EXPECT_NEAR(s.crop->height(), c.crop->height(), 1e-9);
        }
    }

    ChatPhotoState s = edited();
    // Resetting the crop takes back the quarters and the mirror too, not just the rectangle.
    s.resetCrop();
    EXPECT_FALSE(s.crop);
    EXPECT_EQ(s.turn, ChatPhotoTurn{});
    EXPECT_EQ(s.color, edited().color) << "the crop reset leaves the colour";
    EXPECT_EQ(ChatPhotoState::pixels(std::nullopt, 40, 30), QRect(0, 0, 40, 30));
    // Fractions round outwards to cover each touched pixel: x runs from 1.5 to 41.5, so from 1 to
    // 42, and y from 2.5 to 42.5, so from 2 to 43. Both sides are 41.
    EXPECT_EQ(ChatPhotoState::pixels(QRectF(1.5, 2.5, 40, 40), 100, 100), QRect(1, 2, 41, 41));
}

// A list a background job still holds is copied before it changes; once
// the job has dropped its copy on its own thread, the list changes in place.
TEST(PhotoEdit, ListsCopyWhileAJobHoldsThemAndNotAfter) {
    ChatPhotoList<int> list(std::vector<int>{1, 2, 3});
    // An optional lets the job drop its copy with reset() on its own thread.
    std::optional<ChatPhotoList<int>> held(list);
    // Hides the edited() builder inside this test; here it is the signal that the list has been
    // changed.
    std::promise<void> edited;
    std::thread job([&held, done = edited.get_future()]() mutable {
        done.wait();
        EXPECT_EQ(held->items(), (std::vector<int>{1, 2, 3})) << "the job's copy changed under it";
        held.reset();
    });
    // The vector's address stands for its storage. held keeps that vector alive, so the address
    // cannot be reused for the new copy.
    const std::vector<int>* shared = &list.items();
    list.edit().push_back(4);
    EXPECT_NE(&list.items(), shared) << "changed in place while a job held it";
    // Has to come before the signal, after which the job resets held.
    EXPECT_FALSE(list.sharesWith(*held));
    edited.set_value();
    // The job uses held by reference, and destroying a joinable std::thread terminates the
    // program.
    job.join();

    const std::vector<int>* own = &list.items();
    // The moved-from list must no longer count as a holder, or the next edit would copy.
    ChatPhotoList<int> moved = std::move(list);
    moved.edit().push_back(5);
    EXPECT_EQ(&moved.items(), own) << "copied with no other holder";
    EXPECT_EQ(moved.items(), (std::vector<int>{1, 2, 3, 4, 5}));

    // Copies by assignment share, and the last one standing edits in place.
    ChatPhotoList<int> other;
    other = moved;
    EXPECT_TRUE(other.sharesWith(moved));
    // clear() must let go of the shared storage without emptying it, which leaves other as its
    // sole holder.
    moved.clear();
    other.edit().push_back(6);
    EXPECT_EQ(&other.items(), own);
}

TEST(PhotoEdit, HistoryEntriesShareTheirLists) {
    ChatPhotoHistory history;
    history.step([](ChatPhotoState& s) {
        // All fifty appends run inside one step, so they make one history entry.
        for (int i = 0; i < 50; ++i) s.strokes.edit().push_back(stroke(i, i));
        s.labels = {label(1, "a"), label(2, "b")};
    });
    history.step([](ChatPhotoState& s) { s.color.brightness = 10; });
    history.step([](ChatPhotoState& s) { s.strokes.edit().push_back(stroke(99, 99)); });

    // The entries are the unedited state, the one with strokes and labels, and the one with
    // brightness; the fifty-first stroke is in the current state.
    ASSERT_EQ(history.past.size(), 3u);
    const ChatPhotoState& colourStep = history.past[2];
    EXPECT_TRUE(colourStep.strokes.sharesWith(history.past[1].strokes)) << "a colour step copied the strokes";
    EXPECT_TRUE(history.current.labels.sharesWith(history.past[1].labels));
    EXPECT_FALSE(history.current.strokes.sharesWith(colourStep.strokes));
    EXPECT_EQ(colourStep.strokes.size(), 50u) << "appending changed an earlier entry";
    EXPECT_EQ(history.current.strokes.size(), 51u);

    // A copy handed away (to a background render) keeps its lists whatever
    // the history does next.
    const ChatPhotoState handed = history.current;
    // Writes into a stroke's points, one level below the list itself, so the copy has to reach
    // that deep.
    history.step([](ChatPhotoState& s) { s.strokes.edit()[0].points[0] = QPointF(-1, -1); });
    history.step([](ChatPhotoState& s) { s.labels.clear(); });
    EXPECT_EQ(handed.strokes[0].points[0], QPointF(0, 0));
    EXPECT_EQ(handed.labels.size(), 2u);
}

TEST(PhotoEdit, FinishedLabels) {
    ChatPhotoHistory history;
    history.step([](ChatPhotoState& s) { s.put(label(3, "три")); });
    ASSERT_EQ(history.current.labels.size(), 1u);
    // A null string, spaces alone, and a mix with a line break and a tab all count as empty.
    for (const QString& text : {QString(), QStringLiteral("    "), QStringLiteral(" \n\t ")}) {
        SCOPED_TRACE(text.toStdString());
        // Each text starts again from the history that holds label 3, so a removal is seen for
        // each of them. Unlike the blank label that never existed, this one is a real change and
        // adds a step.
        ChatPhotoHistory h = history;
        h.step([&](ChatPhotoState& s) { s.put(ChatPhotoLabel::make(3, text, {}, {}, {}, s, photo)); });
        EXPECT_TRUE(h.current.labels.isEmpty()) << "an empty text removes the label";
        EXPECT_EQ(h.past.size(), 2u);
    }
}

}  // namespace
}  // namespace qel::testing
