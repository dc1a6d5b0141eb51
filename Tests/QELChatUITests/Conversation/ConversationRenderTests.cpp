// The conversation screen drawn offscreen over the fake mailbox: what each
// state shows by object name, with exact texts, and grabs that are not blank.

#include "AccessibleTree.h"
#include "ConversationRender.h"
#include "FakeConversationActions.h"
#include "FakeConversationMailbox.h"
#include "HandTextSize.h"
#include "KeyboardReach.h"
#include "QELChatUI/Conversation/ClassicChatTranscript.h"
#include "QELChatUI/Shell/ClassicAccessibleButton.h"
#include "Records.h"

#include <QAccessible>
#include <QFont>
#include <QEventPoint>
#include <QPointingDevice>
#include <QQmlContext>
#include <QQmlProperty>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace qel::testing {
namespace {

// Joins the prefix to the lowercase hex of the first 16 bytes of recordID(n), 32 digits in all.
// The screen names its bubbles and day chips after record ids, so the string has to match that
// spelling exactly for a lookup to succeed. The id must hold at least 16 bytes; QByteArray copies
// them, so the local id may go afterwards.
QString hexName(const char* prefix, std::uint8_t n) {
    const Bytes id = test::recordID(n);
    return QString::fromLatin1(prefix) +
           QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(id.data()), 16).toHex());
}

// Each test gets its own box, clock and view. A test fills the box, opens a window on the view,
// and later changes reach the screen through poll(). The box and the clock are shared with the
// view, so the test and the view work on the same objects.
class ConversationRenderTest : public ::testing::Test {
protected:
    // Settles what a test may have left pending: held history, a due tick, unwritten drafts, an
    // unanswered send. It runs while the members still exist, since they are destroyed after this
    // body. Windows are locals of the test body and are already gone here, so no QML is listening
    // any more.
    ~ConversationRenderTest() override {
        view.gone();
        test::drainEvents();
        box->releaseHistory();
        clock->tick();
        box->writeDrafts();
        box->refuse(ClassicMailboxError::Code::unknownContact);
        test::drainEvents();
    }
    // The window is built first and the view told it is shown afterwards, so the QML is already
    // bound when the first page arrives. A function that returns a value cannot use ASSERT, so a
    // failed load is recorded here and each caller stops itself with ASSERT_TRUE(w->ready). The
    // window keeps using the fixture's view and must be destroyed before it, which holds for a
    // local of the test.
    std::unique_ptr<ConversationWindow> open(bool night = false) {
        auto window = std::make_unique<ConversationWindow>(view, night);
        EXPECT_TRUE(window->ready) << window->errors.toStdString();
        view.shown();
        test::drainEvents();
        return window;
    }
    // One tick of the fake clock makes the view read the box again, and draining the events lets
    // the QML follow. Without it a change made in box->records stays unseen.
    void poll() {
        clock->tick();
        test::drainEvents();
    }

    std::shared_ptr<test::FakeConversationMailbox> box = std::make_shared<test::FakeConversationMailbox>();
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    // Declared after the box and the clock because members are initialised in order of declaration
    // and this one is built from both; it is also destroyed before them.
    ClassicConversationView view{box, "bob", clock};
};

// A queued message's clock is a symbol of the footer's footnote size: it
// grows with the time beside it at the user's text size.
TEST_F(ConversationRenderTest, TheQueueClockFollowsTheTextSize) {
    StoredMessage mine = test::outgoing(1, "привет");
    mine.status = MessageStatus::queued;
    // The first page is read during open(), so the records have to be in the box before that call.
    box->records = {mine};
    auto w = open();
    ASSERT_TRUE(w->ready);
    test::HandTextSize hand(&w->window);
    const QString own = hexName("bubble-", 1);
    // Looked up within its own bubble, as the name is the same in each bubble and a search of the
    // whole window would return the first match.
    auto* clockMark = qobject_cast<QQuickItem*>(w->inside(own, QStringLiteral("bubble-status-clock")));
    auto* status = qobject_cast<QQuickItem*>(w->inside(own, QStringLiteral("bubble-status")));
    ASSERT_NE(clockMark, nullptr);
    ASSERT_NE(status, nullptr);
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        hand.say(scale);
        EXPECT_TRUE(clockMark->isVisible());
        // At scale 1 the clock is 11 wide in a slot of 13, at scale 2 it is 22 in 26. Both have to
        // grow together: a slot left at 13 could not hold a clock of 22.
        EXPECT_DOUBLE_EQ(clockMark->width(), 11 * scale);
        EXPECT_DOUBLE_EQ(status->width(), 13 * scale) << "the clock's slot";
    }
}

TEST_F(ConversationRenderTest, ASpinnerUntilTheFirstPageThenTheBubbles) {
    StoredMessage mine = test::outgoing(1, "привет");
    mine.status = MessageStatus::queued;
    box->records = {mine, test::incoming(2, "и тебе")};
    // Holds the first page back. Otherwise open() would drain the events and return with the
    // bubbles already there, and the loading state could not be looked at.
    box->holdHistory = true;
    auto w = open();
    ASSERT_TRUE(w->ready);
    EXPECT_TRUE(w->shows(QStringLiteral("conversation-spinner")));
    EXPECT_FALSE(w->shows(QStringLiteral("conversation-transcript")));
    EXPECT_FALSE(w->shows(QStringLiteral("conversation-empty")));
    w->expectDrawn("loading");

    // The held page is delivered now; the events still have to be drained before the list replaces
    // the spinner.
    box->releaseHistory();
    test::drainEvents();
    EXPECT_FALSE(w->shows(QStringLiteral("conversation-spinner")));
    EXPECT_TRUE(w->shows(QStringLiteral("conversation-transcript")));
    const QString own = hexName("bubble-", 1);
    const QString theirs = hexName("bubble-", 2);
    ASSERT_TRUE(w->shows(own));
    EXPECT_EQ(w->textInside(own, QStringLiteral("bubble-text")), QStringLiteral("привет"));
    EXPECT_EQ(w->textInside(own, QStringLiteral("bubble-status")), QStringLiteral("В очереди"));
    EXPECT_EQ(w->textInside(theirs, QStringLiteral("bubble-text")), QStringLiteral("и тебе"));
    EXPECT_EQ(w->textInside(theirs, QStringLiteral("bubble-author")), QStringLiteral("@bob"));
    // The item exists in an incoming bubble too and is merely hidden, so the check is on its
    // visibility and not on a missing object.
    auto* status = qobject_cast<QQuickItem*>(w->inside(theirs, QStringLiteral("bubble-status")));
    ASSERT_NE(status, nullptr);
    EXPECT_FALSE(status->isVisible());
    EXPECT_TRUE(w->shows(hexName("day-", 1)));
    // The chip carries the id of record 1, the first on the page. Its wording is left open here;
    // it only must not be empty.
    EXPECT_FALSE(w->text(hexName("day-", 1)).isEmpty());
    // Own bubbles stand right of the others.
    EXPECT_GT(w->item(own)->x(), w->item(theirs)->x());
    w->expectDrawn("bubbles");

    // The status moves on with the next pass.
    box->records[0].status = MessageStatus::sent;
    // records[0] is the own message. The test rewrites it in place and polls before reading the
    // footer, once for each change of status.
    poll();
    EXPECT_EQ(w->textInside(own, QStringLiteral("bubble-status")), QStringLiteral("✓ Принято сервером"));
    box->records[0].status = MessageStatus::delivered;
    poll();
    EXPECT_EQ(w->textInside(own, QStringLiteral("bubble-status")), QStringLiteral("✓✓ Доставлено"));
    // Once edited, only the server's taking the edit is known.
    box->records[0].content->text = "привет!";
    box->records[0].content->edited = 1'800'000'000;
    poll();
    EXPECT_EQ(w->textInside(own, QStringLiteral("bubble-text")), QStringLiteral("привет!"));
    EXPECT_TRUE(qobject_cast<QQuickItem*>(w->inside(own, QStringLiteral("bubble-edited")))->isVisible());
    // The record's status is still delivered at this point. Setting the edit time alone takes the
    // footer from two ticks back to one.
    EXPECT_EQ(w->textInside(own, QStringLiteral("bubble-status")), QStringLiteral("✓ Принято сервером"));
}

