// Turns, mirroring and the crop frame: the maps between photo and shown
// coordinates, the presets, frame drags with their bounds, minimum and
// ratio, fitting a preset and the whole-pixel crop.
#include "QELChatUI/Photo/ChatPhotoCrop.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

namespace qel::testing {
namespace {

// The full set of orientations, four quarter turns each with and without mirroring, built once on
// the first call and shared by the tests that must hold for each of them.
const std::vector<ChatPhotoTurn>& everyTurn() {
    static const std::vector<ChatPhotoTurn> turns{{0, false}, {1, false}, {2, false}, {3, false},
                                                  {0, true},  {1, true},  {2, true},  {3, true}};
    return turns;
}

std::string name(const ChatPhotoTurn& t) {
    return std::to_string(t.quarters) + (t.mirrored ? " mirrored" : "");
}

// Compared side by side with an absolute tolerance, because QRectF's own == is a fuzzy comparison
// whose strictness depends on the size of the numbers.
void expectRect(const QRectF& got, const QRectF& want, const std::string& what) {
    EXPECT_NEAR(got.x(), want.x(), 1e-9) << what;
    EXPECT_NEAR(got.y(), want.y(), 1e-9) << what;
    EXPECT_NEAR(got.width(), want.width(), 1e-9) << what;
    EXPECT_NEAR(got.height(), want.height(), 1e-9) << what;
}

void expectPoint(QPointF got, QPointF want, const std::string& what) {
    EXPECT_NEAR(got.x(), want.x(), 1e-9) << what;
    EXPECT_NEAR(got.y(), want.y(), 1e-9) << what;
}

TEST(PhotoCrop, TransformTable) {
    const QSizeF photo(4000, 3000);
    const double w = 4000, h = 3000;
    struct Case {
        ChatPhotoTurn turn;
        // In QTransform's terms x' = a·x + c·y + tx and y' = b·x + d·y + ty, so b and c are easily
        // swapped by mistake.
        double a, b, c, d, tx, ty;
    };
    // The mirror acts before the turn. One quarter takes (x, y) to (h − y, x), so the photo's top
    // left corner moves to the top right. Mirrored first, x becomes w − x, and the same turn gives
    // (h − y, w − x), which is the row for {1, true}.
    const Case cases[] = {
        {{0, false}, 1, 0, 0, 1, 0, 0},   {{0, true}, -1, 0, 0, 1, w, 0},  {{1, false}, 0, 1, -1, 0, h, 0},
        {{1, true}, 0, -1, -1, 0, h, w},  {{2, false}, -1, 0, 0, -1, w, h}, {{2, true}, 1, 0, 0, -1, 0, h},
        {{3, false}, 0, -1, 1, 0, 0, w},  {{3, true}, 0, 1, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(name(c.turn));
        const QTransform t = c.turn.transform(photo);
        // Exact comparison works because the terms are just 0, 1, −1 or a whole side of the photo.
        EXPECT_EQ(t.m11(), c.a);
        EXPECT_EQ(t.m12(), c.b);
        EXPECT_EQ(t.m21(), c.c);
        EXPECT_EQ(t.m22(), c.d);
        EXPECT_EQ(t.dx(), c.tx);
        EXPECT_EQ(t.dy(), c.ty);
        // The transform and the point map agree everywhere.
        for (QPointF p : {QPointF(0, 0), QPointF(4000, 3000), QPointF(123.5, 2999), QPointF(17, 4)}) {
            expectPoint(t.map(p), c.turn.seen(p, photo), "point");
        }
    }
    // Quarters outside 1…3 count as none.
    for (int q : {4, 5, -1, -3}) {
        // The count is not reduced modulo 4: 5 is not taken as 1, nor −1 as 3. Only the turn is
        // dropped, though, and the mirror still applies, moving the rectangle's left edge to 4000
        // − 100 = 3900.
        EXPECT_TRUE(ChatPhotoTurn({q, false}).transform(photo).isIdentity()) << q;
        EXPECT_EQ(ChatPhotoTurn({q, false}).shown(photo), photo) << q;
        expectRect(ChatPhotoTurn({q, true}).seen(QRectF(0, 0, 100, 50), photo), QRectF(3900, 0, 100, 50), "mirror only");
    }
}

TEST(PhotoCrop, SeenAndSourceRoundTrip) {
    const QSizeF photo(4000, 3000);
    // The corners (0, 0) and (100, 50) go to (3000, 0) and (2950, 100). The first corner is now on
    // the right, so the result has to be put back in order to get left 2950 with width 50 and
    // height 100.
    expectRect(ChatPhotoTurn{1, false}.seen(QRectF(0, 0, 100, 50), photo), QRectF(2950, 0, 50, 100), "one quarter");
    expectRect(ChatPhotoTurn{2, false}.seen(QRectF(0, 0, 100, 50), photo), QRectF(3900, 2950, 100, 50), "half");
    expectRect(ChatPhotoTurn{3, false}.seen(QRectF(0, 0, 100, 50), photo), QRectF(0, 3900, 50, 100), "three");
    expectRect(ChatPhotoTurn{0, true}.seen(QRectF(0, 0, 100, 50), photo), QRectF(3900, 0, 100, 50), "mirror");
    for (const ChatPhotoTurn& turn : everyTurn()) {
        SCOPED_TRACE(name(turn));
        for (const QRectF& r : {QRectF(0, 0, 4000, 3000), QRectF(10.25, 20.5, 100.125, 50), QRectF(3990, 2990, 10, 10)}) {
            const QRectF shown = turn.seen(r, photo);
            // source() undoes seen() and takes the size of the photo itself, not the size as
            // shown, which has its sides swapped on odd turns.
            expectRect(turn.source(shown, photo), r, "round trip");
            // Inside the shown bounds, with the sides swapped on odd turns.
            const QSizeF bounds = turn.shown(photo);
            EXPECT_GE(shown.left(), -1e-9);
            EXPECT_GE(shown.top(), -1e-9);
            EXPECT_LE(shown.right(), bounds.width() + 1e-9);
            EXPECT_LE(shown.bottom(), bounds.height() + 1e-9);
            // The quarters in everyTurn() are 0 to 3, so the remainder is never negative here.
            const bool odd = turn.quarters % 2 == 1;
            EXPECT_NEAR(shown.width(), odd ? r.height() : r.width(), 1e-9);
        }
    }
}

// The editor's rotate ((q + 1) mod 4) and mirror ((4 − q) mod 4, toggled)
// must turn and flip what is shown, whatever was shown before.
TEST(PhotoCrop, RotateAndMirrorActOnWhatIsShown) {
    const QSizeF photo(40, 30);
    const std::vector<QPointF> points{{0, 0}, {40, 30}, {7, 3}, {39, 1}, {12.5, 29}};
    for (const ChatPhotoTurn& turn : everyTurn()) {
        SCOPED_TRACE(name(turn));
        const QSizeF shown = turn.shown(photo);
        const ChatPhotoTurn rotated{(turn.quarters + 1) % 4, turn.mirrored};
        // The mirror is stored as acting before the turn, while the user flips what is already
        // turned. Moving the flip in front of the turn reverses the turn's direction, hence 4 − q;
        // the outer modulo brings 4 back to 0.
        const ChatPhotoTurn flipped{(4 - turn.quarters) % 4, !turn.mirrored};
        for (QPointF p : points) {
            const QPointF s = turn.seen(p, photo);
            // With one quarter on this 40 × 30 photo the point (7, 3) is shown at (27, 7) in a 30
            // × 40 view. Rotating gives (40 − 7, 27) = (33, 27), and flipping gives (30 − 27, 7) =
            // (3, 7).
            expectPoint(rotated.seen(p, photo), QPointF(shown.height() - s.y(), s.x()), "rotated clockwise");
            expectPoint(flipped.seen(p, photo), QPointF(shown.width() - s.x(), s.y()), "flipped left to right");
        }
    }
    // Mirroring a photo turned once gives three quarters, mirrored, and the
    // same picture as turning once and flipping.
    const ChatPhotoTurn once{1, false};
    // Only the stored pair is checked here; the loop above has already compared the pictures'
    // points for this turn.
    EXPECT_EQ((ChatPhotoTurn{(4 - once.quarters) % 4, !once.mirrored}), (ChatPhotoTurn{3, true}));
}

// Drawing a small picture through the transform moves whole pixels exactly
// where an index remap puts them.
TEST(PhotoCrop, TransformMovesWholePixels) {
    // The six colours all differ, so any swap of two pixels is noticed, and none of them is black,
    // the colour the target is filled with. A target pixel left unpainted therefore fails as well.
    QImage picture(3, 2, QImage::Format_RGB32);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) picture.setPixel(x, y, qRgb(10 + x * 40, 20 + y * 100, 30 * (x + y)));
    const QSizeF photo(3, 2);
    for (const ChatPhotoTurn& turn : everyTurn()) {
        SCOPED_TRACE(name(turn));
        const QSize shown = turn.shown(photo).toSize();
        QImage out(shown, QImage::Format_RGB32);
        out.fill(Qt::black);
        QPainter painter(&out);
        painter.setTransform(turn.transform(photo));
        painter.drawImage(QPointF(0, 0), picture);
        // Painting has to be finished before the image's pixels are read below.
        painter.end();
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 3; ++x) {
                // The pixel's centre lands on the centre of its new pixel.
                const QPointF c = turn.seen(QPointF(x + 0.5, y + 0.5), photo);
                // Following the centre avoids the edge case of corners. After one quarter the
                // pixel (0, 0) has its centre at (1.5, 0.5), which falls in column 1, while its
                // corner would map to x = 2, outside an image two pixels wide.
                const int nx = static_cast<int>(std::floor(c.x()));
                const int ny = static_cast<int>(std::floor(c.y()));
                EXPECT_EQ(out.pixel(nx, ny), picture.pixel(x, y)) << x << "," << y;
            }
        }
    }
}

