// The pen: widths and steps scaled to the photo, clamping, the stroke and
// point limits of one edit state, and how strokes are drawn: dots, the
// unfinished curve and the eraser, which clears ink and never the photo.
#include "QELChatUI/Photo/ChatPhotoInk.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace qel::testing {
namespace {

// The scale is the shorter side over 1200, so 3000 / 1200 = 2.5; the 4000 side plays no part.
const QSizeF big(4000, 3000);  // s = 2.5

// `count` strokes holding `points` points in all (at least one each).
ChatPhotoState withStrokes(int count, int points) {
    ChatPhotoState s;
    std::vector<ChatPhotoStroke>& list = s.strokes.edit();
    for (int i = 0; i < count; ++i) list.push_back(ChatPhotoStroke{ChatPhotoInk::sea, 0, false, {QPointF(i, 0)}});
    // Each stroke already holds one point, so the rest all go into the last one: 699 strokes and
    // 80,000 points leave 79,301 extra. With no strokes, `points` must be 0 too, or back() would
    // be called on an empty list.
    for (int extra = points - count; extra > 0; --extra) list.back().points.push_back(QPointF(extra, 1));
    return s;
}

TEST(PhotoInk, WidthsAndStepScaleWithThePhoto) {
    EXPECT_DOUBLE_EQ(chatPhotoInkScale(big), 2.5);
    EXPECT_DOUBLE_EQ(chatPhotoInkScale(QSizeF(600, 2400)), 0.5) << "the shorter side counts";
    struct Case {
        int width;
        double drawn;
    };
    // The base widths 7, 16 and 34 are multiplied by 2.5, giving 17.5, 40 and 85. An index outside
    // 0 to 2 gives 0.
    for (Case c : {Case{0, 17.5}, Case{1, 40}, Case{2, 85}, Case{3, 0}, Case{-1, 0}}) {
        SCOPED_TRACE(c.width);
        EXPECT_DOUBLE_EQ(chatPhotoInkWidth(c.width, big), c.drawn);
    }

    ChatPhotoPen pen{big, std::nullopt, 0};
    pen.begin(QPointF(100, 100), ChatPhotoInk::cobalt, 1, false, {});
    ASSERT_TRUE(pen.current);
    // The step here is 2.5 pixels and is measured per axis: the straight distance of this move is
    // about 2.83, yet neither axis reaches 2.5.
    pen.append(QPointF(102, 102));
    EXPECT_EQ(pen.current->points.size(), 1u) << "2 pixels both ways is below the step";
    pen.append(QPointF(101.5, 100));
    // Each move is measured from the last kept point, still (100, 100), not from the previous
    // call, so this one counts as 2.4 across.
    pen.append(QPointF(102.4, 101.9));
    EXPECT_EQ(pen.current->points.size(), 1u) << "small moves must not accumulate into a point";
    // Exactly one step is enough, so the comparison has to include equality.
    pen.append(QPointF(102.5, 100));
    ASSERT_EQ(pen.current->points.size(), 2u);
    EXPECT_EQ(pen.current->points.back(), QPointF(102.5, 100));
    pen.append(QPointF(102.5, 97.5));
    EXPECT_EQ(pen.current->points.size(), 3u) << "a step upwards counts too";
}

TEST(PhotoInk, BeginAndAppendWithinTheLimits) {
    struct Case {
        std::string name;
        int strokes, points;
        bool begins;
    };
    const Case cases[] = {
        {"700 strokes", 700, 700, false},
        {"699 strokes, 80,000 points", 699, 80'000, false},
        {"699 strokes, 79,999 points", 699, 79'999, true},
        {"empty", 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChatPhotoState state = withStrokes(c.strokes, c.points);
        ASSERT_EQ(ChatPhotoPen::points(state), c.points);
        EXPECT_EQ(ChatPhotoPen::full(state), !c.begins);
        ChatPhotoPen pen{big, std::nullopt, 0};
        pen.begin(QPointF(10, 10), ChatPhotoInk::ochre, 0, false, state);
        ASSERT_EQ(pen.current.has_value(), c.begins);
        if (!c.begins) continue;
        EXPECT_EQ(pen.used, c.points);
        pen.append(QPointF(500, 500));
        // The point placed by begin counts as well. From 79,999 it becomes the 80,000th, so the
        // append is dropped and the stroke keeps one point.
        const bool room = c.points + 1 < ChatPhotoPen::pointLimit;
        EXPECT_EQ(pen.current->points.size(), room ? 2u : 1u) << "the 80,000th point is the last";
    }

    // A long stroke stops at the bound of the state.
    const ChatPhotoState nearly = withStrokes(1, 79'990);
    ChatPhotoPen pen{big, std::nullopt, 0};
    pen.begin(QPointF(0, 0), ChatPhotoInk::ochre, 0, false, nearly);
    // The moves are 10 pixels apart, well over the step, so only the limit can drop points: begin
    // makes 79,991, nine appends reach 80,000 and the other 41 are ignored.
    for (int i = 1; i <= 50; ++i) pen.append(QPointF(i * 10, 0));
    ASSERT_TRUE(pen.current);
    EXPECT_EQ(pen.used + static_cast<std::int64_t>(pen.current->points.size()), ChatPhotoPen::pointLimit);
}

TEST(PhotoInk, BeginRefusals) {
    ChatPhotoPen pen{big, std::nullopt, 0};
    // A start outside the photo is moved to the nearest edge, not refused: -10 becomes 0 and 5000
    // becomes 3000.
    pen.begin(QPointF(-10, 5000), ChatPhotoInk::white, 2, true, {});
    ASSERT_TRUE(pen.current);
    EXPECT_EQ(pen.current->points, std::vector<QPointF>{QPointF(0, 3000)});
    EXPECT_EQ(pen.current->ink, ChatPhotoInk::white);
    EXPECT_EQ(pen.current->width, 2);
    EXPECT_TRUE(pen.current->eraser);

    const ChatPhotoPen drawing = pen;
    pen.begin(QPointF(50, 50), ChatPhotoInk::black, 0, false, {});
    EXPECT_EQ(pen, drawing) << "a second begin replaced the stroke being drawn";

    // A width index out of range is refused outright, unlike a position, which is clamped.
    for (int width : {3, -1, 100}) {
        ChatPhotoPen fresh{big, std::nullopt, 0};
        fresh.begin(QPointF(1, 1), ChatPhotoInk::sea, width, false, {});
        EXPECT_FALSE(fresh.current) << width;
    }

    ChatPhotoPen idle{big, std::nullopt, 0};
    idle.append(QPointF(10, 10));
    EXPECT_FALSE(idle.current);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // NaN needs its own handling, because every comparison with it is false and a plain range
    // check would let it through.
    EXPECT_EQ(ChatPhotoPen::clamp(QPointF(nan, nan), big), QPointF(0, 0));
    EXPECT_EQ(ChatPhotoPen::clamp(QPointF(inf, -inf), big), QPointF(4000, 0));
    EXPECT_EQ(ChatPhotoPen::clamp(QPointF(4000.5, 12), big), QPointF(4000, 12));
}

// An empty ink layer of 200 × 100 pixels for a 1200-high photo (s = 1, so
// the widths are 7, 16 and 34 pixels).
QImage layer() {
    QImage image(200, 100, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels, so without this fill the alpha checks would read
    // garbage.
    image.fill(Qt::transparent);
    return image;
}

void draw(QImage& image, const ChatPhotoStroke& stroke, bool finished) {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The scale comes from the photo size passed here, not from the 200 × 100 image being painted
    // on.
    stroke.draw(painter, QSizeF(1600, 1200), finished);
}

int alphaAt(const QImage& image, int x, int y) { return qAlpha(image.pixel(x, y)); }

TEST(PhotoInk, DotsAndCurves) {
    QImage dot = layer();
    draw(dot, ChatPhotoStroke{ChatPhotoInk::crimson, 2, false, {QPointF(50, 50)}}, true);
    EXPECT_EQ(dot.pixel(50, 50), ChatPhotoInk(ChatPhotoInk::crimson).color().rgba());
    EXPECT_EQ(alphaAt(dot, 50 + 15, 50), 255) << "inside the 34-pixel dot";
    EXPECT_EQ(alphaAt(dot, 50, 50 - 15), 255);
    EXPECT_EQ(alphaAt(dot, 50 + 19, 50), 0) << "outside the dot";
    // (14, 14) is about 19.8 pixels from the centre, past the radius of 17, though a square of the
    // same width would cover it.
    EXPECT_EQ(alphaAt(dot, 50 + 14, 50 + 14), 0) << "a dot is round";

    const ChatPhotoStroke line{ChatPhotoInk::black, 1, false, {QPointF(10, 50), QPointF(150, 50)}};
    QImage live = layer();
    // The midpoint is x = 80 and a cap adds at most 8 pixels, so 60 is covered and 110 is clear.
    draw(live, line, false);
    EXPECT_EQ(alphaAt(live, 60, 50), 255) << "the curve reaches the midpoint";
    EXPECT_EQ(alphaAt(live, 110, 50), 0) << "the live stroke stops at the midpoint";
    QImage done = layer();
    draw(done, line, true);
    EXPECT_EQ(alphaAt(done, 110, 50), 255);
    EXPECT_EQ(alphaAt(done, 150, 50), 255) << "round caps";
    EXPECT_EQ(alphaAt(done, 100, 50 + 6), 255) << "16 pixels wide";
    EXPECT_EQ(alphaAt(done, 100, 50 + 10), 0);

    QImage nothing = layer();
    draw(nothing, ChatPhotoStroke{ChatPhotoInk::black, 1, false, {}}, true);
    // Width index 5 is out of range, so even a stroke with a point draws nothing.
    draw(nothing, ChatPhotoStroke{ChatPhotoInk::black, 5, false, {QPointF(50, 50)}}, true);
    EXPECT_EQ(nothing, layer());
}

TEST(PhotoInk, EraserClearsInkOnlyWhateverItsInk) {
    QImage ink = layer();
    draw(ink, ChatPhotoStroke{ChatPhotoInk::cobalt, 2, false, {QPointF(20, 50), QPointF(180, 50)}}, true);
    for (ChatPhotoInk eraserInk : {ChatPhotoInk::white, ChatPhotoInk::graphite}) {
        QImage erased = ink;
        // The ink covers y 33 to 67 and the eraser x 83 to 117, so they cross at (100, 50) while
        // (40, 50) keeps its ink.
        draw(erased, ChatPhotoStroke{eraserInk, 2, true, {QPointF(100, 0), QPointF(100, 100)}}, true);
        EXPECT_EQ(alphaAt(erased, 100, 50), 0) << eraserInk.raw();
        EXPECT_EQ(erased.pixel(40, 50), ChatPhotoInk(ChatPhotoInk::cobalt).color().rgba());

        // The layer over a photo: the photo shows unchanged where ink was erased.
        QImage photo(200, 100, QImage::Format_RGBX8888);
        photo.fill(QColor(90, 200, 30));
        QPainter painter(&photo);
        painter.drawImage(0, 0, erased);
        // The painter is still in scope, so it is ended explicitly before the photo's pixels are
        // read.
        painter.end();
        EXPECT_EQ(photo.pixel(100, 50), QColor(90, 200, 30).rgb());
        // No ink was ever here, but the eraser passed over it; it must leave no mark of its own.
        EXPECT_EQ(photo.pixel(100, 5), QColor(90, 200, 30).rgb());
        EXPECT_EQ(photo.pixel(40, 50), ChatPhotoInk(ChatPhotoInk::cobalt).color().rgb());
    }
}

}  // namespace
}  // namespace qel::testing