// The pointer resting on an own record's ticks explains them; the queue
// clock (read out instead) and the failure text explain nothing more.
// A chat opened while the link is being repaired, or while the scene is
// not active, shows the spinner until its first page comes, not an empty
// area.
TEST_F(ConversationRenderTest, AChatOpenedWhileItCannotReadShowsTheSpinner) {
    for (const bool reconnecting : {true, false}) {
        SCOPED_TRACE(reconnecting ? "reconnecting" : "scene not active");
        box->records = {test::incoming(1, "привет")};
        // A view of its own for each round, because the blocking state has to be set before the
        // view is first shown. It shares the fixture's box and clock, and the fixture's own view
        // is never shown in this test.
        ClassicConversationView waiting{box, "bob", clock};
        if (reconnecting) {
            waiting.setReconnecting(true);
        } else {
            waiting.setSceneActive(false);
        }
        // Declared after the view it draws, so that it is destroyed first at the end of the round.
        ConversationWindow w(waiting);
        ASSERT_TRUE(w.ready) << w.errors.toStdString();
        waiting.shown();
        test::drainEvents();
        EXPECT_TRUE(w.shows(QStringLiteral("conversation-spinner")));
        EXPECT_FALSE(w.shows(QStringLiteral("conversation-transcript")));
        w.expectDrawn(reconnecting ? "opened-reconnecting" : "opened-inactive");
        if (reconnecting) {
            waiting.setReconnecting(false);
        } else {
            waiting.setSceneActive(true);
        }
        // Only events are drained, with no tick of the clock: lifting the block is enough to bring
        // the first page, without waiting for the next pass.
        test::drainEvents();
        EXPECT_FALSE(w.shows(QStringLiteral("conversation-spinner")));
        EXPECT_TRUE(w.shows(hexName("bubble-", 1)));
        // The fixture's destructor says goodbye only for its own view, so this local one is closed
        // by hand and its pending events are run while the view and the window still exist.
        waiting.gone();
        test::drainEvents();
    }
}

TEST_F(ConversationRenderTest, ThePointerOnTheTicksShowsTheirHelp) {
    struct Case {
        const char* name;
        MessageStatus status;
        QString help;  // empty: none shows
    };
    const Case cases[] = {
        {"sent", MessageStatus::sent, QStringLiteral("✓ Принято сервером")},
        {"delivered", MessageStatus::delivered, QStringLiteral("✓✓ Доставлено")},
        {"queued", MessageStatus::queued, QString()},
        {"failed", MessageStatus::failed, QString()},
    };
    box->records.clear();
    // The ids run from 1 in the order of the cases, and the counter is set back to 1 before the
    // checks, so cases[0] belongs to bubble 1 and cases[3] to bubble 4.
    std::uint8_t n = 1;
    for (const Case& c : cases) {
        StoredMessage own = test::outgoing(n++, "моё");
        own.status = c.status;
        box->records.push_back(own);
    }
    auto w = open();
    ASSERT_TRUE(w->ready);
    n = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString bubble = hexName("bubble-", n++);
        auto* mark = qobject_cast<QQuickItem*>(w->inside(bubble, QStringLiteral("bubble-status")));
        ASSERT_NE(mark, nullptr);
        // The mark has to be visible in the cases without help as well; otherwise a missing help
        // could simply mean that the pointer met nothing.
        ASSERT_TRUE(mark->isVisible());
        QObject* help = w->inside(bubble, QStringLiteral("bubble-status-help"));
        // The help object exists for all four statuses. What differs between them is whether it
        // becomes visible.
        ASSERT_NE(help, nullptr);
        // Away from the mark, then onto it.
        QTest::mouseMove(&w->window, QPoint(2, 2));
        // A case without help leaves the pointer on its mark. Handling the move away before the
        // next move makes the arrival a hover of its own.
        test::drainEvents();
        QTest::mouseMove(&w->window, mark->mapToScene(QPointF(mark->width() / 2, mark->height() / 2)).toPoint());
        if (c.help.isEmpty()) {
            // The result is dropped on purpose. The wait gives a help up to 900 ms to appear and
            // ends early if one does, and the check after it then fails.
            test::waitUntil([&] { return help->property("visible").toBool(); }, std::chrono::milliseconds(900));
            EXPECT_FALSE(help->property("visible").toBool());
            continue;
        }
        // A popup counts as opened once its enter transition is over, so the text, the font and
        // the grab below are taken from the finished popup and not from one still fading in.
        ASSERT_TRUE(test::waitUntil([&] { return help->property("opened").toBool(); }, std::chrono::seconds(3)));
        EXPECT_EQ(help->property("text").toString(), c.help);
        // In the footer's footnote size (the window's text size is the default).
        EXPECT_EQ(help->property("font").value<QFont>().pixelSize(), 13);
        w->expectDrawn(std::string("status-help-") + c.name);
        // The pointer leaves: the help goes.
        QTest::mouseMove(&w->window, QPoint(2, 2));
        // Waiting until it is hidden also covers the exit transition, so no help of this case is
        // left on the screen in the next one.
        EXPECT_TRUE(test::waitUntil([&] { return !help->property("visible").toBool(); }, std::chrono::seconds(3)));
    }
}

TEST_F(ConversationRenderTest, AnEmptyChatSaysSo) {
    auto w = open(true);
    ASSERT_TRUE(w->ready);
    EXPECT_TRUE(w->shows(QStringLiteral("conversation-empty")));
    EXPECT_EQ(w->text(QStringLiteral("conversation-empty")), QStringLiteral("Сообщений пока нет"));
    EXPECT_FALSE(w->shows(QStringLiteral("conversation-spinner")));
    EXPECT_FALSE(w->shows(QStringLiteral("conversation-transcript")));
    EXPECT_FALSE(w->shows(QStringLiteral("conversation-older")));
    // A screen reader reads the text where it is drawn.
    int read = 0;
    // Counts the elements that carry the text, have the static text role and are not marked
    // invisible. Exactly one is wanted: none means the text is never read out, two mean that it is
    // read twice.
    for (QAccessibleInterface* element : test::accessibleElements(w->window)) {
        if (element->text(QAccessible::Name) == QStringLiteral("Сообщений пока нет") &&
            element->role() == QAccessible::StaticText && !element->state().invisible) {
            ++read;
        }
    }
    EXPECT_EQ(read, 1);
    w->expectDrawn("empty-night");
}