TEST(PhotoCrop, AspectPresets) {
    const std::vector<std::pair<ChatPhotoAspect, QString>> names{{ChatPhotoAspect::free, "Свободно"},
                                                                 {ChatPhotoAspect::original, "Как в оригинале"},
                                                                 {ChatPhotoAspect::square, "1:1"},
                                                                 {ChatPhotoAspect::fourThree, "4:3"},
                                                                 {ChatPhotoAspect::sixteenNine, "16:9"}};
    // The loop below indexes all() by this list's length, so a mismatch must end the test here.
    ASSERT_EQ(ChatPhotoAspect::all().size(), names.size());
    std::unordered_set<ChatPhotoAspect> distinct;
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(ChatPhotoAspect::all()[i], names[i].first);
        EXPECT_EQ(names[i].first.raw(), names[i].second);
        EXPECT_EQ(ChatPhotoAspect::fromRaw(names[i].second), names[i].first);
        distinct.insert(names[i].first);
    }
    EXPECT_EQ(distinct.size(), names.size());
    // There is no separate upright preset: 4:3 turns itself into 3:4 for a portrait photo, as the
    // cases below show.
    EXPECT_FALSE(ChatPhotoAspect::fromRaw("3:4").has_value());

    struct Case {
        const char* name;
        ChatPhotoAspect aspect;
        QSizeF size;
        // Width divided by height, with nullopt for a frame that may take any shape.
        std::optional<double> ratio;
    };
    // The fixed presets follow the photo's orientation: 3000 × 4000 turns 4:3 into 0.75, and 1080
    // × 1920 turns 16:9 into 0.5625. A square photo counts as landscape and keeps 4/3.
    const Case cases[] = {
        {"free", ChatPhotoAspect::free, QSizeF(4000, 3000), std::nullopt},
        {"original", ChatPhotoAspect::original, QSizeF(4000, 3000), 4000.0 / 3000.0},
        {"original portrait", ChatPhotoAspect::original, QSizeF(3000, 4000), 0.75},
        {"square", ChatPhotoAspect::square, QSizeF(3000, 4000), 1.0},
        {"4:3 portrait", ChatPhotoAspect::fourThree, QSizeF(3000, 4000), 0.75},
        {"4:3 landscape", ChatPhotoAspect::fourThree, QSizeF(4000, 3000), 4.0 / 3.0},
        {"4:3 square photo", ChatPhotoAspect::fourThree, QSizeF(3000, 3000), 4.0 / 3.0},
        {"16:9 portrait", ChatPhotoAspect::sixteenNine, QSizeF(1080, 1920), 0.5625},
        {"16:9 landscape", ChatPhotoAspect::sixteenNine, QSizeF(1920, 1080), 16.0 / 9.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.aspect.ratio(c.size), c.ratio);
    }
    for (ChatPhotoAspect aspect : ChatPhotoAspect::all()) {
        for (QSizeF size : {QSizeF(0, 3000), QSizeF(3000, 0), QSizeF(-5, 10), QSizeF(0, 0)}) {
            // A side that is zero or negative leaves no ratio for any preset, not even for the
            // square, whose ratio does not depend on the size.
            EXPECT_FALSE(aspect.ratio(size).has_value()) << aspect.raw().toStdString();
        }
    }
}

