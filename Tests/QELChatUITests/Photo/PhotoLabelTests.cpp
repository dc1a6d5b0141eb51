// Text labels: font sizes and the box, the font, line breaking, placing a
// new label, the text limit, putting into a state, angles, pinch, move, hit
// tests, and the text and plaque as drawn.
#include "QELChatUI/Photo/ChatPhotoLabel.h"

#include <QFontInfo>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace qel::testing {
namespace {

// Checks text labels from layout to pixels. Most tests build a label with the `label` helper or
// with `make`, then measure it through ChatPhotoLabelLayout, put it into a ChatPhotoState, or
// paint it on a small grey picture and read pixels back. Geometry tests share the 4000 × 3000
// photo below, while drawing tests use a 400 × 300 one, where the same proportions give tenfold
// smaller numbers. Expected widths come from the layout itself, so the tests fix proportions and
// relations and not the glyph widths of a font.
const QSizeF photo(4000, 3000);

// Four quarter turns, each with and without mirroring, are all the orientations a photo can have.
// Tests that loop over this array therefore catch a sign error that shows only in a mirrored or an
// odd turn.
const ChatPhotoTurn everyTurn[] = {{0, false}, {1, false}, {2, false}, {3, false},
                                   {0, true},  {1, true},  {2, true},  {3, true}};

// Text for SCOPED_TRACE, so that a failure inside a loop over turns says which turn it was, for
// example "3 mirrored".
std::string name(const ChatPhotoTurn& t) { return std::to_string(t.quarters) + (t.mirrored ? " mirrored" : ""); }

// Fills in only the id, text and centre and leaves the rest at its defaults, among them the middle
// size. It does not go through `make`, so the text is neither trimmed nor cut, and a test can pass
// an empty string on purpose. The default centre is the middle of `photo`.
ChatPhotoLabel label(int id, const QString& text, QPointF center = QPointF(2000, 1500)) {
    ChatPhotoLabel l;
    l.id = id;
    l.text = text;
    l.center = center;
    return l;
}

TEST(PhotoLabel, FontSizesAndBox) {
    struct Case {
        ChatPhotoLabelSize size;
        double font;
    };
    // The font follows the photo's shorter side, here 3000: 0.05, 0.08 and 0.12 of it give 150,
    // 240 and 360.
    for (Case c : {Case{ChatPhotoLabelSize::small, 150}, Case{ChatPhotoLabelSize::middle, 240},
                   Case{ChatPhotoLabelSize::large, 360}}) {
        ChatPhotoLabel l = label(1, "Москва");
        l.size = c.size;
        SCOPED_TRACE(c.size.raw().toStdString());
        const ChatPhotoLabelLayout layout(l, photo);
        EXPECT_DOUBLE_EQ(layout.fontSize(), c.font);
        ASSERT_EQ(layout.lineCount(), 1);
        const QRectF box = layout.box();
        // One line box is 1.2 times the font size and the padding is 0.35 of it on each side. At
        // font 240 that is 288 + 2 · 84 = 456.
        EXPECT_NEAR(box.height(), 1.2 * c.font + 2 * 0.35 * c.font, 1e-9);
        EXPECT_NEAR(box.width(), layout.widths()[0] + 2 * 0.35 * c.font, 1e-9);
        // The box is laid out around (0, 0), not around the label's place in the photo. Whoever
        // needs it in photo pixels has to add the label's centre, as the tests below do.
        EXPECT_NEAR(box.center().x(), 0, 1e-9);
        EXPECT_NEAR(box.center().y(), 0, 1e-9);
        // The baseline counts down from the top of the line box, so it has to fall in the lower
        // part of that box. The bounds are loose because the exact value depends on the font's
        // metrics.
        EXPECT_GT(layout.baseline(), 0.5 * c.font);
        EXPECT_LT(layout.baseline(), 1.2 * c.font);
    }
    // The middle size: a 288-pixel line box and 84 pixels of padding.
    const ChatPhotoLabelLayout middle(label(1, "a\nb"), photo);
    ASSERT_EQ(middle.lineCount(), 2);
    EXPECT_NEAR(middle.box().height(), 2 * 288 + 2 * 84, 1e-9);
    // Two lines of 288 centred on zero reach up to −288, and the padding adds 84 more, which makes
    // −372.
    EXPECT_NEAR(middle.box().top(), -288 - 84, 1e-9);

    // An empty text has no line at all, as opposed to one blank line, so the box shrinks to 168 ×
    // 168.
    const ChatPhotoLabelLayout empty(label(1, ""), photo);
    EXPECT_EQ(empty.lineCount(), 0);
    EXPECT_NEAR(empty.box().height(), 2 * 84, 1e-9);
    EXPECT_NEAR(empty.box().width(), 2 * 84, 1e-9) << "no lines: the padding alone";
}

TEST(PhotoLabel, SetInLiberationSansBoldAtExactSizes) {
    // An ASSERT, because with a substitute font the family and width checks below would say
    // nothing useful.
    ASSERT_TRUE(chatPhotoLabelFontFound()) << "fonts-liberation is part of the setup";
    // QFontInfo reports the font that was really matched, while a QFont would only repeat what was
    // asked for.
    const QFontInfo info(chatPhotoLabelFont(150));
    EXPECT_EQ(info.family(), QStringLiteral("Liberation Sans"));
    EXPECT_TRUE(info.bold());

    // Widths follow the font size exactly, fractional sizes included.
    ChatPhotoLabel l = label(1, "Wide label text");
    // The default size takes 0.08 of the shorter side: 0.08 · 1250 = 100, and the next two give
    // 0.08 · 500 = 40 and 0.08 · 506.25 = 40.5.
    const double at100 = ChatPhotoLabelLayout(l, QSizeF(2000, 1250)).widths()[0];  // font 100
    const double at40 = ChatPhotoLabelLayout(l, QSizeF(2000, 500)).widths()[0];     // font 40
    const double at40half = ChatPhotoLabelLayout(l, QSizeF(2000, 506.25)).widths()[0];  // font 40.5
    EXPECT_NEAR(at40 / at100, 0.4, 0.004);
    // The wanted ratio is 1.0125. A font rounded to 40 would give 1 and one rounded to 41 would
    // give 1.025, both well outside the tolerance of 0.002.
    EXPECT_NEAR(at40half / at40, 40.5 / 40, 0.002) << "a fractional size was rounded";
}

TEST(PhotoLabel, LineBreaking) {
    // Trailing white space does not count in a line's width.
    const double bare = ChatPhotoLabelLayout(label(1, "AB"), photo).widths()[0];
    // The spaces must not add a line either, hence the line count is checked before the width.
    const ChatPhotoLabelLayout spaced(label(1, "AB   "), photo);
    ASSERT_EQ(spaced.lineCount(), 1);
    EXPECT_NEAR(spaced.widths()[0], bare, 1e-9);
    // The same rule holds at a break in the middle of the text: the space before the newline adds
    // nothing to the first line.
    EXPECT_NEAR(ChatPhotoLabelLayout(label(1, "AB \nCD"), photo).widths()[0], bare, 1e-9);

    // Lines break at words within 0.9 of the photo's width, the width as
    // picked even when a quarter turn shows the photo upright.
    const QSizeF narrow(1000, 3000);  // font 80, room 900
    // The room depends on the width alone, 0.9 · 1000 = 900, although the photo is 3000 high. The
    // font comes from the shorter side, which is also 1000 here.
    const ChatPhotoLabelLayout words(label(1, "один два три четыре пять шесть семь восемь девять десять"), narrow);
    EXPECT_GT(words.lineCount(), 1);
    // The small slack absorbs floating-point rounding in the sum of the glyph widths.
    for (double width : words.widths()) EXPECT_LE(width, 900 + 1e-6);

    // A word wider than the room is broken anywhere, a character at least per line.
    const ChatPhotoLabelLayout word(label(1, QString(60, QLatin1Char('W'))), narrow);
    EXPECT_GT(word.lineCount(), 1);
    for (double width : word.widths()) {
        // A forced break must always take at least one character, otherwise a line could come out
        // empty and the breaking would make no progress.
        EXPECT_GT(width, 0);
        EXPECT_LE(width, 900 + 1e-6);
    }
    // The text scales with the photo, so a tiny photo breaks it alike.
    const ChatPhotoLabelLayout tiny(label(1, QString(60, QLatin1Char('W'))), QSizeF(1, 3));
    // A 1 × 3 photo has a font of 0.08 and a room of 0.9, the same ratio of 11.25 as 900 to 80.
    // Measuring at the tiny size with rounded metrics would break the lines elsewhere.
    EXPECT_EQ(tiny.lineCount(), word.lineCount());
    // A photo without any size gives no lines even though the label has text.
    EXPECT_TRUE(ChatPhotoLabelLayout(label(1, "W"), QSizeF(0, 0)).widths().empty());

    // Line breaks in the text start new lines.
    EXPECT_EQ(ChatPhotoLabelLayout(label(1, "раз\nдва\r\nтри"), photo).lineCount(), 3);
}

TEST(PhotoLabel, NewLabelPlacement) {
    ChatPhotoState plain;
    // The spaces and the newline around the word are there to be trimmed, and every option is set
    // to a given value, so that an argument passed on to the wrong field would show.
    const ChatPhotoLabel centred = ChatPhotoLabel::make(5, "  Привет \n", ChatPhotoInk::ochre,
                                                        ChatPhotoLabelSize::large, ChatPhotoLabelBack::plaque,
                                                        plain, photo);
    EXPECT_EQ(centred.id, 5);
    EXPECT_EQ(centred.text, QStringLiteral("Привет"));
    EXPECT_EQ(centred.ink, ChatPhotoInk::ochre);
    EXPECT_EQ(centred.size, ChatPhotoLabelSize::large);
    EXPECT_EQ(centred.back, ChatPhotoLabelBack::plaque);
    // Without a crop the label goes to the middle of the whole photo.
    EXPECT_EQ(centred.center, QPointF(2000, 1500));
    EXPECT_EQ(centred.scale, 1);
    EXPECT_EQ(centred.angle, 0);

    ChatPhotoState cropped;
    cropped.crop = QRectF(1000, 1000, 1000, 500);
    // With a crop it goes to the middle of the part that is kept: 1000 + 1000 / 2 = 1500 across
    // and 1000 + 500 / 2 = 1250 down. The middle of the whole photo could lie outside the crop.
    EXPECT_EQ(ChatPhotoLabel::make(1, "x", {}, {}, {}, cropped, photo).center, QPointF(1500, 1250));

    struct Case {
        ChatPhotoTurn turn;
        double angle;
    };
    // The stored angle belongs to the unturned photo, so it has to cancel the turn: one quarter
    // needs −90. Mirroring reverses the sense of rotation, so the same quarter mirrored needs +90.
    // A half turn is written as 180, never as −180.
    const Case cases[] = {{{0, false}, 0},  {{1, false}, -90}, {{2, false}, 180}, {{3, false}, 90},
                          {{0, true}, 0},   {{1, true}, 90},   {{2, true}, 180},  {{3, true}, -90}};
    for (const Case& c : cases) {
        SCOPED_TRACE(name(c.turn));
        ChatPhotoState turned;
        turned.turn = c.turn;
        const ChatPhotoLabel l = ChatPhotoLabel::make(1, "x", {}, {}, {}, turned, photo);
        EXPECT_EQ(l.angle, c.angle);
        // Checks the same thing from the other side: the stored angle and the turn together must
        // come to exactly zero.
        EXPECT_EQ(l.shownAngle(c.turn), 0) << "a new label stands upright on the screen";
    }

    // White space alone leaves an empty text, and `make` still returns a label. Putting such a
    // label into a state adds nothing, as PutAndRemove shows for an empty text.
    EXPECT_EQ(ChatPhotoLabel::make(1, " \t\n  ", {}, {}, {}, plain, photo).text, QString());
    // Cut to the limit after trimming, and trimmed again after the cut.
    const QString padded = QString(10, QLatin1Char(' ')) + QString(199, QLatin1Char('a')) + QStringLiteral(" b");
    // Trimming leaves 199 letters, a space and "b", 201 in all. The cut to 200 drops the "b" and
    // leaves a space at the end, which the second trim removes. Cutting first would have spent ten
    // places on the leading spaces and kept only 190 letters.
    EXPECT_EQ(ChatPhotoLabel::make(1, padded, {}, {}, {}, plain, photo).text, QString(199, QLatin1Char('a')));
}

TEST(PhotoLabel, TextLimit) {
    const QString flag = QString::fromUtf8("\U0001F1F7\U0001F1FA");  // two scalars, one character
    const QString accented = QStringLiteral("e\u0301");               // two scalars, one character
    struct Case {
        std::string name;
        QString text, kept;
    };
    // The limit counts 200 Unicode scalars, not UTF-16 units, and never cuts through a character.
    // After 199 letters a flag would need places 200 and 201, so it is dropped whole, while after
    // 198 letters it just fits. A hundred flags are 200 scalars, although they take 400 UTF-16
    // units.
    const std::vector<Case> cases{
        {"250 letters", QString(250, QLatin1Char('z')), QString(200, QLatin1Char('z'))},
        {"200 letters", QString(200, QLatin1Char('z')), QString(200, QLatin1Char('z'))},
        {"199 letters and a flag", QString(199, QLatin1Char('z')) + flag, QString(199, QLatin1Char('z'))},
        {"198 letters and a flag", QString(198, QLatin1Char('z')) + flag, QString(198, QLatin1Char('z')) + flag},
        {"199 letters and an accented e", QString(199, QLatin1Char('z')) + accented, QString(199, QLatin1Char('z'))},
        {"100 flags", flag.repeated(101), flag.repeated(100)},
        {"empty", QString(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChatPhotoLabel::limited(c.text), c.kept);
    }
}

TEST(PhotoLabel, PutAndRemove) {
    ChatPhotoState s;
    // Three labels, so that the replacement below hits the one in the middle and a label moved to
    // either end would be noticed.
    for (int id = 1; id <= 3; ++id) s.put(label(id, QString::number(id)));
    // An id that is already present replaces that label and does not add a second one.
    s.put(label(2, "два"));
    ASSERT_EQ(s.labels.size(), 3u);
    EXPECT_EQ(s.labels[1].id, 2) << "a replaced label keeps its place";
    EXPECT_EQ(s.labels[1].text, QStringLiteral("два"));

    // Putting a label with an empty text removes the label with that id, so clearing the text
    // while editing also deletes it.
    s.put(label(2, ""));
    ASSERT_EQ(s.labels.size(), 2u);
    EXPECT_EQ(s.labels[0].id, 1);
    EXPECT_EQ(s.labels[1].id, 3);

    // Two labels are left, so ids 4 to 31 fill the 28 free places and ids 32 to 40 are refused
    // without any error.
    for (int id = 4; id <= 40; ++id) s.put(label(id, "x"));
    ASSERT_EQ(s.labels.size(), 30u);
    EXPECT_EQ(s.labels.back().id, 31) << "the 31st label was added";
    // The limit of 30 applies to additions only; otherwise a full photo could no longer be edited.
    s.put(label(31, "y"));
    EXPECT_EQ(s.labels.back().text, QStringLiteral("y")) << "a full state still replaces";

    s.remove(5);
    EXPECT_EQ(s.labels.size(), 29u);
    // The ids now run 1, 3, 4, 6 and so on: removal closes the gap and keeps the order.
    EXPECT_EQ(s.labels[3].id, 6);
}

TEST(PhotoLabel, AngleNorm) {
    struct Case {
        double in, out;
    };
    // Results lie in the range above −180 up to and including 180, so every direction has a single
    // form: −180 becomes 180, 181 becomes −179, and 540 loses one full turn. These values are
    // exact in a double, which allows comparing with EXPECT_EQ.
    for (Case c : {Case{270, -90}, Case{-180, 180}, Case{180, 180}, Case{540, 180}, Case{-540, 180}, Case{0, 0},
                   Case{360, 0}, Case{181, -179}, Case{-181, 179}, Case{-90, -90}, Case{720.5, 0.5}}) {
        EXPECT_EQ(chatPhotoNorm(c.in), c.out) << c.in;
    }
}

TEST(PhotoLabel, PinchScalesWithinBoundsAndTurnsClockwiseOnScreen) {
    ChatPhotoLabel l = label(1, "x");
    l.pinch(10, 0, {});
    // The scale stays between 0.5 and 4, so a tenfold pinch stops at the upper bound.
    EXPECT_EQ(l.scale, 4);
    l.scale = 1;
    l.pinch(0.1, 0, {});
    EXPECT_EQ(l.scale, 0.5);
    // The factor multiplies the scale as it was clamped: 0.5 · 3 = 1.5. The excess of the earlier
    // pinch is not remembered.
    l.pinch(3, 0, {});
    EXPECT_EQ(l.scale, 1.5);

    for (const ChatPhotoTurn& turn : everyTurn) {
        SCOPED_TRACE(name(turn));
        ChatPhotoLabel turned = label(1, "x");
        // A start angle other than zero, so that a pinch that sets the angle and does not add to
        // it would fail.
        turned.angle = 20;
        const double before = turned.shownAngle(turn);
        turned.pinch(1, 30, turn);
        // The pinch is given as seen on the screen. Under a mirrored turn the stored angle
        // therefore has to change the other way, and the check compares the shown angle.
        EXPECT_NEAR(turned.shownAngle(turn), chatPhotoNorm(before + 30), 1e-9);
        EXPECT_GT(turned.angle, -180);
        EXPECT_LE(turned.angle, 180);
        // A second turn on top of the first passes a full circle, 30 + 350 = 380 in total.
        // Unturned, the angle goes 20, 50, 400 and ends as 40.
        turned.pinch(1, 350, turn);
        EXPECT_NEAR(turned.shownAngle(turn), chatPhotoNorm(before + 380), 1e-9);
    }
}

TEST(PhotoLabel, MoveFollowsTheScreen) {
    for (const ChatPhotoTurn& turn : everyTurn) {
        SCOPED_TRACE(name(turn));
        ChatPhotoLabel l = label(1, "x", QPointF(1000, 700));
        const QPointF shown = turn.seen(l.center, photo);
        // The step is given along the axes of the photo as shown, so the move has to be turned
        // back before it is added to the stored centre. Different amounts with different signs
        // reveal swapped or flipped axes.
        l.move(QPointF(30, -45), turn, photo);
        const QPointF after = turn.seen(l.center, photo);
        EXPECT_NEAR(after.x(), shown.x() + 30, 1e-9);
        EXPECT_NEAR(after.y(), shown.y() - 45, 1e-9);
    }
    // A label may leave the photo through `move`. Keeping its centre on the visible part is the
    // job of the pane's grip, which has its own test.
    ChatPhotoLabel far = label(1, "x", QPointF(10, 10));
    far.move(QPointF(-100, 0), {}, photo);
    EXPECT_EQ(far.center, QPointF(-90, 10)) << "no clamping here";
}

TEST(PhotoLabel, HitTest) {
    ChatPhotoState s;
    s.put(label(1, "Привет", QPointF(2000, 1500)));
    // The box is relative to the label's centre and symmetric, so half its size added to the
    // centre gives the edges. Taking them from the layout keeps the cases valid whatever width the
    // font gives.
    const QRectF box = ChatPhotoLabelLayout(s.labels[0], photo).box();
    const double right = 2000 + box.width() / 2;
    const double bottom = 1500 + box.height() / 2;

    struct Case {
        std::string name;
        QPointF at;
        double reach;
        bool hit;
    };
    // The reach widens the box on all sides in photo pixels: 5 outside is a hit with a reach of 6,
    // and 7 outside is a miss.
    const std::vector<Case> cases{
        {"centre", QPointF(2000, 1500), 0, true},
        {"inside the right edge", QPointF(right - 1, 1500), 0, true},
        {"just outside", QPointF(right + 5, 1500), 0, false},
        {"just outside, within reach", QPointF(right + 5, 1500), 6, true},
        {"below, within reach", QPointF(2000, bottom + 5), 6, true},
        {"below, beyond reach", QPointF(2000, bottom + 7), 6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = s.label(c.at, photo, c.reach);
        EXPECT_EQ(found.has_value(), c.hit);
        if (found) {
            EXPECT_EQ(found->id, 1);
        }
    }

    // Scale grows the box; the angle turns it.
    ChatPhotoState scaled = s;
    ChatPhotoLabel big = s.labels[0];
    big.scale = 2;
    scaled.put(big);
    // At twice the scale the right edge lies twice as far from the centre, so the point missed
    // above without reach is now inside.
    EXPECT_TRUE(scaled.label(QPointF(right + 5, 1500), photo, 0));
    ChatPhotoState turned = s;
    ChatPhotoLabel upright = s.labels[0];
    upright.angle = 90;
    turned.put(upright);
    // The box is wider than it is high. Turned by 90° its long side runs down the photo, so the
    // old right end is free and the point half a width below the centre is covered.
    EXPECT_FALSE(turned.label(QPointF(right - 1, 1500), photo, 0)) << "the turned box is narrow across";
    EXPECT_TRUE(turned.label(QPointF(2000, 1500 + box.width() / 2 - 1), photo, 0));

    // Where two labels overlap the later one wins.
    s.put(label(2, "Пока", QPointF(2100, 1500)));
    // The point is 50 away from both centres and inside both boxes. The label put last is found
    // first.
    EXPECT_EQ(s.label(QPointF(2050, 1500), photo, 0)->id, 2);
    ChatPhotoState reversed;
    reversed.put(label(2, "Пока", QPointF(2100, 1500)));
    reversed.put(label(1, "Привет", QPointF(2000, 1500)));
    EXPECT_EQ(reversed.label(QPointF(2050, 1500), photo, 0)->id, 1) << "the order decides, not the id";
    // Without labels even a large reach finds nothing.
    EXPECT_FALSE(ChatPhotoState{}.label(QPointF(2000, 1500), photo, 100));
}

// Draws `l` onto a grey 400 × 300 picture (the photo itself, unturned).
QImage drawn(const ChatPhotoLabel& l, const ChatPhotoTurn& turn = {}) {
    const QSizeF size(400, 300);
    // The image has the size of the photo as turned, so an odd number of quarters needs 300 × 400.
    // An image of fixed size would cut off part of the turned drawing.
    QImage image(turn.shown(size).toSize(), QImage::Format_RGBX8888);
    image.fill(QColor(128, 128, 128));
    QPainter painter(&image);
    l.draw(painter, size, turn);
    return image;
}

// The bounding box of pixels far from the grey background.
QRect inked(const QImage& image, QRgb background = qRgb(128, 128, 128)) {
    // Starts as a null rectangle, which `united` ignores, so a picture without any ink gives an
    // empty result that callers can test for.
    QRect found;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // The differences of the three channels are added up and have to exceed 60. Faint edge
            // pixels, such as 20 levels off in every channel, therefore do not widen the box.
            if (std::abs(qRed(p) - qRed(background)) + std::abs(qGreen(p) - qGreen(background)) +
                    std::abs(qBlue(p) - qBlue(background)) > 60)
                found = found.united(QRect(x, y, 1, 1));
        }
    return found;
}

TEST(PhotoLabel, PlaqueColours) {
    struct Case {
        ChatPhotoInk ink;
        int plaque;  // the grey 128 under the plaque
    };
    // Black at 0.6 over 128 leaves 51; white at 0.8 gives 230.
    for (Case c : {Case{ChatPhotoInk::white, 51}, Case{ChatPhotoInk::crimson, 230}, Case{ChatPhotoInk::black, 230},
                   Case{ChatPhotoInk::graphite, 230}}) {
        SCOPED_TRACE(c.ink.raw());
        ChatPhotoLabel l = label(1, "Ок", QPointF(200, 150));
        // The font is 0.12 · 300 = 36 and the padding 0.35 · 36 = 12.6.
        l.size = ChatPhotoLabelSize::large;  // font 36, padding 12.6
        l.ink = c.ink;
        l.back = ChatPhotoLabelBack::plaque;
        const QImage image = drawn(l);
        const QRectF box = ChatPhotoLabelLayout(l, QSizeF(400, 300)).box().translated(200, 150);
        // Five pixels below the top edge lies inside the padding of 12.6, so no glyph can touch
        // the sample and it shows the plaque alone.
        const QPoint inPadding(qRound(box.center().x()), qRound(box.top() + 5));
        const QRgb p = image.pixel(inPadding);
        // For white ink the blend is 0.4 · 128 = 51.2, for the others 0.8 · 255 + 0.2 · 128 =
        // 229.6. The tolerance allows for rounding in the painter.
        EXPECT_NEAR(qRed(p), c.plaque, 2);
        EXPECT_NEAR(qGreen(p), c.plaque, 2);
        EXPECT_NEAR(qBlue(p), c.plaque, 2);
        EXPECT_EQ(image.pixel(qRound(box.left()) - 3, 150), qRgb(128, 128, 128)) << "outside the plaque";
        // The text itself is in the ink.
        bool inkFound = false;
        const QRgb want = c.ink.color().rgb();
        // Searches a window around the label's centre for one pixel of exactly the ink's colour.
        // Smoothed edge pixels are mixtures and do not match, so the text has to cover at least
        // one pixel fully.
        for (int y = 130; y < 170 && !inkFound; ++y)
            for (int x = 170; x < 230 && !inkFound; ++x) inkFound = image.pixel(x, y) == want;
        EXPECT_TRUE(inkFound);
    }
    ChatPhotoLabel bare = label(1, "Ок", QPointF(200, 150));
    bare.size = ChatPhotoLabelSize::large;
    bare.ink = ChatPhotoInk::white;
    const QImage plain = drawn(bare);
    // The box would reach 34.2 above the centre, half of 43.2 + 2 · 12.6. The sample 28 above is
    // thus in the padding, where a plaque would show but the text would not.
    EXPECT_EQ(plain.pixel(200, 150 - 28), qRgb(128, 128, 128)) << "no plaque without a back";
}

TEST(PhotoLabel, TextSitsInItsBoxUprightOnTheShownPhoto) {
    // The centre lies away from the middle of the picture, so a turn that maps it wrongly moves
    // the text visibly.
    ChatPhotoLabel l = label(1, "HHHH", QPointF(100, 200));
    l.size = ChatPhotoLabelSize::large;  // font 36
    l.ink = ChatPhotoInk::black;
    const ChatPhotoLabelLayout layout(l, QSizeF(400, 300));

    const QRect plain = inked(drawn(l));
    ASSERT_FALSE(plain.isEmpty());
    EXPECT_NEAR(plain.center().x(), 100, 2) << "centred across";
    // The layout's width includes the narrow space beside the outer letters, which the ink does
    // not cover, hence the tolerance of 4.
    EXPECT_NEAR(plain.width(), layout.widths()[0], 4);
    // Capital H stands on the baseline.
    EXPECT_NEAR(plain.bottom() + 1, 200 - 0.6 * 36 + layout.baseline(), 1.5);
    EXPECT_LT(plain.top(), 200) << "the text is centred on the label";

    // Under any turn the text stays upright (wide, not tall) around the
    // label's centre as shown.
    for (const ChatPhotoTurn& turn : everyTurn) {
        SCOPED_TRACE(name(turn));
        ChatPhotoState s;
        s.turn = turn;
        // `make` gives the label the angle that cancels the turn. Its centre is then replaced,
        // because only the angle matters here and the place has to match the unturned drawing.
        ChatPhotoLabel onTurned = ChatPhotoLabel::make(1, "HHHH", ChatPhotoInk::black, ChatPhotoLabelSize::large,
                                                       ChatPhotoLabelBack::none, s, QSizeF(400, 300));
        onTurned.center = QPointF(100, 200);
        const QRect shown = inked(drawn(onTurned, turn));
        ASSERT_FALSE(shown.isEmpty());
        EXPECT_NEAR(shown.width(), plain.width(), 2);
        EXPECT_NEAR(shown.height(), plain.height(), 2);
        // `seen` maps the stored centre to the turned picture, which is where the text has to
        // appear.
        const QPointF where = turn.seen(QPointF(100, 200), QSizeF(400, 300));
        EXPECT_NEAR(shown.center().x(), where.x(), 2);
    }
    // Scale grows the drawn text.
    l.scale = 2;
    EXPECT_NEAR(inked(drawn(l)).width(), 2 * plain.width(), 4);
}

TEST(PhotoLabel, DrawsAlikeOnWorkerThreads) {
    // The final picture is drawn off the main thread: the same labels must
    // come out the same there, several pictures at once.
    ChatPhotoLabel l = label(1, "Привет, мир!\nВторая строка", QPointF(200, 150));
    l.ink = ChatPhotoInk::crimson;
    l.back = ChatPhotoLabelBack::plaque;
    l.angle = 30;
    l.scale = 1.3;
    // A quarter turn with mirroring, on top of an angle, a scale and two lines, sends the drawing
    // through every transformation at once.
    const QImage here = drawn(l, {1, true});
    std::vector<QImage> there(4);
    std::vector<std::thread> workers;
    // Each thread gets its own copy of the label and writes to its own element. The vector already
    // has its full size, so the references stay valid while the threads run.
    for (QImage& out : there) workers.emplace_back([&out, l] { out = drawn(l, {1, true}); });
    // All threads have to finish before the comparison reads their pictures.
    for (std::thread& worker : workers) worker.join();
    for (const QImage& image : there) EXPECT_EQ(image, here);
}

}  // namespace
}  // namespace qel::testing