// The transcript's ground: the backdrop tone with the chat tile repeated
// over it in the pattern tone, in both looks; the pattern takes no input
// and is not read out.
TEST_F(ConversationRenderTest, TheTranscriptLiesOnTheTiledPattern) {
    box->records = {test::incoming(1, "привет")};
    // Both rounds open a window on the same view. The view is therefore told it is gone at the end
    // of a round, so that the next open() shows it anew.
    for (const bool night : {false, true}) {
        SCOPED_TRACE(night ? "night" : "day");
        auto w = open(night);
        ASSERT_TRUE(w->ready);
        QQuickItem* pattern = w->item(QStringLiteral("conversation-pattern"));
        ASSERT_NE(pattern, nullptr);
        EXPECT_EQ(pattern->acceptedMouseButtons(), Qt::NoButton);
        // Accessible.ignored is an attached property. QQmlProperty can resolve the type name in it
        // only through the item's QML context; without the context the read gives an invalid
        // value, which turns into false.
        EXPECT_TRUE(QQmlProperty(pattern, QStringLiteral("Accessible.ignored"), qmlContext(pattern)).read().toBool());
        QQuickItem* ground = w->item(QStringLiteral("conversation-backdrop"));
        ASSERT_NE(ground, nullptr);
        test::drainEvents();
        const QImage image = w->window.grabWindow();
        // The backdrop's rectangle in scene coordinates, cut to the image so that the pixel loop
        // below stays within its bounds.
        const QRect area = ground->mapRectToScene(QRectF(0, 0, ground->width(), ground->height())).toRect() &
                           image.rect();
        // The shares counted below need an area of some size. With 10,001 pixels, for example, all
        // / 100 is 100, so at least 101 pixels of the pattern tone must be found.
        ASSERT_GT(area.width() * area.height(), 10000);
        const ClassicPalette colors(night);
        const QColor backdrop = colors.bubbleTint();
        const QColor tile = colors.patternTint();
        // Allows a difference of 6 in each colour channel: a red of 126 against 120 passes, 127
        // does not. The pattern is compared this way because pixels at the edge of a drawn shape
        // may be blended; the flat ground is compared exactly.
        const auto near = [](QColor a, QColor b) {
            return std::abs(a.red() - b.red()) <= 6 && std::abs(a.green() - b.green()) <= 6 &&
                   std::abs(a.blue() - b.blue()) <= 6;
        };
        int onBackdrop = 0;
        int onTile = 0;
        int all = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                ++all;
                if (c.rgb() == backdrop.rgb()) ++onBackdrop;
                if (near(c, tile)) ++onTile;
            }
        }
        // The bubble, the day chip and the tiles lie over the same area, so the ground is asked
        // for more than half of it and not for all of it.
        EXPECT_GT(onBackdrop, all / 2) << "the backdrop tone is the ground";
        EXPECT_GT(onTile, all / 100) << "no tiles of the pattern tone lie on it";
        w->expectDrawn(night ? "pattern-night" : "pattern-day");
        view.gone();
        test::drainEvents();
    }
}

TEST_F(ConversationRenderTest, TypingCountingSendingAndARefusedSend) {
    auto w = open();
    ASSERT_TRUE(w->ready);
    QObject* field = w->find(QStringLiteral("conversation-draft"));
    ASSERT_NE(field, nullptr);
    EXPECT_FALSE(w->shows(QStringLiteral("conversation-counter")));
    // With an empty draft there is nothing to send, so the button starts disabled.
    EXPECT_FALSE(w->item(QStringLiteral("conversation-send"))->isEnabled());

    struct Case {
        std::size_t length;
        QString counter;
        bool sendable;
    };
    // The cases stand on both sides of two limits. The counter is absent at 3599 and appears at
    // 3600; sending is allowed at 4000 and refused at 4001, where the counter's text also turns
    // into a request to shorten.
    for (const Case& c : {Case{3599, QString(), true}, Case{3600, QStringLiteral("3600/4000"), true},
                          Case{4000, QStringLiteral("4000/4000"), true},
                          Case{4001, QStringLiteral("Сократите сообщение · 4001/4000"), false}}) {
        SCOPED_TRACE(c.length);
        // An ASCII letter is one unit in the field's UTF-16 text and one byte in UTF-8, so the
        // length set here equals the draft's size however it is counted. A Cyrillic letter would
        // take two bytes in UTF-8.
        field->setProperty("text", QString(static_cast<qsizetype>(c.length), QLatin1Char('a')));
        test::drainEvents();
        // Even the text of 4001 reaches the draft whole. The message limit blocks the sending and
        // not the typing.
        EXPECT_EQ(view.draft().size(), c.length);
        EXPECT_EQ(w->shows(QStringLiteral("conversation-counter")), !c.counter.isEmpty());
        EXPECT_EQ(w->text(QStringLiteral("conversation-counter")), c.counter);
        // A screen reader reads the counter where it shows, and no empty one.
        if (!c.counter.isEmpty()) {
            EXPECT_TRUE(test::reachableNamed(w->window, c.counter));
        }
        EXPECT_EQ(w->item(QStringLiteral("conversation-send"))->isEnabled(), c.sendable);
    }
    w->expectDrawn("counter-over");

    field->setProperty("text", QStringLiteral("hello"));
    test::drainEvents();
    EXPECT_EQ(view.draft(), "hello");
    w->click(QStringLiteral("conversation-send"));
    // Stops the test if nothing was sent, since the next line reads element 0.
    ASSERT_EQ(box->sent.size(), 1u);
    EXPECT_EQ(box->sent[0].text, "hello");
    // The send has no answer yet, and the button stays disabled until there is one.
    EXPECT_FALSE(w->item(QStringLiteral("conversation-send"))->isEnabled());
    // Answers the waiting send with an error. After that the error row shows and the text is in
    // the field, so the user can try again without typing it anew.
    box->refuse(ClassicMailboxError::Code::unknownContact);
    test::drainEvents();
    EXPECT_TRUE(w->shows(QStringLiteral("conversation-error")));
    EXPECT_EQ(w->text(QStringLiteral("conversation-error")), QStringLiteral("Проверенный контакт не найден."));
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("hello"));
    w->expectDrawn("send-refused");
}