TEST(PhotoCrop, HandlesSitOnTheFrame) {
    const QRectF r(100, 100, 400, 300);
    // Clockwise from the top left corner, which is also the order all() must have. The edge
    // handles sit at the middle of their side: x = 100 + 400 / 2 = 300.
    const std::vector<std::pair<ChatPhotoHandle, QPointF>> table{
        {ChatPhotoHandle::topLeft, {100, 100}},     {ChatPhotoHandle::top, {300, 100}},
        {ChatPhotoHandle::topRight, {500, 100}},    {ChatPhotoHandle::right, {500, 250}},
        {ChatPhotoHandle::bottomRight, {500, 400}}, {ChatPhotoHandle::bottom, {300, 400}},
        {ChatPhotoHandle::bottomLeft, {100, 400}},  {ChatPhotoHandle::left, {100, 250}}};
    ASSERT_EQ(ChatPhotoHandle::all().size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(ChatPhotoHandle::all()[i], table[i].first) << i;
        expectPoint(table[i].first.point(r), table[i].second, std::to_string(i));
    }
}

TEST(PhotoCrop, FrameDrags) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double sixteenNine = 16.0 / 9.0;
    struct Case {
        const char* name;
        ChatPhotoHandle handle;
        QPointF by;
        // No value, zero, a negative number and NaN all mean a free drag.
        std::optional<double> ratio;
        QRectF out;
        // The starting frame unless a case ends with its own; it leaves room on all sides of the
        // 1000 × 800 bounds.
        QRectF from = QRectF(100, 100, 400, 300);
    };
    // With a ratio, a corner drag keeps the opposite corner fixed, and an edge drag keeps the
    // opposite edge and the centre of the other axis. In "4:3 right" the width becomes 500, so the
    // height is 375, and about the centre at 250 the top lies at 62.5. In "4:3 bottom" a height of
    // 600 would need a width of 800, but the centre at 300 allows only 2 · 300 = 600, so the
    // height falls to 450.
    const Case cases[] = {
        {"top left out", ChatPhotoHandle::topLeft, {-50, -50}, std::nullopt, {50, 50, 450, 350}},
        {"bottom right out", ChatPhotoHandle::bottomRight, {50, 50}, std::nullopt, {100, 100, 450, 350}},
        {"top ignores x", ChatPhotoHandle::top, {-50, -50}, std::nullopt, {100, 50, 400, 350}},
        {"left ignores y", ChatPhotoHandle::left, {30, 999}, std::nullopt, {130, 100, 370, 300}},
        {"top left to the bounds", ChatPhotoHandle::topLeft, {-500, -500}, std::nullopt, {0, 0, 500, 400}},
        {"bottom right to the bounds", ChatPhotoHandle::bottomRight, {900, 900}, std::nullopt, {100, 100, 900, 700}},
        {"right to the least width", ChatPhotoHandle::right, {-1000, 0}, std::nullopt, {100, 100, 32, 300}},
        {"top to the least height", ChatPhotoHandle::top, {0, 1000}, std::nullopt, {100, 368, 400, 32}},
        {"bottom left crossing over", ChatPhotoHandle::bottomLeft, {900, -900}, std::nullopt, {468, 100, 32, 32}},
        {"zero ratio is free", ChatPhotoHandle::topLeft, {-50, -50}, 0.0, {50, 50, 450, 350}},
        {"negative ratio is free", ChatPhotoHandle::topLeft, {-50, -50}, -1.0, {50, 50, 450, 350}},
        {"no-number ratio is free", ChatPhotoHandle::topLeft, {-50, -50}, nan, {50, 50, 450, 350}},
        {"4:3 right, height follows centred", ChatPhotoHandle::right, {100, 0}, 4.0 / 3.0, {100, 62.5, 500, 375}},
        {"4:3 bottom right", ChatPhotoHandle::bottomRight, {100, 10}, 4.0 / 3.0, {100, 100, 500, 375}},
        {"square top left held by the room above", ChatPhotoHandle::topLeft, {-200, -200}, 1.0, {100, 0, 400, 400}},
        {"square top", ChatPhotoHandle::top, {0, -500}, 1.0, {100, 0, 400, 400}},
        {"16:9 left to the least", ChatPhotoHandle::left, {1000, 0}, sixteenNine,
         {500 - 32 * sixteenNine, 234, 32 * sixteenNine, 32}},
        // Horizontal room wins: the right edge is fixed at 500.
        {"square bottom left held by the room at the side", ChatPhotoHandle::bottomLeft, {-900, 900}, 1.0,
         {0, 100, 500, 500}},
        // Centre fixed horizontally: the room is twice the nearer distance.
        {"4:3 bottom grows about the centre", ChatPhotoHandle::bottom, {0, 300}, 4.0 / 3.0, {0, 100, 600, 450}},
        // Nearer the right edge, that edge bounds the growth on both sides.
        {"4:3 bottom near the right edge", ChatPhotoHandle::bottom, {0, 300}, 4.0 / 3.0, {400, 100, 600, 450},
         {500, 100, 400, 300}},
        {"4:3 left about the centre near the bottom", ChatPhotoHandle::left, {-500, 0}, 4.0 / 3.0,
         {800 - 2000.0 / 3, 300, 2000.0 / 3, 500}, {400, 400, 400, 300}},
        // A corner follows whichever side went further.
        {"square bottom right pulled down", ChatPhotoHandle::bottomRight, {0, 200}, 1.0, {100, 100, 500, 500}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh frame for each case, because drag() moves the frame in place and a second drag
        // would start from the first one's result.
        ChatPhotoFrame frame{QSizeF(1000, 800), c.from};
        frame.drag(c.handle, c.by, c.ratio);
        expectRect(frame.rect, c.out, c.name);
        EXPECT_EQ(frame.size, QSizeF(1000, 800));
        // NaN > 0 is false, so this condition leaves out the three ratios that count as free as
        // well as the missing one.
        if (c.ratio && *c.ratio > 0) {
            EXPECT_NEAR(frame.rect.width() / frame.rect.height(), *c.ratio, 1e-9);
        }
        // Never outside the bounds, never below the least size.
        EXPECT_GE(frame.rect.left(), -1e-9);
        EXPECT_GE(frame.rect.top(), -1e-9);
        EXPECT_LE(frame.rect.right(), 1000 + 1e-9);
        EXPECT_LE(frame.rect.bottom(), 800 + 1e-9);
        // The least size of 32 applies to both sides, even with a ratio: at 16:9 the height stops
        // at 32 and the width at about 56.9.
        EXPECT_GE(frame.rect.width(), 32 - 1e-9);
        EXPECT_GE(frame.rect.height(), 32 - 1e-9);
    }
}

