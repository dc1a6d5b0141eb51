// The My data screen drawn offscreen at the user's default text size and at
// twice it: the header, the gate card with its offer and status, the
// failure card, the forget and check cards, an opened message's title, the
// board's chips, zone headers, empty texts, tile captions and badges and
// the status line are drawn with glyphs twice as large, inside the window
// and their own boxes, while the message's words keep their size; the
// board keeps its fixed height at the default size and grows at the larger
// one so that no text is cut.
#include "../Root/RootRender.h"
#include "HorizonScreenFakes.h"
#include "TextScaleProbe.h"
#include "TextSizeRender.h"

#include <QFont>
#include <QFontMetricsF>
#include <QQmlEngine>
#include <QTest>
#include <QQuickItem>
#include <QQuickView>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qel {
namespace {

using namespace horizon_screen_test;
using testing::itemNamed;
using testing::shows;

const QUrl sizedScreenSource{QStringLiteral("qrc:/qt/qml/QEL/ChatUI/Qml/Horizon/HorizonScreen.qml")};

struct Sized {
    Screen s;
    std::unique_ptr<QQuickView> window;
    std::unique_ptr<test::HandTextSize> hand;

    void show(int height = 900) {
        window = std::make_unique<QQuickView>();
        hand = std::make_unique<test::HandTextSize>(window.get());
        window->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        window->setInitialProperties({{QStringLiteral("view"), QVariant::fromValue(s.view.get())},
                                      {QStringLiteral("fileDialogs"), false}});
        window->setResizeMode(QQuickView::SizeRootObjectToView);
        window->resize(430, height);
        window->setSource(sizedScreenSource);
        ASSERT_EQ(window->status(), QQuickView::Ready)
            << (window->errors().isEmpty() ? std::string() : window->errors().first().toString().toStdString());
        window->show();
        ASSERT_TRUE(s.settled());
    }
    ~Sized() {
        window.reset();
        test::drainEvents();
    }
    QQuickItem* item(const QString& name) { return itemNamed(*window, name); }
    // Says the text size and lets the window lay out and draw itself at it.
    void say(double scale) {
        hand->say(scale);
        static_cast<void>(window->grabWindow());
        test::drainEvents();
    }
};

// A text to measure: its object name, or a way to find it.
struct Measured {
    std::string what;
    std::function<QQuickItem*(Sized&)> find;
};

Measured named(const char* name) {
    return {name, [name](Sized& d) { return d.item(QString::fromUtf8(name)); }};
}

// The text drawn at the default size and at twice it: `times` as large
// (twice, or once for a text that keeps its size), within the window, and
// laid out whole inside its own box's width.
void expectDrawnLarger(Sized& d, const std::vector<Measured>& texts, double times) {
    for (const Measured& text : texts) {
        SCOPED_TRACE(text.what);
        double ink[2] = {0, 0};
        for (int i = 0; i < 2; ++i) {
            const double scale = i == 0 ? 1.0 : 2.0;
            d.say(scale);
            QQuickItem* item = text.find(d);
            ASSERT_NE(item, nullptr);
            ASSERT_TRUE(item->isVisible());
            test::scrollTo(item);
            ink[i] = test::drawnInk(*d.window, item);
            const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            EXPECT_GE(box.left(), -0.5) << scale;
            EXPECT_LE(box.right(), d.window->width() + 0.5) << scale;
            EXPECT_GE(box.top(), -0.5) << scale;
            EXPECT_LE(box.bottom(), d.window->height() + 0.5) << scale;
            if (item->property("elide").toInt() == 0) {
                EXPECT_LE(item->property("contentWidth").toDouble(), item->width() + 0.5) << scale;
            }
        }
        EXPECT_GT(ink[0], 0);
        EXPECT_NEAR(test::drawnSizeRatio(ink[0], ink[1]), times, 0.25);
        d.say(1.0);
    }
}

void expectTwiceAsLarge(Sized& d, const std::vector<Measured>& texts) { expectDrawnLarger(d, texts, 2.0); }

TEST(HorizonTextSize, TheCardsFollowTheUsersTextSize) {
    {
        SCOPED_TRACE("the gate card with the offer and a status");
        Sized d;
        d.s.make();
        d.show();
        testing::click(*d.window, QStringLiteral("horizon-create"));
        ASSERT_TRUE(d.s.settled());
        d.s.cloud->write = ClassicCloudAccess::readOnly;
        d.s.desk().createCode();
        test::drainEvents();
        ASSERT_TRUE(shows(*d.window, QStringLiteral("horizon-offer")));
        ASSERT_TRUE(shows(*d.window, QStringLiteral("horizon-gate-status")));
        expectTwiceAsLarge(d, {named("horizon-header"), named("horizon-gate-title"), named("horizon-gate-detail"),
                               named("horizon-offer-text"), named("horizon-offer-code"), named("horizon-gate-status")});
    }
    {
        SCOPED_TRACE("the failure card");
        Sized d;
        d.s.cloud->infoError = std::make_exception_ptr(CloudR1Error(CloudR1Error::Code::readOnly));
        d.s.make();
        d.show();
        ASSERT_TRUE(shows(*d.window, QStringLiteral("horizon-failure")));
        expectTwiceAsLarge(d, {named("horizon-failure-text")});
    }
    {
        SCOPED_TRACE("the forget and check cards");
        Sized d;
        d.s.threeZones();
        d.s.desk().move(*d.s.thing("c.txt"), false);
        ASSERT_TRUE(d.s.settled());
        d.show();
        d.s.view->choose(QStringLiteral("forget"));
        d.s.desk().move(*d.s.thing("c.txt"), true);
        test::drainEvents();
        ASSERT_TRUE(shows(*d.window, QStringLiteral("horizon-forget")));
        ASSERT_TRUE(shows(*d.window, QStringLiteral("horizon-check")));
        expectTwiceAsLarge(d, {named("horizon-forget-text"), named("horizon-check-title"),
                               named("horizon-check-detail")});
    }
    {
        SCOPED_TRACE("an opened message: its title and its words (in the default body text) grow");
        Sized d;
        CloudR1Selection words;
        CloudR1Message m;
        m.chat = "account:bob";
        m.id = "0a";
        m.direction = "in";
        m.time = 1'700'000'000;
        m.text = "Встречаемся в восемь";
        words.messages.push_back(m);
        const CloudR1Archive archive =
            CloudR1Archive::make(words, scope, codeOf(Bytes(32, 7)), CloudR1Archive::largest);
        d.s.cloud->cloud[archive.id] = archive;
        d.s.openWith({{"bob", {}}});
        ASSERT_TRUE(test::waitUntil([&] { return d.s.desk().things().size() == 1 && !d.s.desk().things()[0].unknown; }));
        d.show();
        testing::click(*d.window, QStringLiteral("horizon-tile-") + QString::fromStdString(d.s.desk().things()[0].id));
        ASSERT_TRUE(test::waitUntil([&] {
            QObject* sheet = testing::findNamed(*d.window, QStringLiteral("horizon-opened"));
            return sheet != nullptr && sheet->property("opened").toBool();
        }));
        expectTwiceAsLarge(d, {named("horizon-words-title"), named("horizon-words-text")});
        // The words are in the body text (17 at the default size): their
        // line of glyphs is as wide as the body font sets it.
        d.say(1);
        QQuickItem* text = d.item(QStringLiteral("horizon-words-text"));
        ASSERT_NE(text, nullptr);
        const test::DrawnText drawn = test::drawnText(*d.window, text);
        ASSERT_TRUE(drawn.oneWholeLine);
        QFont body = text->property("font").value<QFont>();
        body.setPixelSize(17);
        const double set = QFontMetricsF(body).horizontalAdvance(QStringLiteral("Встречаемся в восемь"));
        EXPECT_NEAR(drawn.firstLine.width() / set, 1.0, 0.05)
            << "the words are " << drawn.firstLine.width() << " px wide, the body font sets them " << set;
    }
}

TEST(HorizonTextSize, TheBoardFollowsTheUsersTextSizeAndMakesRoomForIt) {
    Sized d;
    d.s.threeZones();
    d.show(820);
    ASSERT_TRUE(shows(*d.window, QStringLiteral("horizon-board")));
    const auto tilePart = [](const char* file, const char* part) {
        return Measured{std::string(file) + part, [file, part](Sized& s) {
                            return s.item(QStringLiteral("horizon-tile-") + QString::fromStdString(s.s.thing(file)->id) +
                                          QString::fromUtf8(part));
                        }};
    };
    // The badge's letters, not its capsule.
    Measured badge{"a.pdf's badge", [](Sized& s) -> QQuickItem* {
                       QQuickItem* capsule = s.item(QStringLiteral("horizon-tile-") +
                                                    QString::fromStdString(s.s.thing("a.pdf")->id) +
                                                    QStringLiteral("-badge"));
                       return capsule && !capsule->childItems().isEmpty() ? capsule->childItems().first() : nullptr;
                   }};
    Measured chip{"the chip \"Все\"", [](Sized& s) -> QQuickItem* {
                      QQuickItem* capsule = s.item(QStringLiteral("horizon-chip-0"));
                      return capsule && !capsule->childItems().isEmpty() ? capsule->childItems().first() : nullptr;
                  }};
    // The mark of a tile without a picture, inside its square.
    Measured kind{"a.pdf's kind mark", [](Sized& s) -> QQuickItem* {
                      QQuickItem* tile = s.item(QStringLiteral("horizon-tile-") +
                                                QString::fromStdString(s.s.thing("a.pdf")->id));
                      for (QQuickItem* part : tile ? tile->findChildren<QQuickItem*>() : QList<QQuickItem*>()) {
                          if (part->objectName() == QStringLiteral("horizon-kind-mark")) return part;
                      }
                      return nullptr;
                  }};
    expectTwiceAsLarge(d, {chip, named("horizon-zone-0-title"), named("horizon-zone-1-count"),
                           named("horizon-zone-2-title"), tilePart("a.pdf", "-caption"), tilePart("c.txt", "-caption"),
                           badge, named("horizon-status")});
    // The kind mark by the box of its glyph: its ink is too near its
    // square's tint to be counted.
    {
        d.say(1.0);
        QQuickItem* mark = kind.find(d);
        ASSERT_NE(mark, nullptr);
        const test::DrawnText regular = test::drawnText(*d.window, mark);
        d.say(2.0);
        const test::DrawnText large = test::drawnText(*d.window, mark);
        ASSERT_FALSE(regular.firstLine.isEmpty());
        EXPECT_NEAR(test::growth(regular, large), 2.0, 0.25);
        d.say(1.0);
    }

    // The default size keeps the board's fixed height of two rows; twice
    // the size makes it taller, with each zone's header, each tile's
    // caption and the status line whole inside their frames.
    EXPECT_EQ(d.item(QStringLiteral("horizon-board"))->height(), 670);
    d.say(2.0);
    EXPECT_GT(d.item(QStringLiteral("horizon-board"))->height(), 670);
    for (int zone = 0; zone < 3; ++zone) {
        SCOPED_TRACE(zone);
        const QString name = QStringLiteral("horizon-zone-%1").arg(zone);
        QQuickItem* title = d.item(name + QStringLiteral("-title"));
        QQuickItem* count = d.item(name + QStringLiteral("-count"));
        QQuickItem* shelf = d.item(name + QStringLiteral("-shelf"));
        ASSERT_TRUE(title && count && shelf);
        const QRectF t = title->mapRectToScene(QRectF(0, 0, title->width(), title->height()));
        const QRectF c = count->mapRectToScene(QRectF(0, 0, count->width(), count->height()));
        const QRectF sh = shelf->mapRectToScene(QRectF(0, 0, shelf->width(), shelf->height()));
        EXPECT_LE(t.right(), c.left());
        EXPECT_LE(t.bottom(), sh.top() + 0.5);
        EXPECT_LE(c.bottom(), sh.top() + 0.5);
    }
    for (const char* file : {"a.pdf", "b.pdf", "c.txt"}) {
        SCOPED_TRACE(file);
        const QString tile = QStringLiteral("horizon-tile-") + QString::fromStdString(d.s.thing(file)->id);
        QQuickItem* caption = d.item(tile + QStringLiteral("-caption"));
        QQuickItem* shelf = caption ? caption->parentItem() : nullptr;
        while (shelf != nullptr && !shelf->inherits("QQuickGridView")) shelf = shelf->parentItem();
        ASSERT_TRUE(caption && shelf);
        const QRectF cap = caption->mapRectToScene(QRectF(0, 0, caption->width(), caption->height()));
        const QRectF row = shelf->mapRectToScene(QRectF(0, 0, shelf->width(), shelf->height()));
        // Not cut by the shelf's clip.
        EXPECT_LE(cap.bottom(), row.bottom() + 0.5) << cap.top() << " " << cap.height() << " " << row.top() << " " << row.height();
    }
    QQuickItem* status = d.item(QStringLiteral("horizon-status"));
    QQuickItem* board = d.item(QStringLiteral("horizon-board"));
    ASSERT_TRUE(status && board);
    EXPECT_LE(status->property("contentHeight").toDouble(), status->height() + 0.5);
    EXPECT_LE(status->mapRectToItem(board, QRectF(0, 0, status->width(), status->height())).bottom(),
              board->height() + 0.5);
    // The taller board is reached by scrolling the page.
    QQuickItem* page = d.item(QStringLiteral("horizon-page"));
    ASSERT_NE(page, nullptr);
    EXPECT_GT(page->property("contentHeight").toDouble(), page->height());
    EXPECT_TRUE(page->property("interactive").toBool());
    // A finger drawn up over a tile scrolls the page and moves no file.
    page->setProperty("contentY", 0);
    d.say(2.0);
    for (const char* file : {"a.pdf", "c.txt"}) {
        SCOPED_TRACE(file);
        const HorizonPlace before = d.s.thing(file)->place;
        QQuickItem* tile = d.item(QStringLiteral("horizon-tile-") + QString::fromStdString(d.s.thing(file)->id));
        ASSERT_NE(tile, nullptr);
        const double top = page->property("contentY").toDouble();
        const QPoint from = tile->mapToScene(QPointF(tile->width() / 2, tile->height() / 2)).toPoint();
        const QPoint by(0, -120);
        QTest::mousePress(d.window.get(), Qt::LeftButton, Qt::NoModifier, from);
        for (int i = 1; i <= 12; ++i) {
            QTest::mouseMove(d.window.get(), from + by * i / 12);
            QTest::qWait(10);
        }
        QTest::mouseRelease(d.window.get(), Qt::LeftButton, Qt::NoModifier, from + by);
        ASSERT_TRUE(d.s.settled());
        ASSERT_TRUE(test::waitUntil([&] { return !page->property("moving").toBool(); }));
        EXPECT_GT(page->property("contentY").toDouble(), top + 20);
        EXPECT_EQ(d.s.thing(file)->place, before);
        page->setProperty("contentY", 0);
        test::drainEvents();
    }
}

TEST(HorizonTextSize, EmptyZonesFollowTheUsersTextSize) {
    Sized d;
    d.s.openWith({});
    d.show(600);
    expectTwiceAsLarge(d, {named("horizon-zone-0-empty"), named("horizon-zone-1-empty"),
                           named("horizon-zone-2-empty")});
    EXPECT_EQ(d.item(QStringLiteral("horizon-board"))->height(), 494);
}

}  // namespace
}  // namespace qel
