// The drawing sheet drawn offscreen: its texts, also at the user's text
// size, the send button's enabling, the full-sheet notice, the discard
// question, and a stroke drawn with the mouse showing its colour where it
// was drawn.
#include "../Root/ContrastProbe.h"
#include "../Root/RootRender.h"
#include "AccessibleTree.h"
#include "DrawnLabel.h"
#include "DrawingFixtures.h"
#include "QELChatUI/Shell/ClassicPalette.h"
#include "TextSizeRender.h"

#include <QAccessible>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>
#include <vector>

namespace qel::testing {
namespace {

QString u(const char* text) { return QString::fromUtf8(text); }

// Loads the real sheet in a window over a real canvas; only the encoder and the send are
// substitutes. A test changes the state through `doc` or through clicks on named items, then calls
// layOut before it reads what is shown.
class DrawingSheetRender : public ::testing::Test {
protected:
    // The order of these members matters. The canvas is built from `side`, `doc` and `encoder`, so
    // they come before it. Destruction runs backwards: the window goes first, then the canvas it
    // shows, and `side` last, because the canvas's callbacks hold a pointer to it.
    SheetSide side;
    std::shared_ptr<FakeEncoder> encoder = std::make_shared<FakeEncoder>();
    std::shared_ptr<ChatInkDocument> doc = std::make_shared<ChatInkDocument>();
    std::unique_ptr<ClassicDrawingCanvas> canvas = side.open(doc, encoder);
    QQuickView window;