TEST(PhotoCrop, SmallPhotoMinimum) {
    // On a 20 × 20 photo the least size is the photo itself, not 32.
    ChatPhotoFrame frame{QSizeF(20, 20), QRectF(0, 0, 20, 20)};
    frame.drag(ChatPhotoHandle::right, QPointF(-100, 0), std::nullopt);
    expectRect(frame.rect, QRectF(0, 0, 20, 20), "free");
    // The frame still covers the whole photo after the first drag. Pulling the corner in by 15
    // would leave 5 × 5, and the limit of 20 undoes the move entirely.
    frame.drag(ChatPhotoHandle::topLeft, QPointF(15, 15), 1.0);
    expectRect(frame.rect, QRectF(0, 0, 20, 20), "square");
    // Only the short side of a thin photo is held to itself.
    ChatPhotoFrame thin{QSizeF(300, 10), QRectF(0, 0, 300, 10)};
    // The limit is worked out for each side: the width stops at 32, which puts the left edge at
    // 300 − 32 = 268, while the height may stay at 10 because the photo has no more.
    thin.drag(ChatPhotoHandle::left, QPointF(1000, 0), std::nullopt);
    expectRect(thin.rect, QRectF(268, 0, 32, 10), "thin");
}

TEST(PhotoCrop, FrameEqualityIsExact) {
    const ChatPhotoFrame a{QSizeF(1000, 800), QRectF(100, 100, 400, 300)};
    ChatPhotoFrame b = a;
    EXPECT_EQ(a, b);
    // At 400 a change of 1e-10 is far above the spacing of doubles, so the stored width really
    // differs, yet it is small enough for Qt's fuzzy comparison to overlook.
    b.rect.setWidth(400 + 1e-10);  // QRectF's own comparison would call these equal
    EXPECT_FALSE(a == b);
    // Restored first, so that the size is the only difference in the last check.
    b = a;
    b.size = QSizeF(1000, 800.0000001);
    EXPECT_FALSE(a == b);
}