TEST_F(ConversationRenderTest, TheReplyMenuQuoteStripAndBanner) {
    StoredMessage answer = test::incoming(3, "ответ");
    const Bytes first = test::recordID(1);
    // A reply names its record by the hex of the id's 16 bytes, the same digits hexName() produces
    // but without a prefix.
    answer.content->reply = QByteArray(reinterpret_cast<const char*>(first.data()), 16).toHex().toStdString();
    box->records = {test::outgoing(1, "вопрос\nвторая строка"), test::incoming(2, "ещё"), answer};
    auto w = open();
    ASSERT_TRUE(w->ready);
    const QString answered = hexName("bubble-", 3);
    EXPECT_TRUE(qobject_cast<QQuickItem*>(w->inside(answered, QStringLiteral("bubble-quote")))->isVisible());
    EXPECT_EQ(w->textInside(answered, QStringLiteral("bubble-quote-author")), QStringLiteral("Вы"));
    // Record 1 has two lines, and the strip quotes just the first. Its author reads "Вы" because
    // that record is an outgoing one.
    EXPECT_EQ(w->textInside(answered, QStringLiteral("bubble-quote-excerpt")), QStringLiteral("вопрос"));
    EXPECT_EQ(w->textInside(answered, QStringLiteral("bubble-quote")), QStringLiteral("Ответ на: вопрос"));
    // A record that answers nothing still has the strip object, only hidden.
    EXPECT_FALSE(qobject_cast<QQuickItem*>(w->inside(hexName("bubble-", 2), QStringLiteral("bubble-quote")))->isVisible());
    EXPECT_FALSE(w->shows(QStringLiteral("conversation-banner")));

    // The entry is reached without opening the menu: findIn() follows QObject children as well as
    // child items, and that is how it gets into popups.
    QObject* reply = w->inside(hexName("bubble-", 2), QStringLiteral("bubble-menu-reply"));
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->property("text").toString(), QStringLiteral("Ответить"));
    // Invoking the signal runs the entry's handler just as a choice in the menu would. The result
    // is asserted because invokeMethod returns false when no such signal exists.
    ASSERT_TRUE(QMetaObject::invokeMethod(reply, "triggered"));
    test::drainEvents();
    EXPECT_TRUE(w->shows(QStringLiteral("conversation-banner")));
    EXPECT_EQ(w->text(QStringLiteral("conversation-banner-title")), QStringLiteral("Ответ · @bob"));
    EXPECT_EQ(w->text(QStringLiteral("conversation-banner-detail")), QStringLiteral("ещё"));
    EXPECT_TRUE(test::reachableNamed(w->window, QStringLiteral("Ответ · @bob")));
    EXPECT_TRUE(test::reachableNamed(w->window, QStringLiteral("ещё")));
    w->expectDrawn("reply-banner");

    w->click(QStringLiteral("conversation-banner-cancel"));
    EXPECT_FALSE(w->shows(QStringLiteral("conversation-banner")));
    EXPECT_FALSE(view.replyTo());
    // The closed banner must also leave the accessibility tree, or a screen reader would go on
    // announcing a reply that was cancelled.
    EXPECT_FALSE(test::reachableNamed(w->window, QStringLiteral("Ответ · @bob")));

    // A drag of 50 to the left only moves the bubble; one of 100 answers it.
    QQuickItem* target = w->item(hexName("bubble-", 1));
    ASSERT_NE(target, nullptr);
    // Taken once and used for both drags. That works because the bubble is back at offset 0 after
    // the first release, which is checked in between.
    const QPoint start = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    QTest::mousePress(&w->window, Qt::LeftButton, Qt::NoModifier, start);
    // The move is made in steps of 10, as a finger would do it. The bound of -20 only shows that
    // the bubble followed; it does not fix how far it lags behind the 50 of the pointer.
    for (int dx = 10; dx <= 50; dx += 10) QTest::mouseMove(&w->window, start - QPoint(dx, 0));
    EXPECT_LT(target->property("swipe").toDouble(), -20);
    QTest::mouseRelease(&w->window, Qt::LeftButton, Qt::NoModifier, start - QPoint(50, 0));
    test::drainEvents();
    EXPECT_FALSE(view.replyTo());
    EXPECT_EQ(target->property("swipe").toDouble(), 0);
    QTest::mousePress(&w->window, Qt::LeftButton, Qt::NoModifier, start);
    for (int dx = 10; dx <= 100; dx += 10) QTest::mouseMove(&w->window, start - QPoint(dx, 0));
    QTest::mouseRelease(&w->window, Qt::LeftButton, Qt::NoModifier, start - QPoint(100, 0));
    test::drainEvents();
    ASSERT_TRUE(view.replyTo());
    EXPECT_EQ(view.replyTo()->id, test::recordID(1));
    EXPECT_EQ(w->text(QStringLiteral("conversation-banner-title")), QStringLiteral("Ответ · Вы"));
}

// The banner's close mark has a size of its own: 15 px, semibold, at any
// text size, and it stays inside the button's fixed 36 px square.
TEST_F(ConversationRenderTest, TheBannersCloseMarkKeepsItsSizeInsideItsFrame) {
    box->records = {test::incoming(1, "Как дела?")};
    auto w = open();
    ASSERT_TRUE(w->ready);
    test::HandTextSize hand(&w->window);
    // Sets the reply directly on the view. The banner is all this test needs, so the menu and the
    // swipe are left out.
    view.setReplyTo(test::incoming(1, "Как дела?"));
    test::drainEvents();
    ASSERT_TRUE(w->shows(QStringLiteral("conversation-banner-cancel")));
    QQuickItem* cancel = w->item(QStringLiteral("conversation-banner-cancel"));
    ASSERT_NE(cancel, nullptr);
    // The mark is the button's content item. It is measured apart from the button, as the button's
    // 36 px say nothing about what is drawn inside.
    auto* mark = cancel->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(mark, nullptr);
    ASSERT_EQ(mark->property("text").toString(), QStringLiteral("\u2715"));
    for (const double scale : {1.0, 2.0, 3.0}) {
        SCOPED_TRACE(scale);
        hand.say(scale);
        test::drainEvents();
        const QFont font = mark->property("font").value<QFont>();
        // If the mark followed the text size, it would have 45 px at scale 3 and be taller than
        // the button's 36.
        EXPECT_EQ(font.pixelSize(), 15);
        EXPECT_EQ(font.weight(), QFont::DemiBold);
        EXPECT_DOUBLE_EQ(cancel->width(), 36);
        EXPECT_DOUBLE_EQ(cancel->height(), 36);
        const QRectF frame = cancel->mapRectToScene(QRectF(0, 0, cancel->width(), cancel->height()));
        const double inkWidth = mark->property("contentWidth").toDouble();
        const double inkHeight = mark->property("contentHeight").toDouble();
        const QPointF centre = mark->mapToScene(QPointF(mark->width() / 2, mark->height() / 2));
        // The text item may be larger than its glyph, so the drawn area is rebuilt from the
        // content size around the item's centre. A content of 14 by 20 in the middle of the
        // button, for instance, spans 11 to 25 across and 8 to 28 down, within 0 to 36.
        const QRectF drawn(centre.x() - inkWidth / 2, centre.y() - inkHeight / 2, inkWidth, inkHeight);
        EXPECT_TRUE(frame.contains(drawn)) << "the mark runs out of its frame";
    }
}

// A tap on the quote strip of a record at the tail brings the answered
// record, far up the page, to the middle of the list with the list's scroll
// animation: the list passes through the places between, then stops with
// the answered bubble centred.
TEST_F(ConversationRenderTest, ATapOnTheQuoteGlidesToTheAnsweredRecord) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer build draws a frame in a good part of the glide's 350 ms,
    // so the places on the way cannot be sampled there. The normal build
    // runs this test.
    GTEST_SKIP() << "too few frames drawn in the sanitizer build to see the glide";
