// The sound sheet drawn offscreen at the user's default text size and at
// twice it: the sound's name, the two times, the 15-second skips' marks
// and the player's problem are drawn with glyphs twice as large, and
// the previous and next marks twice as wide, the
// sheet's rows still one under the other without overlapping and inside
// the window, every control too; the sound's mark keeps its size. The
// sound's mark and the play button's mark are drawn at their own fixed
// sizes at either text size.
#include "HorizonSoundSheetFixture.h"
#include "TextSizeRender.h"

#include <QFont>
#include <QQuickItem>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qel {
namespace {

using namespace play_test;
using testing::itemNamed;

TEST(HorizonSoundSheetTextSize, TheNameTimesAndProblemFollowTheUsersTextSize) {
    Sheet s;
    s.desk->open(s.desk->sounds()[1]);
    ASSERT_TRUE(test::waitUntil([&] { return !s.desk->opening(); }));
    // The audio is taken: the sheet shows its problem line.
    ASSERT_TRUE(s.audio->begin(ClassicAudioUse::Use::recording, [](ClassicAudioUse::Cause) { return nullptr; }));
    s.show();
    test::HandTextSize hand(s.window.get());
    const auto at = [&](double scale) {
        hand.say(scale);
        static_cast<void>(s.window->grabWindow());
        test::drainEvents();
    };
    const auto item = [&](const char* name) { return itemNamed(*s.window, QString::fromLatin1(name)); };
    // A button's ink is its label's.
    const auto inked = [&](const char* name) {
        QQuickItem* found = item(name);
        QQuickItem* label = found ? found->property("contentItem").value<QQuickItem*>() : nullptr;
        return found && found->inherits("QQuickAbstractButton") ? label : found;
    };

    struct Case {
        const char* name;
        bool grows;
    };
    const std::vector<Case> cases = {
        {"horizon-sound-name", true},     {"horizon-sound-position", true}, {"horizon-sound-length", true},
        {"horizon-sound-problem", true},  {"horizon-sound-back", true},     {"horizon-sound-forward", true},
        {"horizon-sound-mark", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        at(1.0);
        QQuickItem* text = inked(c.name);
        ASSERT_NE(text, nullptr);
        ASSERT_TRUE(text->isVisible());
        const double regular = c.grows ? test::drawnInk(*s.window, text) : text->width();
        at(2.0);
        const double large = c.grows ? test::drawnInk(*s.window, text) : text->width();
        if (c.grows) {
            EXPECT_GT(regular, 0);
            EXPECT_NEAR(test::drawnSizeRatio(regular, large), 2.0, 0.25);
        } else {
            EXPECT_EQ(large, regular);
        }
    }

    // The previous and next marks are in the skips' size, so grow with them.
    const auto markOf = [&](const char* name) -> QQuickItem* {
        std::vector<QQuickItem*> stack{item(name)};
        while (!stack.empty() && stack.back() != nullptr) {
            QQuickItem* under = stack.back();
            stack.pop_back();
            if (under->inherits("QQuickIconImage")) return under;
            for (QQuickItem* child : under->childItems()) stack.push_back(child);
        }
        return nullptr;
    };
    for (const char* name : {"horizon-sound-previous", "horizon-sound-next"}) {
        SCOPED_TRACE(name);
        at(1.0);
        QQuickItem* mark = markOf(name);
        ASSERT_NE(mark, nullptr);
        const double regular = mark->width();
        at(2.0);
        EXPECT_GT(regular, 0);
        EXPECT_NEAR(markOf(name)->width() / regular, 2.0, 0.1);
    }

    // At twice the size the rows stand one under the other, each inside
    // the window, and the texts keep within the sheet's width.
    at(2.0);
    std::vector<QRectF> rows;
    for (const char* name : {"horizon-sound-mark", "horizon-sound-name", "horizon-sound-slider", "horizon-sound-position",
                             "horizon-sound-play", "horizon-sound-speed", "horizon-sound-problem"}) {
        QQuickItem* row = item(name);
        ASSERT_NE(row, nullptr) << name;
        rows.push_back(row->mapRectToScene(QRectF(0, 0, row->width(), row->height())));
        EXPECT_GE(rows.back().top(), -0.5) << name;
        EXPECT_LE(rows.back().bottom(), s.window->height() + 0.5) << name;
        EXPECT_GE(rows.back().left(), -0.5) << name;
        EXPECT_LE(rows.back().right(), s.window->width() + 0.5) << name;
    }
    for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_LE(rows[i - 1].bottom(), rows[i].top() + 0.5) << i;
    // The five controls wrap rather than run past the window.
    for (const char* name : {"horizon-sound-previous", "horizon-sound-back", "horizon-sound-play",
                             "horizon-sound-forward", "horizon-sound-next"}) {
        QQuickItem* control = item(name);
        ASSERT_NE(control, nullptr) << name;
        const QRectF box = control->mapRectToScene(QRectF(0, 0, control->width(), control->height()));
        EXPECT_GE(box.left(), -0.5) << name;
        EXPECT_LE(box.right(), s.window->width() + 0.5) << name;
    }
    QQuickItem* problem = item("horizon-sound-problem");
    EXPECT_LE(problem->property("contentWidth").toDouble(), problem->width() + 0.5);
}

// The sound's waveform mark is 44 across and the play button's mark 58,
// whatever the text size: each is measured as it is laid out and painted
// in the window.
TEST(HorizonSoundSheetTextSize, TheSoundsMarkAndThePlayMarkKeepTheirSizes) {
    Sheet s;
    s.desk->open(s.desk->sounds()[0]);
    ASSERT_TRUE(test::waitUntil([&] { return !s.desk->opening(); }));
    s.show();
    test::HandTextSize hand(s.window.get());
    // The painted mark of the item named `name`: the item itself when it
    // paints, else the image inside it.
    const auto markOf = [&](const char* name) -> QQuickItem* {
        std::vector<QQuickItem*> stack{itemNamed(*s.window, QString::fromLatin1(name))};
        while (!stack.empty() && stack.back() != nullptr) {
            QQuickItem* under = stack.back();
            stack.pop_back();
            if (under->inherits("QQuickIconImage") || under->inherits("QQuickPaintedItem")) return under;
            for (QQuickItem* child : under->childItems()) stack.push_back(child);
        }
        return nullptr;
    };
    struct Case {
        const char* name;
        double side;
    };
    const Case cases[] = {{"horizon-sound-mark", 44}, {"horizon-sound-play", 58}};
    for (const double scale : {1.0, 2.0}) {
        hand.say(scale);
        static_cast<void>(s.window->grabWindow());
        test::drainEvents();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(scale));
            QQuickItem* mark = markOf(c.name);
            ASSERT_NE(mark, nullptr);
            ASSERT_TRUE(mark->isVisible());
            const QRectF drawn = mark->mapRectToScene(QRectF(0, 0, mark->width(), mark->height()));
            EXPECT_NEAR(drawn.width(), c.side, 0.5);
            EXPECT_NEAR(drawn.height(), c.side, 0.5);
            // An image is painted at the size it is laid out in.
            if (mark->inherits("QQuickIconImage")) {
                EXPECT_NEAR(mark->property("paintedWidth").toDouble(), c.side, 0.5);
                EXPECT_NEAR(mark->property("paintedHeight").toDouble(), c.side, 0.5);
            }
        }
    }
    // At the default size the larger play mark still leaves the five
    // controls one row, each centred on it.
    hand.say(1.0);
    static_cast<void>(s.window->grabWindow());
    test::drainEvents();
    QQuickItem* play = itemNamed(*s.window, QStringLiteral("horizon-sound-play"));
    ASSERT_NE(play, nullptr);
    const double row = play->mapToScene(QPointF(0, play->height() / 2)).y();
    for (const char* name : {"horizon-sound-previous", "horizon-sound-back", "horizon-sound-forward",
                             "horizon-sound-next"}) {
        QQuickItem* control = itemNamed(*s.window, QString::fromLatin1(name));
        ASSERT_NE(control, nullptr) << name;
        EXPECT_NEAR(control->mapToScene(QPointF(0, control->height() / 2)).y(), row, 0.5) << name;
    }
}