TEST(PhotoCrop, PlacePreset) {
    struct Case {
        const char* name;
        QRectF current;
        double width, height;
        QRectF out;
    };
    // The new size is centred on the current frame and then pushed inside. From (900, 700, 180,
    // 180) the centre is (990, 790), so 200 × 100 would start at (890, 740) and is moved back to
    // (800, 700). In the thin case, raising the height from 1 to 32 would need a width of 32000,
    // and shrinking that to fit 1000 brings the height back to 1.
    const Case cases[] = {
        {"grown to the least, kept inside", {0, 0, 10, 10}, 10, 10, {0, 0, 32, 32}},
        {"centred", {400, 350, 200, 100}, 200, 100, {400, 350, 200, 100}},
        {"centred on the current frame", {0, 0, 1000, 800}, 400, 300, {300, 250, 400, 300}},
        {"held inside at the far corner", {900, 700, 180, 180}, 200, 100, {800, 700, 200, 100}},
        {"shrunk to the bounds, shape kept", {100, 100, 400, 300}, 2000, 1000, {0, 0, 1000, 500}},
        // Keeping the shape wins over the least size when both cannot hold.
        {"thin grown and shrunk", {0, 0, 1000, 800}, 1000, 1, {0, 399.5, 1000, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChatPhotoFrame frame{QSizeF(1000, 800), c.current};
        frame.place(c.width, c.height, c.width / c.height);
        expectRect(frame.rect, c.out, c.name);
    }
    // A size not above 0 leaves the frame as it was.
    for (auto [w, h] : {std::pair{0.0, 10.0}, std::pair{10.0, -1.0}, std::pair{std::nan(""), 5.0}}) {
        ChatPhotoFrame frame{QSizeF(1000, 800), QRectF(1, 2, 300, 400)};
        // One bad side is enough to refuse the whole size. NaN is refused too, although it is not
        // less than or equal to 0 either, so the condition has to be that both sides are above 0.
        frame.place(w, h, std::nullopt);
        EXPECT_EQ(frame, (ChatPhotoFrame{QSizeF(1000, 800), QRectF(1, 2, 300, 400)}));
    }
}

TEST(PhotoCrop, WholePixelCrop) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::optional<QRectF> crop;
        int width, height;
        QRect out;
    };
    // The near edges round down and the far edges round up: 10.2 to 110.3 becomes 10 to 111, a
    // width of 101. A crop below 32 grows and is then pushed back inside, so one starting at 3990
    // moves to 4000 − 32 = 3968. A NaN on one axis gives position 0 and the least width there,
    // while the other axis is still used.
    const Case cases[] = {
        {"no crop", std::nullopt, 4000, 3000, {0, 0, 4000, 3000}},
        {"widened outwards", QRectF(10.2, 20.7, 100.1, 50.2), 4000, 3000, {10, 20, 101, 51}},
        {"whole already", QRectF(10, 20, 100, 50), 4000, 3000, {10, 20, 100, 50}},
        {"grown to the least at the edge", QRectF(3990, 10, 5, 5), 4000, 3000, {3968, 10, 32, 32}},
        {"cut to the bitmap", QRectF(-50, -20, 5000, 4000), 4000, 3000, {0, 0, 4000, 3000}},
        {"past the far corner", QRectF(3999.5, 2999.5, 10, 10), 4000, 3000, {3968, 2968, 32, 32}},
        {"wholly outside", QRectF(5000, 5000, 10, 10), 4000, 3000, {3968, 2968, 32, 32}},
        {"small bitmap least is the bitmap", QRectF(5, 5, 2, 2), 20, 20, {0, 0, 20, 20}},
        {"one side least", QRectF(100, 5, 2, 2), 400, 20, {100, 0, 32, 20}},
        {"not a number", QRectF(nan, 10, 100, 100), 400, 300, {0, 10, 32, 100}},
        {"empty bitmap", QRectF(1, 1, 5, 5), 0, 0, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect got = chatPhotoPixels(c.crop, c.width, c.height);
        EXPECT_EQ(got, c.out);
        // The empty bitmap is left out because an empty QRect contains nothing, so the check would
        // fail on a correct result.
        if (c.width > 0 && c.height > 0) {
            EXPECT_TRUE(QRect(0, 0, c.width, c.height).contains(got));
            // The whole-pixel crop never loses a pixel the stored crop covered.
            if (c.crop && c.crop->left() >= 0 && c.crop->right() <= c.width && c.crop->top() >= 0 &&
                c.crop->bottom() <= c.height) {
                EXPECT_LE(got.left(), c.crop->left());
                // Left plus width is used because QRect::right() is the last pixel inside, one
                // less than the far edge that QRectF::right() reports.
                EXPECT_GE(got.left() + got.width(), c.crop->right());
            }
        }
    }
}

}  // namespace
}  // namespace qel::testing