#endif
    for (int n = 1; n <= 39; ++n) box->records.push_back(test::incoming(static_cast<std::uint8_t>(n), "m" + std::to_string(n)));
    StoredMessage answer = test::incoming(40, "ответ");
    const Bytes answered = test::recordID(5);
    answer.content->reply = QByteArray(reinterpret_cast<const char*>(answered.data()), 16).toHex().toStdString();
    box->records.push_back(answer);
    auto w = open();
    ASSERT_TRUE(w->ready);
    test::drainEvents();
    auto* rows = qobject_cast<QQuickItem*>(w->find(QStringLiteral("conversation-transcript")));
    ASSERT_NE(rows, nullptr);
    // The list settles at its tail first.
    double settled = -1;
    // Settled means the same contentY in two readings 50 ms apart, with at most 80 px of content
    // below the shown part. With a content of 2400, a list of 560 and contentY at 1800, 40 px
    // remain, which is enough. qWait() runs the event loop, so the layout goes on between the
    // readings.
    ASSERT_TRUE(test::waitUntil([&] {
        const double now = rows->property("contentY").toDouble();
        const double end = rows->property("originY").toDouble() + rows->property("contentHeight").toDouble();
        const bool still = now == settled && end - now - rows->height() <= 80;
        settled = now;
        QTest::qWait(50);
        return still;
    }));
    auto* strip = qobject_cast<QQuickItem*>(w->inside(hexName("bubble-", 40), QStringLiteral("bubble-quote")));
    ASSERT_NE(strip, nullptr);
    ASSERT_TRUE(strip->isVisible());
    // Where the list stands: its scroll from the top of its content (the
    // origin moves as rows of estimated height are laid out).
    const auto place = [&] { return rows->property("contentY").toDouble() - rows->property("originY").toDouble(); };
    // Read before the tap, as the upper end of the range in which the places on the way are looked
    // for.
    const double start = place();
    std::vector<double> passed;
    QTimer sampler;
    sampler.setInterval(5);
    // The timer fires while the waits below run the event loop, and each shot notes where the list
    // stands. The lambda refers to locals declared before the timer, so they outlive the
    // connection.
    QObject::connect(&sampler, &QTimer::timeout, [&] { passed.push_back(place()); });
    sampler.start();
    const QPoint tap = strip->mapToScene(QPointF(strip->width() / 2, strip->height() / 2)).toPoint();
    QTest::mouseClick(&w->window, Qt::LeftButton, Qt::NoModifier, tap);
    // A jump puts the list at its end while the tap is handled; a glide is
    // still far from it.
    const double afterTap = place();
    // The glide ends with the answered bubble in the middle of the list (a
    // slow build draws fewer frames on the way, not another end).
    QQuickItem* target = nullptr;
    // The bubble is looked up anew on each call, because a list view creates and drops its
    // delegates as it scrolls and an early pointer could be stale. The position is taken relative
    // to the list itself, so with a height of 560 the bubble's middle must lie between 260 and
    // 300.
    const auto centred = [&] {
        target = w->item(hexName("bubble-", 5));
        if (target == nullptr || !target->isVisible()) return false;
        const double middle = target->mapToItem(rows, QPointF(0, target->height() / 2)).y();
        return std::abs(middle - rows->height() / 2) <= 20;
    };
    ASSERT_TRUE(test::waitUntil(centred, std::chrono::seconds(10))) << "the list stands at " << place();
    // Checks once more after a pause, so that a list which was merely passing through the middle
    // does not count as having stopped there.
    QTest::qWait(100);
    sampler.stop();
    ASSERT_TRUE(centred()) << "the list moved on after the glide";
    const double end = place();
    // The two places must be more than 200 px apart; with less, the checks on the way between them
    // would mean little.
    ASSERT_LT(end, start - 200);
    w->expectDrawn("quote-glided");
    EXPECT_GT(afterTap, end + 100) << "the list jumped from " << start << " to " << afterTap << " at the tap";
    // On the way: a place strictly between where it stood and where it
    // stopped (a loaded machine draws few frames in the glide's 350 ms).
    std::set<long> between;
    for (const double y : passed) {
        // Leaves out 5 px at both ends, so that rounding or a sample taken at rest does not count
        // as a place on the way. From 1800 to 200, for instance, only samples above 205 and below
        // 1795 are kept.
        if (y < start - 5 && y > end + 5) between.insert(std::lround(y));
    }
    EXPECT_GE(between.size(), 1u) << "the list went from " << start << " to " << end << " with nothing between";
}

// Real drags on a bubble: the finger's path, in steps from the bubble's
// centre; the bubble's farthest offset on the way and whether the drag
// answered the record.
TEST_F(ConversationRenderTest, TheSwipeWeighsBothAxesAndIgnoresATakenDrag) {
    box->records = {test::incoming(1, "первое"), test::incoming(2, "второе")};
    auto w = open();
    ASSERT_TRUE(w->ready);
    struct Case {
        const char* name;
        std::vector<QPoint> path;  // after the press, the last point is the release
        bool moves;
        bool replies;
    };
    // The points are offsets from the press, not from one another. Multiplying before dividing
    // makes the last one exact: to (-60, 35) in 7 steps, the first point is (-8, 5) after
    // truncation and the seventh is (-60, 35).
    auto line = [](QPoint to, int steps) {
        std::vector<QPoint> out;
        for (int i = 1; i <= steps; ++i) out.push_back(QPoint(to.x() * i / steps, to.y() * i / steps));
        return out;
    };
    // Takes the first path by value, so left60 itself stays unchanged.
    auto join = [](std::vector<QPoint> a, const std::vector<QPoint>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<QPoint> left60 = line(QPoint(-60, 0), 6);
    const std::vector<QPoint> left100 = line(QPoint(-100, 0), 10);
    std::vector<QPoint> down35;
    for (int dy = 5; dy <= 35; dy += 5) down35.push_back(QPoint(-60, dy));
    // The last two paths end at the same point, 60 left and 35 down, and differ in the way there.
    // Going straight, the bubble never moves; going left first, it does move, and the later way
    // down takes the answer back.
    const Case cases[] = {
        {"100 to the left answers", left100, true, true},
        {"straight to 60 left and 35 down neither moves nor answers", line(QPoint(-60, 35), 7), false, false},
        {"60 left, then 35 down, answers no more", join(left60, down35), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case leaves a reply set on the view. It has to be cleared, or the cases that
        // expect no reply would find the old one.
        view.cancelReply();
        test::drainEvents();
        QQuickItem* target = w->item(hexName("bubble-", 1));
        ASSERT_NE(target, nullptr);
        const QPoint start = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        QTest::mousePress(&w->window, Qt::LeftButton, Qt::NoModifier, start);
        double farthest = 0;
        for (const QPoint& step : c.path) {
            QTest::mouseMove(&w->window, start + step);
            // Offsets to the left are negative, so the smallest value is the farthest. It starts
            // at 0 and stays there if the bubble never moves.
            farthest = std::min(farthest, target->property("swipe").toDouble());
        }
        QTest::mouseRelease(&w->window, Qt::LeftButton, Qt::NoModifier, start + c.path.back());
        test::drainEvents();
        EXPECT_EQ(farthest < 0, c.moves) << farthest;
        // The bubble stops at 72 px even when the pointer goes on to 100.
        EXPECT_GE(farthest, -72);
        EXPECT_EQ(view.replyTo().has_value(), c.replies);
        EXPECT_EQ(target->property("swipe").toDouble(), 0);
    }

}

// A drag taken away after 100 to the left (the list or another handler
// took over the pointer, which the handler hears as a cancelled grab): the
// release that follows answers nothing.
TEST_F(ConversationRenderTest, ACancelledSwipeAnswersNothing) {
    box->records = {test::incoming(1, "первое"), test::incoming(2, "второе")};
    auto w = open();
    ASSERT_TRUE(w->ready);
    QQuickItem* target = w->item(hexName("bubble-", 1));
    ASSERT_NE(target, nullptr);
    QObject* swipe = w->inside(hexName("bubble-", 1), QStringLiteral("bubble-swipe"));
    ASSERT_NE(swipe, nullptr);
    const QPoint start = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    QTest::mousePress(&w->window, Qt::LeftButton, Qt::NoModifier, start);
    for (int dx = 10; dx <= 100; dx += 10) QTest::mouseMove(&w->window, start - QPoint(dx, 0));
    // The bubble is at its limit here, and a plain release after this same path answers the
    // record, as the swipe cases show. What changes the outcome below is therefore the cancelled
    // grab.
    EXPECT_EQ(target->property("swipe").toDouble(), -72);
    // Emits the handler's own signal with the cancel transition. The mouse button stays down, so
    // the release that follows still arrives as an ordinary one. The argument types must match the
    // signal's signature, or the call returns false and the assert stops the test.
    ASSERT_TRUE(QMetaObject::invokeMethod(swipe, "grabChanged",
                                          Q_ARG(QPointingDevice::GrabTransition, QPointingDevice::CancelGrabExclusive),
                                          Q_ARG(QEventPoint, QEventPoint())));
    QTest::mouseRelease(&w->window, Qt::LeftButton, Qt::NoModifier, start - QPoint(100, 0));
    test::drainEvents();
    EXPECT_FALSE(view.replyTo().has_value());
    EXPECT_EQ(target->property("swipe").toDouble(), 0);
}

TEST_F(ConversationRenderTest, TheMenuOrderAndAReactionEntryOnlyWhenAllowed) {
    auto client = std::make_shared<test::FakeDeleteClient>();
    auto actions = std::make_shared<test::FakeConversationActions>(client->box);
    StoredMessage mine = test::outgoing(1, "моё");
    mine.content->reactions = std::vector<RecordReaction>{{"bob", {0x1F44D}, 10, "a"}};
    box->records = {mine};
    view.setActions(actions);
    ClassicDeleteSwitch deletion{client};
    view.setDeletion(&deletion, "alice");
    auto w = open();
    ASSERT_TRUE(w->ready);
    const QString bubble = hexName("bubble-", 1);
    QQuickItem* target = w->item(bubble);
    ASSERT_NE(target, nullptr);
    auto openMenu = [&] {
        const QPoint at = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        QTest::mouseClick(&w->window, Qt::RightButton, Qt::NoModifier, at);
        test::drainEvents();
    };
    // The entries shown, in the menu's order.
    QObject* menu = w->inside(bubble, QStringLiteral("bubble-menu"));
    ASSERT_NE(menu, nullptr);
    // The menu's count includes entries that are switched off, so an entry is listed only if it is
    // visible and has a height. The menu must be open for this, since items in a closed popup are
    // not visible.
    auto shown = [&] {
        QStringList names;
        const int count = menu->property("count").toInt();
        for (int i = 0; i < count; ++i) {
            QQuickItem* entry = nullptr;
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, i));
            if (entry != nullptr && entry->isVisible() && entry->height() > 0) names << entry->objectName();
        }
        return names;
    };
    openMenu();
    EXPECT_EQ(shown(), (QStringList{"bubble-menu-react-entry", "bubble-menu-reply", "bubble-menu-edit",
                                    "bubble-menu-delete"}));
    // The menu is closed again so that the next right click opens it afresh, with the entries of
    // the new state.
    QMetaObject::invokeMethod(menu, "close");
    test::drainEvents();

    // The key changed: no reactions, and no entry for them at all.
    view.setChangedKey(true);
    test::drainEvents();
    openMenu();
    // Replying goes away together with the reactions when the key has changed; editing and
    // deleting one's own message remain.
    EXPECT_EQ(shown(), (QStringList{"bubble-menu-edit", "bubble-menu-delete"}));
    QMetaObject::invokeMethod(menu, "close");
    test::drainEvents();
}

