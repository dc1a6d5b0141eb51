// The label and ink tools drawn offscreen over a real draft with the editor
// open: the new-label button and its 30-label notice, the full-drawing
// notice at the pen's bounds, palette, pen widths and eraser chosen by
// clicks, the label panel's buttons, text limit, style chips and keyboard,
// and the colours of both schemes.

#include "QELChatUI/Photo/ChatPhotoDraft.h"
#include "QELChatUI/Photo/ChatPhotoTools.h"
#include "QELChatUI/Shell/ClassicPalette.h"

#include "../Root/RootRender.h"
#include "AccessibleTree.h"
#include "PhotoHeldWork.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace qel::testing {
namespace {

QString u(const char* text) { return QString::fromUtf8(text); }

// The picture is 400 by 300, so the centre (200, 150) that label() gives lies in its middle.
ChatPickedPhoto pickedPhoto() {
    QImage pixels(400, 300, QImage::Format_RGBX8888);
    pixels.fill(QColor(200, 120, 40));
    return ChatPickedPhoto{ChatAttachmentDraft{u("Фото.jpg"), QByteArray("jpeg"), u("image"), std::nullopt},
                           pixels};
}

ChatPhotoLabel label(int id, const QString& text = QStringLiteral("x")) {
    ChatPhotoLabel made;
    made.id = id;
    made.text = text;
    made.center = QPointF(200, 150);
    return made;
}

// `count` strokes holding `points` points in all (at least one each).
std::vector<ChatPhotoStroke> strokes(int count, int points) {
    // One point goes to each stroke, then the first stroke takes the rest: for 699 strokes and
    // 79,999 points it gets 79,301 and the other 698 keep one each. `count` must be at least 1 and
    // `points` no less than `count`.
    std::vector<ChatPhotoStroke> made(static_cast<std::size_t>(count), ChatPhotoStroke{{}, 1, false, {QPointF(1, 1)}});
    made.front().points.assign(static_cast<std::size_t>(points - count + 1), QPointF(2, 2));
    return made;
}

// The draft is set up without a window, so a test can bring it to the wanted state first and then
// load one QML file over it. The draft outlives the windows: what a test chose in one window is
// still there in the next.
class PhotoToolsRender : public ::testing::Test {
protected:
    std::shared_ptr<PhotoHeldWork> work = std::make_shared<PhotoHeldWork>();
    ChatPhotoDraft draft{pickedPhoto(), work};
    std::unique_ptr<QQuickView> window;