// The speed picker in the sheet's body text (its popup sets that at the
// user's text size): four even segments at the default size; at twice it
// no label is elided and the four still stand side by side inside the
// picker, so none scrolls out of it.
TEST(HorizonSoundSheetTextSize, TheSpeedsKeepTheirLabelsWhole) {
    Sheet s;
    s.desk->open(s.desk->sounds()[0]);
    ASSERT_TRUE(test::waitUntil([&] { return !s.desk->opening(); }));
    s.show();
    QQuickItem* bar = itemNamed(*s.window, QStringLiteral("horizon-sound-speed"));
    ASSERT_NE(bar, nullptr);
    const auto labelOf = [](QQuickItem* segment) -> QQuickItem* {
        auto* content = segment->property("contentItem").value<QQuickItem*>();
        if (content == nullptr) return nullptr;
        if (content->inherits("QQuickText")) return content;
        for (QQuickItem* part : content->childItems())
            if (part->inherits("QQuickText")) return part;
        return nullptr;
    };
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        QFont font = bar->property("font").value<QFont>();
        font.setPixelSize(static_cast<int>(17 * scale));
        bar->setProperty("font", font);
        static_cast<void>(s.window->grabWindow());
        test::drainEvents();
        const QRectF box = bar->mapRectToScene(QRectF(0, 0, bar->width(), bar->height()));
        double right = box.left();
        std::vector<double> widths;
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            QQuickItem* segment = itemNamed(*s.window, QStringLiteral("horizon-sound-speed-%1").arg(i));
            ASSERT_NE(segment, nullptr);
            QQuickItem* label = labelOf(segment);
            ASSERT_NE(label, nullptr);
            EXPECT_FALSE(label->property("truncated").toBool()) << label->property("text").toString().toStdString();
            const QRectF drawn = segment->mapRectToScene(QRectF(0, 0, segment->width(), segment->height()));
            EXPECT_GE(drawn.left(), right - 0.5) << "over the segment before it";
            EXPECT_LE(drawn.right(), box.right() + 0.5) << "past the picker";
            right = drawn.right();
            widths.push_back(drawn.width());
        }
        if (scale == 1.0) {
            for (const double width : widths) EXPECT_NEAR(width, widths.front(), 0.5) << "segments of unequal widths";
            EXPECT_NEAR(right, box.right(), 4) << "the segments leave the picker's end empty";
        }
    }
}

}  // namespace
}  // namespace qel