TEST_F(ConversationRenderTest, TheMessageMenuOpensFromTheKeyboardAndFromItsElement) {
    // Done before the window exists, so that the accessible elements made for its items come from
    // the installed kind.
    installAccessibleButtons();
    test::accessibilityOn();
    box->records = {test::incoming(1, "раз")};
    auto w = open();
    ASSERT_TRUE(w->ready);
    w->window.requestActivate();
    // Key events go to the item with active focus, and the window has to be active for that.
    // Activation is asynchronous, hence the wait.
    ASSERT_TRUE(test::waitUntil([&] { return w->window.isActive(); }));
    const QString bubble = hexName("bubble-", 1);
    QQuickItem* target = w->item(bubble);
    ASSERT_NE(target, nullptr);
    QObject* menu = w->inside(bubble, QStringLiteral("bubble-menu"));
    ASSERT_NE(menu, nullptr);
    // The bubble is one stop of Tab, its menu's entries are reached from it.
    EXPECT_TRUE(test::onTabChain(w->window, target)) << "Tab never reaches the bubble";
    for (const test::MenuWay& way : test::menuWays) {
        SCOPED_TRACE(way.name);
        // Puts the focus back on the bubble for each way, because the menu had the keyboard in the
        // round before.
        target->forceActiveFocus(Qt::TabFocusReason);
        way.open(w->window, target);
        test::drainEvents();
        EXPECT_TRUE(menu->property("visible").toBool()) << "the menu did not open";
        // The menu has the keyboard: Escape closes it.
        QTest::keyClick(&w->window, Qt::Key_Escape);
        test::drainEvents();
        EXPECT_FALSE(menu->property("visible").toBool()) << "Escape left the menu open";
        // If Escape failed, the expectation above is recorded and the loop goes on. Closing the
        // menu here lets the next way start from a closed one all the same.
        QMetaObject::invokeMethod(menu, "close");
        test::drainEvents();
    }
}

// A transcript ten times as long as the screen shows (a page of messages
// of many lines each), from the keyboard: Backtab goes from the newest
// bubble through every one to the oldest and Tab back, and the bubble that
// has the keyboard is always within the list's shown band.
TEST_F(ConversationRenderTest, TabGoesThroughEveryBubbleOfALongTranscriptEachShownInTurn) {
    // Twelve lines are added to the first, so each message has 13. The height check below depends
    // on this length.
    std::string lines;
    for (int line = 0; line < 12; ++line) lines += "\nещё одна строка";
    for (int n = 1; n <= 50; ++n) {
        box->records.push_back(test::incoming(static_cast<std::uint8_t>(n), "m" + std::to_string(n) + lines));
    }
    auto w = open();
    ASSERT_TRUE(w->ready);
    w->window.requestActivate();
    ASSERT_TRUE(test::waitUntil([&] { return w->window.isActive(); }));
    auto* rows = qobject_cast<QQuickItem*>(w->find(QStringLiteral("conversation-transcript")));
    ASSERT_NE(rows, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return w->item(hexName("bubble-", 50)) != nullptr; }));
    (void)w->window.grabWindow();
    ASSERT_GT(rows->property("contentHeight").toReal(), 10 * rows->height()) << "the transcript is not ten screens long";
    // Turns an object name back into the record's number, so that the order of the focus can be
    // compared as plain integers. A null item or one that is not a bubble gives -1.
    std::map<QString, int> numbers;
    for (int n = 1; n <= 50; ++n) numbers[hexName("bubble-", static_cast<std::uint8_t>(n))] = n;
    const auto number = [&](const QQuickItem* item) {
        const auto found = item != nullptr ? numbers.find(item->objectName()) : numbers.end();
        return found == numbers.end() ? -1 : found->second;
    };
    // The whole bubble has to lie within the list, top and bottom, with half a pixel allowed for
    // fractional positions. A bubble taller than the list could never pass.
    const auto shownInList = [&](const QQuickItem* item) {
        const QRectF band = item->mapRectToItem(rows, QRectF(0, 0, item->width(), item->height()));
        return band.top() >= -0.5 && band.bottom() <= rows->height() + 0.5;
    };
    ASSERT_TRUE(test::waitUntil([&] { return w->item(hexName("bubble-", 50)) != nullptr; }));
    w->item(hexName("bubble-", 50))->forceActiveFocus(Qt::TabFocusReason);
    struct Way {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int step;
    };
    // Backtab is sent with Shift held, as a keyboard does it.
    const Way ways[] = {{"Backtab", Qt::Key_Backtab, Qt::ShiftModifier, -1}, {"Tab", Qt::Key_Tab, Qt::NoModifier, 1}};
    // Carried over from one way to the next: Backtab takes it from 50 down to 1, and Tab starts
    // from there and brings it back to 50.
    int expected = 50;
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        ASSERT_EQ(number(w->window.activeFocusItem()), expected);
        // Stops at the first and the last bubble, so no key is pressed that would take the focus
        // out of the transcript. That makes 49 presses each way.
        while (expected + way.step >= 1 && expected + way.step <= 50) {
            QTest::keyClick(&w->window, way.key, way.modifiers);
            test::drainEvents();
            expected += way.step;
            QQuickItem* focused = w->window.activeFocusItem();
            // An assert, since after one wrong step each later number would be off as well.
            ASSERT_EQ(number(focused), expected) << "the keyboard left the bubbles at " << expected - way.step;
            EXPECT_TRUE(shownInList(focused)) << "bubble " << expected << " has the keyboard off the screen";
        }
    }
}