    void SetUp() override {
        // Opening the editor leaves work with PhotoHeldWork; draining it here lets the tests start
        // from a draft that is editing and no longer working.
        draft.edit();
        work->drain();
        ASSERT_TRUE(draft.editing());
        ASSERT_FALSE(draft.working());
    }
    void load(const char* file, bool dark = false) {
        window = std::make_unique<QQuickView>();
        window->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        // The root object is created inside setSource, so its initial properties have to be given
        // before that call. The QML gets a pointer to the fixture's draft, not a copy.
        window->setInitialProperties({{QStringLiteral("draft"), QVariant::fromValue(&draft)},
                                      {QStringLiteral("colors"), QVariant::fromValue(ClassicPalette(dark))}});
        window->setResizeMode(QQuickView::SizeRootObjectToView);
        window->resize(430, 360);
        window->setSource(QUrl(QStringLiteral("qrc:/qt/qml/QEL/ChatUI/Qml/Photo/") + u(file)));
        ASSERT_EQ(window->status(), QQuickView::Ready)
            << (window->errors().isEmpty() ? std::string() : window->errors().first().toString().toStdString());
        window->show();
        layOut();
    }
    void TearDown() override {
        // The QML holds a pointer to the draft, so the window goes first, while the draft is still
        // alive. Draining then handles the events its destruction left behind.
        window.reset();
        test::drainEvents();
    }
    void layOut() {
        // Pending events bring the bindings up to date, the grab forces a frame and with it the
        // layout, and the second drain takes up whatever that frame queued. Checks made after a
        // change to the draft rely on this.
        test::drainEvents();
        (void)window->grabWindow();
        test::drainEvents();
    }
    void tap(const QString& name) {
        click(*window, name);
        layOut();
    }
    void tap(const char* name) { tap(u(name)); }
    bool showing(const QString& name) { return shows(*window, name); }
    bool showing(const char* name) { return showing(u(name)); }
    bool usable(const char* name) {
        QQuickItem* item = itemNamed(*window, u(name));
        return item != nullptr && item->isVisible() && item->isEnabled();
    }
    // `property` is a dotted name such as "Accessible.name". The item's QML context is needed to
    // resolve the attached type through the imports of its file. A missing item gives an invalid
    // QVariant, which reads as an empty string or false.
    QVariant attached(const QString& name, const char* property) {
        QObject* item = findNamed(*window, name);
        return item ? QQmlProperty(item, u(property), qmlContext(item)).read() : QVariant();
    }
    // The swatches carrying the selection ring.
    std::vector<int> ringed(const char* prefix) {
        std::vector<int> found;
        // Inks are asked in rising order from 0 to 6, so the result is sorted and can be compared
        // with a plain list; an empty one means that no ring is shown.
        for (int ink = 0; ink < 7; ++ink) {
            if (showing(QStringLiteral("%1-ring-%2").arg(u(prefix)).arg(ink))) found.push_back(ink);
        }
        return found;
    }
    QPoint centreOf(const QString& name) {
        QQuickItem* item = itemNamed(*window, name);
        return item ? item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint() : QPoint();
    }
    QColor fillOf(const char* name) {
        QQuickItem* item = itemNamed(*window, u(name));
        if (item == nullptr) return {};
        // The sample is taken 4 px in from the left edge at mid-height, not at the centre, where a
        // chip's text or mark may be drawn.
        return colourAt(*window, item->mapToScene(QPointF(4, item->height() / 2)).toPoint());
    }
    void putLabels(int from, int to) {
        // All the labels go in as one step, so a single undo would take the whole range away. The
        // ids have to be new to the draft for each to count as a label more.
        draft.step([&](ChatPhotoState& state) {
            for (int id = from; id <= to; ++id) state.put(label(id));
        });
    }
    QQuickItem* field() { return itemNamed(*window, u("photo-label-text")); }
    // Key presses of plain Latin letters and spaces into the focused item.
    void typeText(const char* text) {
        // The keys are sent to the window, which passes them to the item with active focus, so a
        // test waits for the field's focus before calling this.
        for (const char* c = text; *c != '\0'; ++c) QTest::keyClick(window.get(), *c);
    }
};

TEST_F(PhotoToolsRender, TheNewLabelButtonStopsAtThirtyCommittedLabels) {
    // One short of the limit, so that the next commit reaches it.
    putLabels(1, 29);
    load("ChatPhotoLabelTools.qml");
    EXPECT_EQ(attached(u("photo-new-label"), "Accessible.name").toString(), u("Новая надпись"));
    EXPECT_TRUE(usable("photo-new-label"));
    EXPECT_FALSE(showing("photo-label-limit"));

    // A 30th label being written does not count until it is committed.
    tap("photo-new-label");
    ASSERT_TRUE(draft.writingLabel());
    draft.typed(u("тридцатая"));
    layOut();
    EXPECT_TRUE(usable("photo-new-label"));
    EXPECT_FALSE(showing("photo-label-limit"));

    // Committing is a step of its own in the history, apart from the one that put the 29 labels;
    // the undo below therefore takes back just the 30th.
    draft.written();
    layOut();
    ASSERT_EQ(draft.history().current.labels.size(), 30u);
    EXPECT_FALSE(usable("photo-new-label"));
    ASSERT_TRUE(showing("photo-label-limit"));
    EXPECT_EQ(textOf(*window, u("photo-label-limit")), u("Надписей не больше 30."));
    EXPECT_TRUE(test::reachableNamed(*window, u("Надписей не больше 30."))) << "a screen reader does not read it";
    // The click is still sent to the button's place; that no label is being written afterwards
    // shows that it had no effect.
    tap("photo-new-label");
    EXPECT_FALSE(draft.writingLabel()) << "the disabled button takes no tap";

    draft.undo();
    layOut();
    EXPECT_TRUE(usable("photo-new-label"));
    EXPECT_FALSE(showing("photo-label-limit"));

    // Removing one through the panel's "Удалить" enables it as well.
    draft.redo();
    // The redo brings the count back to 30 and the notice with it. Label 7 is one of the first 29,
    // so the limit is lifted by removing any label, not just the last one added.
    draft.openLabel(7);
    draft.deleteWritten();
    layOut();
    EXPECT_EQ(draft.history().current.labels.size(), 29u);
    EXPECT_TRUE(usable("photo-new-label"));
}

TEST_F(PhotoToolsRender, TheFullDrawingNoticeFollowsThePensBounds) {
    load("ChatPhotoInkTools.qml");
    EXPECT_FALSE(showing("photo-ink-full"));
    struct Case {
        const char* name;
        int strokes;
        int points;
        bool full;
    };
    // Either bound alone fills the drawing: 700 strokes or 80,000 points. The second and third
    // cases each pass one bound while staying just under the other, and the fourth has 700 strokes
    // with few points. The last case also checks that the notice goes away again, and its 3
    // strokes are what the undo below returns to.
    const Case cases[] = {
        {"699 strokes, 79,999 points", 699, 79'999, false},
        {"one more point", 699, 80'000, true},
        {"one more stroke", 700, 79'999, true},
        {"700 strokes of one point", 700, 700, true},
        {"few strokes", 3, 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case replaces the whole list of strokes, so the counts do not add up from case to
        // case.
        draft.step([&](ChatPhotoState& state) { state.strokes.edit() = strokes(c.strokes, c.points); });
        layOut();
        EXPECT_EQ(showing("photo-ink-full"), c.full);
        if (c.full) {
            EXPECT_EQ(textOf(*window, u("photo-ink-full")), u("Рисунок заполнен. Можно отменить штрих."));
            EXPECT_TRUE(test::reachableNamed(*window, u("Рисунок заполнен. Можно отменить штрих.")))
                << "a screen reader does not read it";
        }
    }
    // Undoing below both bounds hides it.
    draft.step([&](ChatPhotoState& state) { state.strokes.edit() = strokes(700, 700); });
    layOut();
    ASSERT_TRUE(showing("photo-ink-full"));
    draft.undo();
    layOut();
    EXPECT_EQ(draft.history().current.strokes.size(), 3u);
    EXPECT_FALSE(showing("photo-ink-full"));
}

TEST_F(PhotoToolsRender, PaletteWidthsAndEraserChooseThePen) {
    load("ChatPhotoInkTools.qml");
    // The order is that of the raw ink values, as the swatches are named by them: "photo-ink-3" is
    // ochre, raw value 3.
    const char* names[] = {"Графит", "Кобальт", "Морской", "Охра", "Малиновый", "Белый", "Чёрный"};
    for (int ink = 0; ink < 7; ++ink) {
        EXPECT_EQ(attached(QStringLiteral("photo-ink-%1").arg(ink), "Accessible.name").toString(), u(names[ink]));
    }
    const char* widths[] = {"Тонкое перо", "Среднее перо", "Толстое перо"};
    for (int width = 0; width < 3; ++width) {
        EXPECT_EQ(attached(QStringLiteral("photo-width-%1").arg(width), "Accessible.name").toString(),
                  u(widths[width]));
        EXPECT_EQ(attached(QStringLiteral("photo-width-%1").arg(width), "Accessible.selected").toBool(), width == 1);
    }
    EXPECT_EQ(textOf(*window, u("photo-eraser")), u("Ластик"));
    EXPECT_EQ(ringed("photo-ink"), std::vector<int>{0}) << "graphite to begin with";

    tap("photo-eraser");
    EXPECT_TRUE(draft.eraser());
    EXPECT_TRUE(ringed("photo-ink").empty()) << "no ink is marked while erasing";
    EXPECT_TRUE(attached(u("photo-eraser"), "Accessible.selected").toBool());

    // Tapped while the eraser is still on, to show that width and eraser are chosen independently,
    // whereas an ink swatch, tapped next, switches the eraser off.
    tap("photo-width-2");
    EXPECT_EQ(draft.penWidth(), 2);
    EXPECT_TRUE(draft.eraser()) << "a width leaves the eraser as it was";
    EXPECT_TRUE(attached(u("photo-width-2"), "Accessible.selected").toBool());
    EXPECT_FALSE(attached(u("photo-width-1"), "Accessible.selected").toBool());

    tap("photo-ink-3");
    EXPECT_EQ(draft.penInk(), ChatPhotoInk(ChatPhotoInk::ochre));
    EXPECT_FALSE(draft.eraser()) << "a swatch ends erasing";
    EXPECT_EQ(ringed("photo-ink"), std::vector<int>{3});
    EXPECT_TRUE(attached(u("photo-ink-3"), "Accessible.selected").toBool());
    EXPECT_FALSE(attached(u("photo-ink-0"), "Accessible.selected").toBool());

    // The eraser chip toggles.
    tap("photo-eraser");
    // The first tap turns erasing on and the second turns it off. The ochre ink and the thick
    // width chosen before come back, since erasing does not overwrite them.
    tap("photo-eraser");
    EXPECT_FALSE(draft.eraser());
    EXPECT_EQ(draft.penInk(), ChatPhotoInk(ChatPhotoInk::ochre));
    EXPECT_EQ(draft.penWidth(), 2);
    EXPECT_EQ(ringed("photo-ink"), std::vector<int>{3});
}

TEST_F(PhotoToolsRender, SwatchesShowTheStrokeColours) {
    load("ChatPhotoInkTools.qml");
    const QColor expected[] = {{36, 48, 67}, {40, 94, 202}, {0, 124, 112}, {188, 82, 28},
                               {183, 53, 112}, {255, 255, 255}, {0, 0, 0}};
    for (int ink = 0; ink < 7; ++ink) {
        SCOPED_TRACE(ink);
        EXPECT_EQ(colourAt(*window, centreOf(QStringLiteral("photo-ink-%1").arg(ink))), expected[ink]);
        // The expected value is compared twice, with the pixel at the swatch's centre and with the
        // colour the ink itself gives, so the two cannot drift apart. Raw values 0 to 6 are all
        // valid here, which the dereference needs.
        EXPECT_EQ(ChatPhotoInk::fromRaw(ink)->color(), expected[ink]) << "the stroke draws the swatch's colour";
    }
}

TEST_F(PhotoToolsRender, ToolColoursFollowTheScheme) {
    struct Scheme {
        bool dark;
        QColor tile;
        QColor chosen;
        QColor hairline;
    };
    // The rim: the hairline's blue grey, as dark (light) as the secondary
    // text, so that every swatch stands out at 3:1 on the panel.
    const Scheme schemes[] = {{false, QColor(0xE3, 0xEB, 0xF2), QColor(0xB7, 0xD9, 0xEF), QColor(0x43, 0x56, 0x6B)},
                              {true, QColor(0x22, 0x33, 0x4A), QColor(0x31, 0x57, 0x70), QColor(0xCA, 0xD7, 0xE7)}};
    for (const Scheme& scheme : schemes) {
        SCOPED_TRACE(scheme.dark ? "dark" : "light");
        // The light pass ends with the eraser on, and the draft keeps that into the dark pass.
        // Without this reset the eraser chip would start in the chosen colour and fail the tile
        // check.
        draft.setEraser(false);
        load("ChatPhotoInkTools.qml", scheme.dark);
        expectDrawn(*window, scheme.dark ? "photo-ink-tools-dark" : "photo-ink-tools-light");
        EXPECT_EQ(fillOf("photo-eraser"), scheme.tile);
        // Width 1 is the pen's starting width, so its chip is drawn as chosen without a tap.
        EXPECT_EQ(fillOf("photo-width-1"), scheme.chosen);
        tap("photo-eraser");
        EXPECT_EQ(fillOf("photo-eraser"), scheme.chosen);

        // The white swatch keeps its rim: some pixel of the circle's edge
        // is near the hairline colour.
        const QPoint centre = centreOf(u("photo-ink-5"));
        const QImage grab = window->grabWindow();
        // The distance is the sum of the three channel differences, at most 765, so 1000 stands
        // for "nothing seen yet".
        int nearest = 1000;
        // The rim is thin and its edge is blended, so a few pixels to the right of the centre are
        // tried and the closest one counts. The bound of 60 keeps the swatch's own white from
        // passing: in the dark scheme white is 53 + 40 + 24 = 117 away from the hairline, in the
        // light one 505.
        for (int dx = 9; dx <= 14; ++dx) {
            const QColor seen = grab.pixelColor(centre + QPoint(dx, 0));
            nearest = std::min(nearest, std::abs(seen.red() - scheme.hairline.red()) +
                                            std::abs(seen.green() - scheme.hairline.green()) +
                                            std::abs(seen.blue() - scheme.hairline.blue()));
        }
        EXPECT_LT(nearest, 60);
        window.reset();
    }
}

TEST_F(PhotoToolsRender, ThePanelOffersDeleteOnlyForALabelAlreadyOnThePhoto) {
    // The label is opened before the panel is loaded, so the panel finds one being written from
    // its first frame.
    draft.newLabel();
    load("ChatPhotoWriting.qml");
    EXPECT_TRUE(showing("photo-label-cancel"));
    EXPECT_TRUE(showing("photo-label-done"));
    EXPECT_FALSE(showing("photo-label-delete")) << "a new label";
    EXPECT_EQ(textOf(*window, u("photo-label-cancel")), u("Отмена"));
    EXPECT_EQ(textOf(*window, u("photo-label-done")), u("Готово"));
    EXPECT_EQ(attached(u("photo-label-text"), "Accessible.name").toString(), u("Надпись"));
    window.reset();

    // The new label is dropped without a commit, so label 4 is the only one on the photo and
    // deleting it must leave the list empty.
    draft.cancelWriting();
    putLabels(4, 4);
    draft.openLabel(4);
    load("ChatPhotoWriting.qml");
    ASSERT_TRUE(showing("photo-label-delete"));
    EXPECT_EQ(textOf(*window, u("photo-label-delete")), u("Удалить"));
    // The centres are compared along x: from left to right the panel has cancel, delete, done.
    const double cancel = centreOf(u("photo-label-cancel")).x();
    const double remove = centreOf(u("photo-label-delete")).x();
    const double done = centreOf(u("photo-label-done")).x();
    EXPECT_LT(cancel, remove);
    EXPECT_LT(remove, done);
    tap("photo-label-delete");
    EXPECT_FALSE(draft.writingLabel());
    EXPECT_TRUE(draft.history().current.labels.isEmpty());
}

TEST_F(PhotoToolsRender, TypingGoesThroughTheDraftAndItsLimit) {
    draft.newLabel();
    load("ChatPhotoWriting.qml");
    // Focus may arrive some events after the window is shown; keys sent before that would not
    // reach the field.
    ASSERT_TRUE(test::waitUntil([&] { return field()->hasActiveFocus(); })) << "the keyboard comes up";

    typeText("Hi there");
    layOut();
    EXPECT_EQ(draft.text(), u("Hi there"));

    // At the limit further typing changes nothing, in the draft or the field.
    const QString full = QString(199, QLatin1Char('a'));
    draft.typed(full);
    layOut();
    EXPECT_EQ(field()->property("text").toString(), full);
    // The cursor is put at the end so that the typed letters follow the 199 already there. One
    // place is left of 200: "b" takes it, "c" and "d" are refused.
    field()->setProperty("cursorPosition", 199);
    typeText("bcd");
    layOut();
    EXPECT_EQ(draft.text(), full + u("b"));
    EXPECT_EQ(field()->property("text").toString(), draft.text());

    // A longer text arriving at once (pasted) is cut as well.
    field()->setProperty("text", QString(250, QLatin1Char('z')));
    layOut();
    // The first 200 of the 250 characters are kept. The field is then checked as well, because it
    // has to fall back to the draft's text and not keep the longer one it was given.
    EXPECT_EQ(draft.text(), QString(200, QLatin1Char('z')));
    EXPECT_EQ(field()->property("text").toString(), draft.text());

    tap("photo-label-done");
    EXPECT_FALSE(draft.writingLabel());
    ASSERT_EQ(draft.history().current.labels.size(), 1u);
    EXPECT_EQ(draft.history().current.labels[0].text, QString(200, QLatin1Char('z')));
}

TEST_F(PhotoToolsRender, StyleChipsRestyleTheLabelBeingWrittenAndTheNextOne) {
    putLabels(1, 1);
    const ChatPhotoLabel onPhoto = draft.history().current.labels[0];
    // The count is taken after the label was put, so it already holds that step; the comparison
    // after the cancel shows that restyling added none.
    const std::size_t steps = draft.history().past.size();
    draft.openLabel(1);
    load("ChatPhotoWriting.qml");
    const char* sizes[] = {"Маленькая", "Средняя", "Большая"};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(textOf(*window, QStringLiteral("photo-label-size-%1").arg(i)), u(sizes[i]));
    EXPECT_EQ(textOf(*window, u("photo-label-back-0")), u("Без фона"));
    EXPECT_EQ(textOf(*window, u("photo-label-back-1")), u("На плашке"));
    EXPECT_TRUE(attached(u("photo-label-size-1"), "Accessible.selected").toBool());
    EXPECT_TRUE(attached(u("photo-label-back-0"), "Accessible.selected").toBool());

    tap("photo-label-size-2");
    tap("photo-label-back-1");
    tap("photo-label-ink-1");
    ASSERT_TRUE(draft.writing());
    EXPECT_EQ(draft.writing()->size, ChatPhotoLabelSize(ChatPhotoLabelSize::large));
    EXPECT_EQ(draft.writing()->back, ChatPhotoLabelBack(ChatPhotoLabelBack::plaque));
    EXPECT_EQ(draft.writing()->ink, ChatPhotoInk(ChatPhotoInk::cobalt));
    // A chip changes the style alone: the label being written keeps the id, text and place of the
    // one on the photo.
    EXPECT_EQ(draft.writing()->id, onPhoto.id);
    EXPECT_EQ(draft.writing()->text, onPhoto.text);
    EXPECT_TRUE(chatPhotoSamePoint(draft.writing()->center, onPhoto.center));
    EXPECT_TRUE(attached(u("photo-label-size-2"), "Accessible.selected").toBool());
    EXPECT_FALSE(attached(u("photo-label-size-1"), "Accessible.selected").toBool());
    EXPECT_TRUE(attached(u("photo-label-back-1"), "Accessible.selected").toBool());
    EXPECT_EQ(ringed("photo-label-ink"), std::vector<int>{1});
    EXPECT_EQ(draft.history().current.labels[0], onPhoto) << "the photo changes only on Готово";

    tap("photo-label-cancel");
    EXPECT_FALSE(draft.writingLabel());
    EXPECT_EQ(draft.history().current.labels[0], onPhoto);
    EXPECT_EQ(draft.history().past.size(), steps);

    // The next new label starts from the style chosen last.
    draft.newLabel();
    // The style is remembered although the writing was cancelled: the cancel drops the changes to
    // label 1 but not the choice of large, plaque and cobalt.
    ASSERT_TRUE(draft.writing());
    EXPECT_EQ(draft.writing()->size, ChatPhotoLabelSize(ChatPhotoLabelSize::large));
    EXPECT_EQ(draft.writing()->back, ChatPhotoLabelBack(ChatPhotoLabelBack::plaque));
    EXPECT_EQ(draft.writing()->ink, ChatPhotoInk(ChatPhotoInk::cobalt));
}

TEST_F(PhotoToolsRender, TheKeyboardComesUpAgainForTheNextLabel) {
    // Both rounds share one draft but load a new window, so the second shows that a finished label
    // does not stop the next panel from taking the focus.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        draft.newLabel();
        load("ChatPhotoWriting.qml");
        ASSERT_TRUE(test::waitUntil([&] { return field()->hasActiveFocus(); }));
        draft.typed(QStringLiteral("label %1").arg(round));
        tap("photo-label-done");
        window.reset();
    }
    // Both rounds have committed a label of their own; the second did not replace the first.
    EXPECT_EQ(draft.history().current.labels.size(), 2u);
}

}  // namespace
}  // namespace qel::testing
