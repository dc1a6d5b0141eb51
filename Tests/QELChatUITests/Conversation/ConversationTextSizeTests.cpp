// The conversation at the user's text size: a bubble's text and the
// composer field's text are 18 points at the default size and follow the
// size the window's root names; drawn offscreen, their glyphs measured.

#include "QELChatUI/Shell/ClassicTextScale.h"
#include "QELChatUI/Shell/ClassicTextSize.h"

#include "ConversationRender.h"
#include "FakeConversationMailbox.h"
#include "InkBox.h"
#include "Records.h"

#include <QFont>
#include <QQmlEngine>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qel::testing {
namespace {

// A desktop text scale moved by hand: it keeps the callback it is given, and a test calls `said`
// with a factor to announce a new size. Calling it before `watch` has stored a callback would
// throw.
class HandDesktop final : public ClassicDesktopTextScale {
public:
    void watch(std::function<void(double)> changed) override { said = std::move(changed); }
    std::function<void(double)> said;
};

class ConversationTextSize : public ::testing::Test {
protected:
    // Leaving, then ending the clock's sleep and the draft write, lets the view's pending tasks
    // finish before the members are destroyed.
    ~ConversationTextSize() override {
        view.gone();
        test::drainEvents();
        clock->tick();
        box->writeDrafts();
        test::drainEvents();
    }
    // The glyphs drawn in the item.
    static QRect glyphs(QQuickView& window, QQuickItem* item) {
        // The item's rectangle is mapped to the scene and widened to whole pixels, so no edge of a
        // glyph is cut off; within it, ink is looked for in the item's own `color`.
        const QImage grab = window.grabWindow();
        return test::inkBox(grab, item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect(),
                            item->property("color").value<QColor>());
    }