// The quote strip's jump to the answered record without a pointer: Return
// on the bubble that has the keyboard, and the press of its element.
TEST_F(ConversationRenderTest, TheQuoteJumpsFromTheKeyboardAndFromTheElement) {
    installAccessibleButtons();
    test::accessibilityOn();
    StoredMessage answer = test::incoming(3, "ответ");
    const Bytes first = test::recordID(1);
    answer.content->reply = QByteArray(reinterpret_cast<const char*>(first.data()), 16).toHex().toStdString();
    box->records = {test::outgoing(1, "вопрос"), test::incoming(2, "ещё"), answer};
    auto w = open();
    ASSERT_TRUE(w->ready);
    w->window.requestActivate();
    ASSERT_TRUE(test::waitUntil([&] { return w->window.isActive(); }));
    QQuickItem* target = w->item(hexName("bubble-", 3));
    ASSERT_NE(target, nullptr);
    // The object that the bubble asks to move the list. Listening to its signals shows that a jump
    // was requested without waiting for any scrolling.
    auto* transcript = target->property("transcript").value<QObject*>();
    ASSERT_NE(transcript, nullptr);
    struct Way {
        const char* name;
        // The lambdas return nothing, so they may use ASSERT. A failure in one leaves just that
        // lambda, and the count after it then fails too.
        std::function<void()> press;
    };
    const Way ways[] = {
        {"Return",
         [&] {
             target->forceActiveFocus(Qt::TabFocusReason);
             QTest::keyClick(&w->window, Qt::Key_Return);
         }},
        {"the element's press",
         [&] {
             QAccessibleInterface* element = QAccessible::queryAccessibleInterface(target);
             ASSERT_NE(element, nullptr);
             ASSERT_NE(element->actionInterface(), nullptr);
             // The press must be offered in the element's list of actions as well as work, because
             // assistive tools choose from that list.
             EXPECT_TRUE(element->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
             element->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
         }},
    };
    EXPECT_TRUE(test::onTabChain(w->window, target)) << "Tab never reaches the bubble";
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // New spies for each way, so the counts start at zero. The old SIGNAL form is used because
        // the object is known only as a QObject.
        QSignalSpy glide(transcript, SIGNAL(glideRequested(int)));
        QSignalSpy centre(transcript, SIGNAL(centreRequested(int)));
        way.press();
        test::drainEvents();
        // Either request will do, a glide or a direct centring, but there must be exactly one:
        // zero means that the press did nothing, two that it was handled twice.
        EXPECT_EQ(glide.count() + centre.count(), 1) << "no jump to the answered record";
    }
}

TEST_F(ConversationRenderTest, ABubbleIsReadOutWholeUnlessItHoldsAFile) {
    StoredMessage mine = test::outgoing(1, "привет");
    mine.status = MessageStatus::delivered;
    mine.content->reactions = std::vector<RecordReaction>{{"bob", {0x1F44D}, 10, "a"}};
    box->records = {mine};
    auto w = open();
    ASSERT_TRUE(w->ready);
    QQuickItem* target = w->item(hexName("bubble-", 1));
    ASSERT_NE(target, nullptr);
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(target);
    ASSERT_NE(element, nullptr);
    // The time is read from the drawn label and put into the expected sentence, so the test does
    // not fix its format or its value.
    const QString time = w->textInside(hexName("bubble-", 1), QStringLiteral("bubble-time"));
    // The one reaction's chip keeps its count of one.
    EXPECT_EQ(element->text(QAccessible::Name),
              QString::fromUtf8("привет, \U0001F44D 1, ") + time + QStringLiteral(", ✓✓ Доставлено"));
    // With children of its own, the element would have its text, time and status read a second
    // time after the whole sentence.
    EXPECT_EQ(element->childCount(), 0) << "the bubble's parts are one element";
    // The chip's name ends in the reaction's code point in lowercase hex, so 0x1F44D gives 1f44d.
    auto* chip = qobject_cast<QQuickItem*>(w->inside(hexName("bubble-", 1), QStringLiteral("bubble-chip-1f44d")));
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(QQmlProperty::read(chip, QStringLiteral("Accessible.name"), qmlContext(chip)).toString(),
              QString::fromUtf8("\U0001F44D 1"));
}

TEST_F(ConversationRenderTest, NoticeRowsAndTheDraftRetry) {
    box->records = {test::incoming(1, "раз")};
    // Opening the stored draft fails from the start, which gives the problem row and its retry
    // button.
    box->failSnapshot = true;
    box->problem = "Очередь к собеседнику переполнена.";
    box->notice = "Сообщение сохранено до следующего входа.";
    auto w = open();
    ASSERT_TRUE(w->ready);
    EXPECT_EQ(w->text(QStringLiteral("conversation-draft-problem")), QStringLiteral("Не удалось открыть черновик."));
    EXPECT_TRUE(w->shows(QStringLiteral("conversation-draft-retry")));
    EXPECT_EQ(w->text(QStringLiteral("conversation-draft-retry")), QStringLiteral("Повторить"));
    // The field stays locked until the draft has been read, so nothing can be typed over a text
    // that is still unknown.
    EXPECT_FALSE(w->item(QStringLiteral("conversation-draft"))->isEnabled());
    EXPECT_EQ(w->text(QStringLiteral("conversation-queue-problem")), QStringLiteral("Очередь к собеседнику переполнена."));
    EXPECT_FALSE(w->shows(QStringLiteral("conversation-key-notice")));
    EXPECT_FALSE(w->shows(QStringLiteral("conversation-history-error")));

    view.setChangedKey(true);
    test::drainEvents();
    EXPECT_TRUE(w->shows(QStringLiteral("conversation-key-notice")));
    EXPECT_EQ(w->text(QStringLiteral("conversation-key-notice")),
              QStringLiteral("Ключи собеседника изменились. Сверьте отпечаток перед отправкой."));
    // The changed key is still set here. The mismatch takes over the text of the same row and does
    // not add a second one.
    view.setDeveloper(ClassicDeveloperState::mismatch);
    test::drainEvents();
    EXPECT_EQ(w->text(QStringLiteral("conversation-key-notice")),
              QString::fromStdString(ClassicDeveloper::mismatch("bob")));
    view.setDeveloper(ClassicDeveloperState::yes);
    view.setChangedKey(false);
    test::drainEvents();
    EXPECT_FALSE(w->shows(QStringLiteral("conversation-key-notice")));

    // The retained notice closes at once and the mailbox forgets it.
    EXPECT_EQ(w->text(QStringLiteral("conversation-retained-notice")),
              QStringLiteral("Сообщение сохранено до следующего входа."));
    EXPECT_EQ(w->text(QStringLiteral("conversation-retained-notice-close")), QStringLiteral("Скрыть"));
    w->click(QStringLiteral("conversation-retained-notice-close"));
    EXPECT_FALSE(w->shows(QStringLiteral("conversation-retained-notice")));
    EXPECT_EQ(box->dismissals, 1);
    // Another pass reads the box again, and the closed notice must not come back with it.
    poll();
    EXPECT_FALSE(w->shows(QStringLiteral("conversation-retained-notice")));

    // Makes the next read of the history fail. The error is shown beside the page already loaded,
    // and it goes with a later pass that succeeds, at the end of the test.
    box->failHistory = 1;
    poll();
    EXPECT_EQ(w->text(QStringLiteral("conversation-history-error")), QStringLiteral("Не удалось прочитать историю."));
    EXPECT_TRUE(w->shows(hexName("bubble-", 1)));  // the page on show stays
    w->expectDrawn("notices");

    // The retry button is hidden while the link is rebuilt.
    view.setReconnecting(true);
    test::drainEvents();
    EXPECT_FALSE(w->shows(QStringLiteral("conversation-draft-retry")));
    view.setReconnecting(false);
    test::drainEvents();

    EXPECT_TRUE(w->shows(QStringLiteral("conversation-draft-retry")));
    // Has to come before the click, or the retry would run into the same failure again.
    box->failSnapshot = false;
    w->click(QStringLiteral("conversation-draft-retry"));
    // The click drains the events itself, and that is enough for the draft to open; no tick of the
    // clock is needed.
    EXPECT_FALSE(w->shows(QStringLiteral("conversation-draft-problem")));
    EXPECT_TRUE(w->item(QStringLiteral("conversation-draft"))->isEnabled());
    poll();
    EXPECT_FALSE(w->shows(QStringLiteral("conversation-history-error")));
}