    void SetUp() override {
        // Read as a screen reader running beforehand reads it.
        test::accessibilityOn();
        window.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        // Initial properties are applied while the root object is created, so they have to be
        // given before setSource. Later changes go through setProperty on the root object.
        window.setInitialProperties({{QStringLiteral("canvas"), QVariant::fromValue(canvas.get())},
                                     {QStringLiteral("colors"), QVariant::fromValue(ClassicPalette(false))}});
        window.setResizeMode(QQuickView::SizeRootObjectToView);
        window.resize(430, 820);
        window.setSource(QUrl(QStringLiteral("qrc:/qt/qml/QEL/ChatUI/Qml/Drawing/ClassicDrawingSheet.qml")));
        // The rest of the fixture needs a loaded root object; a QML error stops the test here with
        // the engine's first message.
        ASSERT_EQ(window.status(), QQuickView::Ready)
            << (window.errors().isEmpty() ? std::string() : window.errors().first().toString().toStdString());
        window.show();
        layOut();
    }
    // A test that stopped at a failed assertion may leave a send waiting at a gate. Opening both
    // lets it finish while the canvas and `side` still exist. The side's gate goes first, so a
    // task let out of the encoder finds it already open, and draining then runs what was resumed.
    void TearDown() override {
        side.gate.open();
        encoder->gate.open();
        test::drainEvents();
    }
    // The first drain delivers pending changes, the grab forces a complete layout and render, and
    // the second drain delivers what that pass posted. The image itself is not needed.
    void layOut() {
        test::drainEvents();
        (void)window.grabWindow();
        test::drainEvents();
    }
    // isEnabled takes the ancestors into account, so a button inside a disabled parent reads as
    // disabled too. A name that is not found also gives false.
    bool enabled(const char* name) {
        QQuickItem* item = itemNamed(window, QString::fromUtf8(name));
        return item != nullptr && item->isEnabled();
    }
    // Accessible.name is an attached property, which QQmlProperty can resolve only with the item's
    // QML context and its imports. A name that is not found gives an empty string.
    QString label(const char* name) {
        QObject* item = findNamed(window, QString::fromUtf8(name));
        return item ? QQmlProperty(item, QStringLiteral("Accessible.name"), qmlContext(item)).read().toString()
                    : QString();
    }
    // Takes a point in the drawing's own coordinates and returns the window position, rounded to
    // whole logical pixels. Without a surface it gives (0, 0).
    QPoint onWindow(QPointF sheet) {
        QQuickItem* surface = itemNamed(window, QStringLiteral("drawing-surface"));
        return surface ? surface->mapToScene(sheet).toPoint() : QPoint();
    }
};

TEST_F(DrawingSheetRender, TextsAndTheSendButton) {
    EXPECT_EQ(textOf(window, QStringLiteral("drawing-title")), u("Холст"));
    EXPECT_EQ(textOf(window, QStringLiteral("drawing-peer")), u("@bob"));
    EXPECT_FALSE(enabled("drawing-send")) << "nothing drawn yet";
    EXPECT_EQ(test::unnamedButtons(window), std::vector<std::string>{}) << "every button has a name to read";
    EXPECT_FALSE(enabled("drawing-undo"));
    EXPECT_FALSE(enabled("drawing-redo"));
    EXPECT_FALSE(shows(window, QStringLiteral("drawing-full")));
    EXPECT_FALSE(shows(window, QStringLiteral("drawing-error")));
    EXPECT_FALSE(shows(window, QStringLiteral("drawing-progress")));
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(shows(window, QStringLiteral("drawing-color-%1").arg(i))) << i;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(shows(window, QStringLiteral("drawing-pen-%1").arg(i))) << i;
    expectDrawn(window, "drawing-empty");

    // Drawn straight into the document, without the mouse, so the buttons have to follow the
    // document's own changes. With a single stroke, one undo empties the sheet and one redo brings
    // it back.
    line(*doc, 200, 1400, 600);
    layOut();
    EXPECT_TRUE(enabled("drawing-send"));
    EXPECT_TRUE(enabled("drawing-undo"));
    click(window, QStringLiteral("drawing-undo"));
    layOut();
    EXPECT_FALSE(enabled("drawing-send")) << "all strokes undone";
    EXPECT_TRUE(enabled("drawing-redo"));
    click(window, QStringLiteral("drawing-redo"));
    layOut();
    EXPECT_TRUE(enabled("drawing-send"));
}

TEST_F(DrawingSheetRender, TheFullNoticeAndAFailure) {
    for (int i = 0; i < 700; ++i) {
        doc->begin(QPointF(5, 5));
        doc->end();
    }
    // After 700 one-point strokes one more begin must leave the document full; this is asserted so
    // that the notice is not looked for on a sheet with room left.
    doc->begin(QPointF(5, 5));
    ASSERT_TRUE(doc->full());
    layOut();
    ASSERT_TRUE(shows(window, QStringLiteral("drawing-full")));
    EXPECT_EQ(textOf(window, QStringLiteral("drawing-full")),
              u("Лист заполнен. Можно отменить штрих или отправить рисунок."));
    EXPECT_TRUE(enabled("drawing-send")) << "a full sheet can still be sent";

    // The substitute send throws with this text, yet the sheet is expected to show its own
    // sentence and not the raw reason.
    side.refuse = "no";
    click(window, QStringLiteral("drawing-send"));
    ASSERT_TRUE(test::waitUntil([&] { return !canvas->sending(); }));
    layOut();
    ASSERT_TRUE(shows(window, QStringLiteral("drawing-error")));
    EXPECT_EQ(textOf(window, QStringLiteral("drawing-error")), u("Не удалось добавить вложение."));
    EXPECT_FALSE(shows(window, QStringLiteral("drawing-progress")));
    // A failed send must not close the conversation's sheet, so the drawing stays there to be sent
    // again.
    EXPECT_EQ(side.closed, 0);
}

TEST_F(DrawingSheetRender, WhileSendingTheSheetIsDisabled) {
    line(*doc, 200, 1400, 600);
    // Closed before the click, so the send is held inside SheetSide::send and the state in between
    // can be looked at for as long as needed.
    side.gate.closed = true;
    layOut();
    click(window, QStringLiteral("drawing-send"));
    // `sends` goes up just before the gate, so 1 means that encoding is over and the send itself
    // is now waiting.
    ASSERT_TRUE(test::waitUntil([&] { return side.sends == 1; }));
    layOut();
    EXPECT_TRUE(shows(window, QStringLiteral("drawing-progress")));
    EXPECT_FALSE(enabled("drawing-send"));
    EXPECT_FALSE(enabled("drawing-close"));
    side.gate.open();
    // Opening the gate resumes the held send, which records the draft and returns; only then may
    // the sheet report that it closed.
    ASSERT_TRUE(test::waitUntil([&] { return side.closed == 1; }));
    EXPECT_EQ(side.sent.size(), 1u);
}

TEST_F(DrawingSheetRender, TheDiscardQuestion) {
    line(*doc, 200, 1400, 600);
    layOut();
    click(window, QStringLiteral("drawing-close"));
    layOut();
    ASSERT_TRUE(canvas->confirm());
    // The dialog is handled as a plain object and read through its properties by name, while its
    // two buttons are looked up like the sheet's other items.
    QObject* dialog = findNamed(window, QStringLiteral("drawing-discard"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->property("visible").toBool());
    EXPECT_EQ(dialog->property("title").toString(), u("Удалить черновик рисунка?"));
    EXPECT_EQ(textOf(window, QStringLiteral("drawing-discard-yes")), u("Удалить"));
    EXPECT_EQ(textOf(window, QStringLiteral("drawing-discard-no")), u("Продолжить рисовать"));
    expectDrawn(window, "drawing-discard");
    // While the question is open only it is read: the drawing is not.
    EXPECT_EQ(test::reachableUnder(window, window.rootObject()), 0);
    EXPECT_TRUE(test::reachable(window, itemNamed(window, QStringLiteral("drawing-discard-no"))));
    click(window, QStringLiteral("drawing-discard-no"));
    layOut();
    EXPECT_GT(test::reachableUnder(window, window.rootObject()), 0) << "the drawing is read again";
    EXPECT_FALSE(canvas->confirm());
    EXPECT_EQ(side.closed, 0);
    EXPECT_TRUE(doc->hasStrokes());
    // The second round gives the other answer on the same sheet. Both counters run over the whole
    // test, so 1 at the end also shows that keeping the drawing triggered neither.
    click(window, QStringLiteral("drawing-close"));
    layOut();
    click(window, QStringLiteral("drawing-discard-yes"));
    layOut();
    EXPECT_EQ(side.closed, 1);
    EXPECT_EQ(side.dismissed, 1);
}

// In the dark look the discard question is drawn in the look's colours: its
// face is the look's surface and its answers the look's fill, not the
// default light ones.
TEST_F(DrawingSheetRender, TheDiscardQuestionTakesTheDarkLook) {
    const ClassicPalette dark(true);
    // The sheet is already loaded with the light palette, so the look is changed on the live root
    // object and its bindings have to follow.
    window.rootObject()->setProperty("colors", QVariant::fromValue(dark));
    window.setColor(dark.page());
    line(*doc, 200, 1400, 600);
    layOut();
    click(window, QStringLiteral("drawing-close"));
    layOut();
    QObject* dialog = findNamed(window, QStringLiteral("drawing-discard"));
    ASSERT_NE(dialog, nullptr);
    // `opened` becomes true only after the opening transition has ended. A grab taken earlier
    // could catch the face half faded and give mixed colours.
    ASSERT_TRUE(test::waitUntil([&] { return dialog->property("opened").toBool(); }));
    expectDrawn(window, "drawing-discard-dark");
    const QImage image = window.grabWindow();
    auto* face = dialog->property("background").value<QQuickItem*>();
    ASSERT_NE(face, nullptr);
    // The grab is in device pixels and mapToScene gives logical ones. An 860-pixel image of the
    // 430-wide window gives a scale of 2.
    const double scale = image.width() / static_cast<double>(window.width());
    // Three units in from the left edge, halfway down: past the edge itself and away from the
    // corners.
    const QPointF inside = face->mapToScene(QPointF(3, face->height() / 2)) * scale;
    const QColor drawn = image.pixelColor(inside.toPoint());
    // A contrast of 1 means equal luminance, so a limit of 1.1 allows slight drawing differences
    // but not a light face on the dark look.
    EXPECT_LT(contrastRatio(drawn, dark.surface()), 1.1)
        << "the face " << drawn.name().toStdString() << ", the look's surface " << dark.surface().name().toStdString();
    // Both answers stand on the look's button fill.
    for (const char* name : {"drawing-discard-yes", "drawing-discard-no"}) {
        SCOPED_TRACE(name);
        QQuickItem* button = itemNamed(window, QString::fromUtf8(name));
        ASSERT_NE(button, nullptr);
        const QColor fill = image.pixelColor((button->mapToScene(QPointF(3, 3)) * scale).toPoint());
        EXPECT_LT(contrastRatio(fill, dark.fill()), 1.1)
            << "the button " << fill.name().toStdString() << ", the look's fill " << dark.fill().name().toStdString();
    }
}

// The discard throws the drawing away: in both looks its label is drawn in
// the look's danger colour, legibly, while the answer that keeps drawing
// is not.
TEST_F(DrawingSheetRender, TheDiscardIsDrawnAsDestructive) {
    line(*doc, 200, 1400, 600);
    // Both looks run in one window over one stroke, so each round must leave the question closed
    // and the drawing kept for the next.
    for (const bool night : {false, true}) {
        SCOPED_TRACE(night ? "dark" : "light");
        const ClassicPalette look(night);
        window.rootObject()->setProperty("colors", QVariant::fromValue(look));
        window.setColor(look.page());
        layOut();
        click(window, QStringLiteral("drawing-close"));
        layOut();
        QObject* dialog = findNamed(window, QStringLiteral("drawing-discard"));
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(test::waitUntil([&] { return dialog->property("opened").toBool(); }));
        layOut();
        std::map<std::string, ButtonReading> read;
        for (const ButtonReading& b : readButtons(window, window.grabWindow())) read[b.name] = b;
        // Presence is asserted first because operator[] on the map would quietly add an empty
        // reading for a missing name, and the colour checks would then judge that.
        ASSERT_EQ(read.count("drawing-discard-yes"), 1u) << "\"Удалить\" was not read";
        ASSERT_EQ(read.count("drawing-discard-no"), 1u) << "\"Продолжить рисовать\" was not read";
        const ButtonReading& yes = read["drawing-discard-yes"];
        const ButtonReading& no = read["drawing-discard-no"];
        // Letters are thin and antialiased, so their measured ink may stray a little further from
        // the palette than a flat fill does.
        EXPECT_LT(contrastRatio(yes.ink, look.danger()), 1.25)
            << "\"Удалить\" is drawn in " << yes.ink.name().toStdString() << ", not the danger colour "
            << look.danger().name().toStdString();
        EXPECT_GT(contrastRatio(no.ink, look.danger()), 1.5) << "the cancel is drawn as destructive too";
        // 4.5:1 is the WCAG AA minimum for text of normal size.
        EXPECT_GE(yes.legibility(), 4.5) << "\"Удалить\" reads at " << yes.legibility() << ":1";
        click(window, QStringLiteral("drawing-discard-no"));
        layOut();
        ASSERT_FALSE(canvas->confirm());
    }
}

TEST_F(DrawingSheetRender, AStrokeShowsItsColourWhereItWasDrawn) {
    click(window, QStringLiteral("drawing-color-3"));
    click(window, QStringLiteral("drawing-pen-2"));
    layOut();
    // The picks are checked on the canvas first, so a wrong pixel further down points to the
    // drawing and not to a missed click.
    ASSERT_EQ(canvas->color(), 3);
    ASSERT_EQ(canvas->width(), 2);
    const QPoint from = onWindow({200, 600});
    const QPoint to = onWindow({1400, 600});
    QTest::mousePress(&window, Qt::LeftButton, Qt::NoModifier, from);
    for (int i = 1; i <= 10; ++i) QTest::mouseMove(&window, from + (to - from) * i / 10);
    QTest::mouseRelease(&window, Qt::LeftButton, Qt::NoModifier, to);
    layOut();
    ASSERT_EQ(doc->strokes().size(), 1u);
    const QImage grab = window.grabWindow();
    const qreal ratio = grab.devicePixelRatio();
    // Goes from sheet to window to image: at a ratio of 2, a sheet point shown at (215, 400) is
    // read from pixel (430, 800).
    const auto pixel = [&](QPointF sheet) {
        const QPoint at = onWindow(sheet);
        return QColor(grab.pixel(int(at.x() * ratio), int(at.y() * ratio)));
    };
    const QColor ochre = ChatInkDocument::colors()[3];
    // Midway between 200 and 1400 on the stroke's line. The stroke is read as shown on screen at a
    // reduced scale, hence the tolerance of 12 per channel.
    const QColor middle = pixel({800, 600});
    EXPECT_NEAR(middle.red(), ochre.red(), 12);
    EXPECT_NEAR(middle.green(), ochre.green(), 12);
    EXPECT_NEAR(middle.blue(), ochre.blue(), 12);
    EXPECT_EQ(pixel({800, 200}), QColor(Qt::white)) << "away from the stroke the sheet is white";
    EXPECT_EQ(label("drawing-color-3"), u("Охра"));
    EXPECT_EQ(label("drawing-pen-2"), u("Толстое перо"));
    EXPECT_EQ(label("drawing-close"), u("Закрыть холст"));
    expectDrawn(window, "drawing-stroke");
}

TEST_F(DrawingSheetRender, TheToolsAreReachableAndMarkWhatIsPicked) {
    line(*doc, 200, 1400, 600);
    layOut();
    // Every element with a name that assistive technology meets when the
    // window's tree is walked.
    const auto spoken = [&] {
        std::vector<QString> names;
        // A lambda cannot name itself, so it is handed to itself as `self` in order to recurse.
        // The null check ends a branch where a child has no interface.
        const auto walk = [&](QAccessibleInterface* element, auto&& self) -> void {
            if (element == nullptr) return;
            const QString name = element->text(QAccessible::Name);
            if (!name.isEmpty()) names.push_back(name);
            for (int i = 0; i < element->childCount(); ++i) self(element->child(i), self);
        };
        walk(QAccessible::queryAccessibleInterface(&window), walk);
        return names;
    };
    const std::vector<QString> names = spoken();
    // "Вернуть штрих" is expected too, although nothing has been undone: the walk collects names
    // whatever state the element is in.
    const char* reachable[] = {"Закрыть холст", "Отправить",     "Лист для рисования", "Графит",
                               "Кобальт",       "Морской",       "Охра",               "Малиновый",
                               "Тонкое перо",   "Среднее перо",  "Толстое перо",       "Отменить штрих",
                               "Вернуть штрих", "Вписать лист в экран"};
    for (const char* name : reachable) {
        EXPECT_NE(std::find(names.begin(), names.end(), u(name)), names.end()) << name << " is not reachable";
    }

    // The ring: a circle 29 across around the 23-wide swatch, 2 wide, in
    // the sheet's foreground tone, around the picked colour only.
    const QColor ring(0x15, 0x24, 0x39);
    // Returns the indices of all ringed swatches, so comparing the whole list checks both that the
    // picked colour has its ring and that no other has one.
    const auto ringed = [&] {
        const QImage grab = window.grabWindow();
        const qreal ratio = grab.devicePixelRatio();
        std::vector<int> out;
        for (int i = 0; i < 5; ++i) {
            QQuickItem* swatch = itemNamed(window, QStringLiteral("drawing-color-%1").arg(i));
            if (swatch == nullptr) continue;
            // Straight above the centre, across the ring's 2-wide line.
            const QPointF centre = swatch->mapToScene(QPointF(swatch->width() / 2, swatch->height() / 2));
            // The ring's line runs from 12.5 to 14.5 above the centre, so 14 and 13 fall on it and
            // 15 leaves room for rounding. The swatch itself ends at 11.5, so its own colour is
            // not read. One match is enough.
            for (const double up : {15.0, 14.0, 13.0}) {
                const QColor seen(grab.pixel(int(centre.x() * ratio), int(std::floor((centre.y() - up) * ratio))));
                // Thirty per channel accepts a line blended with its surroundings by antialiasing.
                if (std::abs(seen.red() - ring.red()) < 30 && std::abs(seen.green() - ring.green()) < 30 &&
                    std::abs(seen.blue() - ring.blue()) < 30) {
                    out.push_back(i);
                    break;
                }
            }
        }
        return out;
    };
    EXPECT_EQ(ringed(), std::vector<int>{canvas->color()});
    click(window, QStringLiteral("drawing-color-2"));
    layOut();
    EXPECT_EQ(canvas->color(), 2);
    EXPECT_EQ(ringed(), std::vector<int>{2});

    // The picked pen sits on a tinted rounded square; the others on nothing.
    const auto at = [&](int index) {
        QQuickItem* pen = itemNamed(window, QStringLiteral("drawing-pen-%1").arg(index));
        const QImage grab = window.grabWindow();
        const QPointF corner = pen->mapToScene(QPointF(pen->width() / 2, 5));
        return QColor(grab.pixel(int(corner.x() * grab.devicePixelRatio()), int(corner.y() * grab.devicePixelRatio())));
    };
    const QColor quiet(0xE3, 0xEB, 0xF2);
    const int start = canvas->width();
    // Any pen but the current one will do, so the test does not depend on the starting pen: from 1
    // it goes to 2, from 2 round to 0.
    const int other = (start + 1) % 3;
    EXPECT_EQ(at(start), quiet) << "the pen in use";
    EXPECT_NE(at(other), quiet);
    click(window, QStringLiteral("drawing-pen-%1").arg(other));
    layOut();
    EXPECT_EQ(canvas->width(), other);
    EXPECT_EQ(at(other), quiet);
    EXPECT_NE(at(start), quiet);
}

// The sheet's texts in named text styles are drawn twice as large at twice
// the user's text size, and the header still holds them: the title and the
// login stay clear of the send button, which stays in the window with its
// whole title.
TEST_F(DrawingSheetRender, ItsTextsFollowTheUsersTextSize) {
    test::HandTextSize size;
    size.name(window);
    // A full sheet and a refused send bring the notice and the failure.
    for (int i = 0; i < 700; ++i) {
        doc->begin(QPointF(5, 5));
        doc->end();
    }
    // The stroke beyond the 700 brings the notice, and the refusal set next brings the failure, so
    // all five texts are on screen to be measured.
    doc->begin(QPointF(5, 5));
    side.refuse = "no";
    layOut();
    click(window, QStringLiteral("drawing-send"));
    ASSERT_TRUE(test::waitUntil([&] { return !canvas->sending(); }));
    layOut();
    QQuickItem* send = itemNamed(window, QStringLiteral("drawing-send"));
    ASSERT_NE(send, nullptr);
    // The button's text is a separate item inside it; the button's own box would not grow in step
    // with its letters.
    auto* sendText = send->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(sendText, nullptr);

    const struct {
        const char* name;
        QQuickItem* item;
    } texts[] = {
        {"title, title-3", itemNamed(window, QStringLiteral("drawing-title"))},
        {"login, caption", itemNamed(window, QStringLiteral("drawing-peer"))},
        {"send, body", sendText},
        {"full notice, caption", itemNamed(window, QStringLiteral("drawing-full"))},
        {"failure, caption", itemNamed(window, QStringLiteral("drawing-error"))},
    };
    // For each text, [0] will hold the ink measured at the regular size and [1] at twice that
    // size.
    std::vector<std::vector<double>> drawn(std::size(texts));
    for (const double scale : {1.0, 2.0}) {
        size.say(scale);
        layOut();
        for (std::size_t i = 0; i < std::size(texts); ++i) drawn[i].push_back(test::drawnInk(window, texts[i].item));
    }
    expectDrawn(window, "drawing-large-text");
    // The item's whole rectangle in window coordinates, so boxes of items with different parents
    // can be compared.
    const auto box = [](QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
    // The size is still doubled here, as 2.0 was the last one set, so the box checks from here on
    // apply to the large text.
    for (std::size_t i = 0; i < std::size(texts); ++i) {
        SCOPED_TRACE(texts[i].name);
        ASSERT_NE(texts[i].item, nullptr);
        ASSERT_TRUE(texts[i].item->isVisible());
        // Some ink must have been found at the regular size, or the ratio below would mean
        // nothing.
        ASSERT_GT(drawn[i][0], 0);
        EXPECT_NEAR(test::drawnSizeRatio(drawn[i][0], drawn[i][1]), 2.0, 0.2);
        EXPECT_LE(texts[i].item->property("contentWidth").toReal(), texts[i].item->width() + 0.5)
            << "the text runs past its box";
        EXPECT_LE(box(texts[i].item).right(), window.width() + 0.5);
    }
    EXPECT_FALSE(box(texts[0].item).intersects(box(send))) << "the title runs under the send button";
    EXPECT_FALSE(box(texts[1].item).intersects(box(send))) << "the login runs under the send button";
}

// The discard question's answers stand side by side while both labels fit
// on one line, and under each other once they do not (at twice the user's
// text size in a phone's width); at either size each label is whole and
// inside the window.
TEST_F(DrawingSheetRender, TheDiscardAnswersGoUnderEachOtherOnceTheyNoLongerFit) {
    test::HandTextSize size;
    size.name(window);
    line(*doc, 200, 1400, 600);
    layOut();
    click(window, QStringLiteral("drawing-close"));
    QObject* dialog = findNamed(window, QStringLiteral("drawing-discard"));
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return dialog->property("opened").toBool(); }));
    const struct {
        double scale;
        bool sideBySide;
    } cases[] = {{1.0, true}, {2.0, false}};
    const auto box = [](QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
    // The question stays open while the size changes, so the answers have to rearrange themselves
    // live and not only when the dialog opens.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        size.say(c.scale);
        layOut();
        QQuickItem* yes = itemNamed(window, QStringLiteral("drawing-discard-yes"));
        QQuickItem* no = itemNamed(window, QStringLiteral("drawing-discard-no"));
        ASSERT_NE(yes, nullptr);
        ASSERT_NE(no, nullptr);
        for (QQuickItem* button : {yes, no}) {
            QQuickItem* label = test::drawnLabel(button);
            ASSERT_NE(label, nullptr);
            const std::string text = button->property("text").toString().toStdString();
            // An elided label can still fit its box, so being cut short is checked apart from the
            // width.
            EXPECT_FALSE(label->property("truncated").toBool()) << text << " is elided";
            EXPECT_LE(label->property("contentWidth").toDouble(), label->width() + 1)
                << text << " is wider than its place";
            EXPECT_TRUE(QRectF(0, 0, window.width(), window.height()).contains(box(label)))
                << text << " runs out of the window";
        }
        if (c.sideBySide) {
            // Centres are compared rather than tops, with one pixel allowed for rounding.
            EXPECT_NEAR(box(yes).center().y(), box(no).center().y(), 1) << "the answers are not side by side";
        } else {
            // The order is checked as well: the discard stands above, and the answer that keeps
            // drawing starts no higher than its lower edge.
            EXPECT_GE(box(no).top(), box(yes).bottom()) << "the answers are not under each other";
        }
        expectDrawn(window, c.sideBySide ? "drawing-discard-regular-size" : "drawing-discard-twice-the-size");
    }
}

}  // namespace
}  // namespace qel::testing