    std::shared_ptr<test::FakeConversationMailbox> box = std::make_shared<test::FakeConversationMailbox>();
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    ClassicConversationView view{box, "bob", clock};
};

// Draws the same word in a bubble and in the field, once at the default size and once at factor 2,
// and compares the measured ink, not the font properties.
TEST_F(ConversationTextSize, TheBubbleAndTheFieldFollowTheTextSize) {
    box->records = {test::incoming(1, "Широкий")};
    ConversationWindow w(view, false);
    ASSERT_TRUE(w.ready) << w.errors.toStdString();
    view.shown();
    test::drainEvents();
    auto desktop = std::make_unique<HandDesktop>();
    // Kept because the next line moves ownership into `size`; the pointer is good only while
    // `size` lives.
    HandDesktop* hand = desktop.get();
    ClassicTextSize size(nullptr, std::move(desktop));
    // The attached object is created on the root if it is not there yet, so the source set on it
    // applies from the top of the window.
    auto* scale = qobject_cast<ClassicTextScaleAttached*>(
        qmlAttachedPropertiesObject<ClassicTextScale>(w.window.rootObject()));
    ASSERT_NE(scale, nullptr);
    scale->setSource(&size);
    QObject* field = w.find(QStringLiteral("conversation-draft"));
    ASSERT_NE(field, nullptr);
    field->setProperty("text", QStringLiteral("Широкий"));
    test::drainEvents();

    const auto measure = [&](const char* what) {
        SCOPED_TRACE(what);
        // Pending changes are delivered and one frame is drawn and thrown away, so that layout has
        // caught up with the new size before any item is located.
        test::drainEvents();
        (void)w.window.grabWindow();
        // Bubbles are named by the message's 16-byte id in hex. The lookup is repeated on each
        // call, so no pointer to a bubble is carried over a size change.
        QQuickItem* bubble = qobject_cast<QQuickItem*>(w.inside(QStringLiteral("bubble-") + QString::fromLatin1(
            QByteArray(reinterpret_cast<const char*>(test::recordID(1).data()), 16).toHex()), QStringLiteral("bubble-text")));
        auto* draft = qobject_cast<QQuickItem*>(field);
        EXPECT_NE(bubble, nullptr);
        // An ASSERT cannot be used in a lambda that returns a value. The empty rectangles returned
        // here trip the emptiness checks below, or give a ratio of 0.
        if (bubble == nullptr) return std::pair<QRect, QRect>();
        return std::pair(glyphs(w.window, bubble), glyphs(w.window, draft));
    };
    const auto regular = measure("the default size");
    hand->said(2.0);
    const auto large = measure("twice the size");
    // Also keeps the ratios below from dividing by zero.
    ASSERT_FALSE(regular.first.isEmpty());
    ASSERT_FALSE(regular.second.isEmpty());
    // The slack is for glyphs landing on whole pixels: ink 20 high may become anything from 34 to
    // 46.
    EXPECT_NEAR(double(large.first.height()) / regular.first.height(), 2.0, 0.3) << "the bubble's text";
    EXPECT_NEAR(double(large.first.width()) / regular.first.width(), 2.0, 0.3) << "the bubble's text";
    EXPECT_NEAR(double(large.second.height()) / regular.second.height(), 2.0, 0.3) << "the field's text";
    EXPECT_NEAR(double(large.second.width()) / regular.second.width(), 2.0, 0.3) << "the field's text";
}

// The conversation's other texts are set in named text styles (the reply
// banner's lines in subheadline, the counter, the warning rows and the day
// chips in footnote, the empty chat's text in body, the jump-to-latest
// arrow in title) and follow the user's text size as drawn. Each text here
// stays on one line at both sizes.
TEST_F(ConversationTextSize, TheNamedTextStylesFollowTheTextSize) {
    // `pixels` is the font's expected pixel size before any scaling.
    struct Case {
        QString name;  // the item, or `inside` the item of that name
        QString inside;
        int pixels;
        bool content = false;  // the text drawn is the named control's content
    };
    struct Screen {
        const char* name;
        bool empty;
        std::vector<Case> cases;
        bool readBack = false;  // a long chat scrolled back to its start
    };
    // The day chip carries the id of record 1, the first message in the box.
    const QString firstDay = QStringLiteral("day-") + QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(test::recordID(1).data()), 16).toHex());
    const Screen screens[] = {
        {"a chat with a reply under way",
         false,
         {{QStringLiteral("conversation-banner-title"), {}, 15},
          {QStringLiteral("conversation-banner-detail"), {}, 15},
          {QStringLiteral("conversation-counter"), {}, 13},
          {QStringLiteral("notice-text"), QStringLiteral("conversation-retained-notice"), 13},
          {QStringLiteral("day-text"), firstDay, 13}}},
        {"an empty chat", true, {{QStringLiteral("conversation-empty"), {}, 17}}},
        {"a chat read back from its tail",
         false,
         {{QStringLiteral("conversation-latest-arrow"), {}, 28, true}},
         true},
    };
    // All screens share the fixture's view and box, so each pass fills the box before `shown`,
    // uses a window of its own, and ends with `gone`.
    for (const Screen& screen : screens) {
        SCOPED_TRACE(screen.name);
        box->records.clear();
        if (screen.readBack) {
            // Forty short messages make a transcript long enough to scroll away from its tail,
            // which brings up the arrow.
            for (int n = 1; n <= 40; ++n)
                box->records.push_back(test::incoming(static_cast<std::uint8_t>(n), "m" + std::to_string(n)));
        } else if (!screen.empty) {
            box->records = {test::incoming(1, "Широкий ответ")};
        }
        box->notice = screen.empty ? std::nullopt : std::optional<std::string>("Сохранено до входа.");
        ConversationWindow w(view, false);
        ASSERT_TRUE(w.ready) << w.errors.toStdString();
        view.shown();
        test::drainEvents();
        auto desktop = std::make_unique<HandDesktop>();
        HandDesktop* hand = desktop.get();
        ClassicTextSize size(nullptr, std::move(desktop));
        auto* scale = qobject_cast<ClassicTextScaleAttached*>(
            qmlAttachedPropertiesObject<ClassicTextScale>(w.window.rootObject()));
        ASSERT_NE(scale, nullptr);
        scale->setSource(&size);
        if (screen.readBack) {
            auto* rows = w.item(QStringLiteral("conversation-transcript"));
            ASSERT_NE(rows, nullptr);
            // A list's content need not begin at 0, so the start is taken from `originY`; 8 less
            // puts the view just above the first row.
            rows->setProperty("contentY", rows->property("originY").toDouble() - 8);
        } else if (!screen.empty) {
            // The reply needs a loaded record, so this must follow `shown` and the drain. It opens
            // the banner, while the draft of 3700 characters is there to bring up the counter.
            ASSERT_TRUE(view.history());
            view.reply(view.history()->records.front());
            w.find(QStringLiteral("conversation-draft"))->setProperty("text", QString(3700, QLatin1Char('a')));
        }
        test::drainEvents();
        // Looks the item up afresh on each call. For a control, the text is drawn by its
        // `contentItem`, so that is what gets measured and asked for its font; a missing control
        // stays null.
        const auto item = [&](const Case& c) {
            auto* found = qobject_cast<QQuickItem*>(c.inside.isEmpty() ? w.find(c.name) : w.inside(c.inside, c.name));
            return c.content && found ? found->property("contentItem").value<QQuickItem*>() : found;
        };
        const auto measure = [&] {
            test::drainEvents();
            (void)w.window.grabWindow();
            std::vector<QRect> out;
            for (const Case& c : screen.cases) {
                QQuickItem* shown = item(c);
                EXPECT_TRUE(shown != nullptr && shown->isVisible()) << c.inside.toStdString() << " " << c.name.toStdString();
                // A missing item still adds an empty rectangle, which keeps the results in step
                // with `cases` by index.
                out.push_back(shown ? glyphs(w.window, shown) : QRect());
            }
            return out;
        };
        const std::vector<QRect> regular = measure();
        for (std::size_t i = 0; i < screen.cases.size(); ++i) {
            SCOPED_TRACE(screen.cases[i].inside.toStdString() + " " + screen.cases[i].name.toStdString());
            QQuickItem* shown = item(screen.cases[i]);
            ASSERT_NE(shown, nullptr);
            // Checked before the factor is announced, since these sizes hold only at the default
            // scale.
            EXPECT_EQ(shown->property("font").value<QFont>().pixelSize(), screen.cases[i].pixels);
            ASSERT_FALSE(regular[i].isEmpty());
        }
        hand->said(2.0);
        const std::vector<QRect> large = measure();
        for (std::size_t i = 0; i < screen.cases.size(); ++i) {
            SCOPED_TRACE(screen.cases[i].inside.toStdString() + " " + screen.cases[i].name.toStdString());
            // Height alone is enough because the texts stay on one line: a wrapped text would grow
            // by whole lines and spoil the ratio.
            EXPECT_NEAR(double(large[i].height()) / regular[i].height(), 2.0, 0.3);
        }
        // Ends this screen's stay while its window still exists, so the next `shown` starts from
        // the next set of records.
        view.gone();
        test::drainEvents();
    }
}

}  // namespace
}  // namespace qel::testing