TEST_F(ConversationRenderTest, OlderPagesAndTheWayBack) {
    // More than one page holds, so the newest page offers a way to older records. One step back
    // reaches the start of the chat, so two pages cover all 60.
    for (int n = 1; n <= 60; ++n) {
        StoredMessage r = test::incoming(static_cast<std::uint8_t>(n), "m" + std::to_string(n));
        box->records.push_back(r);
    }
    auto w = open();
    ASSERT_TRUE(w->ready);
    EXPECT_TRUE(w->shows(QStringLiteral("conversation-older")));
    EXPECT_EQ(w->text(QStringLiteral("conversation-older")), QStringLiteral("Предыдущие сообщения"));
    EXPECT_FALSE(w->shows(QStringLiteral("conversation-newest")));
    EXPECT_FALSE(w->shows(QStringLiteral("conversation-latest-arrow")));

    w->click(QStringLiteral("conversation-older"));
    // A value in before() marks a page that is not the newest. It is empty again after the way
    // back.
    EXPECT_TRUE(view.before().has_value());
    EXPECT_TRUE(w->shows(QStringLiteral("conversation-newest")));
    EXPECT_EQ(w->text(QStringLiteral("conversation-newest")), QStringLiteral("К последним сообщениям"));
    EXPECT_FALSE(w->shows(QStringLiteral("conversation-older")));  // the start of the chat
    EXPECT_FALSE(w->shows(QStringLiteral("conversation-latest-arrow")));
    w->expectDrawn("older-page");

    w->click(QStringLiteral("conversation-newest"));
    EXPECT_FALSE(view.before().has_value());
    EXPECT_FALSE(w->shows(QStringLiteral("conversation-newest")));
    // Checked first because the next line looks into the optional page; its last record must be
    // the newest one, number 60.
    ASSERT_TRUE(view.history());
    EXPECT_EQ(view.history()->records.back().id, test::recordID(60));
}

TEST_F(ConversationRenderTest, ARefusedKeystrokeLeavesTheFieldAsItWas) {
    auto w = open();
    ASSERT_TRUE(w->ready);
    QObject* field = w->find(QStringLiteral("conversation-draft"));
    ASSERT_NE(field, nullptr);
    field->setProperty("text", QStringLiteral("черновик"));
    test::drainEvents();
    // Longer than a draft may be. The 4001 characters that are too many for a message are still
    // taken as a draft, but 8001 are refused.
    field->setProperty("text", QString(8001, QLatin1Char('a')));
    test::drainEvents();
    EXPECT_EQ(view.draft(), "черновик");
    // The field had taken the long text by itself, so it has to be set back to the view's draft;
    // otherwise the screen and the view would hold different texts.
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("черновик"));
    EXPECT_EQ(w->text(QStringLiteral("conversation-draft-problem")),
              QStringLiteral("Текст слишком длинный для черновика."));
    field->setProperty("text", QStringLiteral("черновик!"));
    test::drainEvents();
    // The next text that is accepted clears the message, with no step of its own to dismiss it.
    EXPECT_FALSE(w->shows(QStringLiteral("conversation-draft-problem")));
    EXPECT_EQ(box->staged.back(), "черновик!");
}

TEST_F(ConversationRenderTest, TheListStartsAtItsTailAndTheArrowBringsItBack) {
    for (int n = 1; n <= 40; ++n) box->records.push_back(test::incoming(static_cast<std::uint8_t>(n), "m" + std::to_string(n)));
    auto w = open();
    ASSERT_TRUE(w->ready);
    test::drainEvents();
    auto* rows = qobject_cast<QQuickItem*>(w->find(QStringLiteral("conversation-transcript")));
    ASSERT_NE(rows, nullptr);
    // True while at most 80 px of content lie below the shown part. With an origin of 0, a content
    // of 2000, a list of 560 and contentY at 1400, 40 px are left and this still counts as the
    // tail.
    auto atTail = [&] {
        const double bottom = rows->property("contentY").toDouble() + rows->height();
        const double end = rows->property("originY").toDouble() + rows->property("contentHeight").toDouble();
        return end - bottom <= 80;
    };
    EXPECT_TRUE(atTail());
    EXPECT_FALSE(w->shows(QStringLiteral("conversation-latest-arrow")));

    // The reader scrolls to the start: the view stops following.
    rows->setProperty("contentY", rows->property("originY").toDouble() - 8);
    test::drainEvents();
    // The scroll position alone ends the following. The arrow appears with it, and pressing the
    // arrow restores both the position and the flag.
    EXPECT_FALSE(view.follow().followingLatest);
    EXPECT_TRUE(w->shows(QStringLiteral("conversation-latest-arrow")));
    w->expectDrawn("scrolled-up");

    w->click(QStringLiteral("conversation-latest-arrow"));
    test::drainEvents();
    EXPECT_TRUE(view.follow().followingLatest);
    EXPECT_TRUE(atTail());
    EXPECT_FALSE(w->shows(QStringLiteral("conversation-latest-arrow")));
}


// A screen reader reaches every warning row and day chip by its text: a
// plain text on its own is no element of the window's tree.
TEST_F(ConversationRenderTest, WarningRowsAndDayChipsAreReadOut) {
    box->records = {test::incoming(1, "раз")};
    box->problem = "Очередь к собеседнику переполнена.";
    box->notice = "Сообщение сохранено до следующего входа.";
    auto w = open();
    ASSERT_TRUE(w->ready);
    view.setChangedKey(true);
    // Set after open(), so that the first page is read and its day chip drawn. The failing pass
    // then adds the error row while the page stays.
    box->failHistory = 1;
    poll();
    struct Case {
        QString row;
        QString text;  // empty: the day's own label as drawn
    };
    const Case cases[] = {
        {QStringLiteral("conversation-key-notice"),
         QStringLiteral("Ключи собеседника изменились. Сверьте отпечаток перед отправкой.")},
        {QStringLiteral("conversation-history-error"), QStringLiteral("Не удалось прочитать историю.")},
        {QStringLiteral("conversation-queue-problem"), QStringLiteral("Очередь к собеседнику переполнена.")},
        {QStringLiteral("conversation-retained-notice"), QStringLiteral("Сообщение сохранено до следующего входа.")},
        {hexName("day-", 1), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row.toStdString());
        ASSERT_TRUE(w->shows(c.row));
        // The day's label is not fixed by the test, so it is taken from the screen. For that row
        // the comparison below is trivial, and the search in the accessibility tree is the real
        // check.
        const QString text = c.text.isEmpty() ? w->text(c.row) : c.text;
        // An empty label would match itself in the next check and give the search nothing to look
        // for.
        ASSERT_FALSE(text.isEmpty());
        EXPECT_EQ(w->text(c.row), text);
        EXPECT_TRUE(test::reachableNamed(w->window, text));
    }
}

}  // namespace
}  // namespace qel::testing
