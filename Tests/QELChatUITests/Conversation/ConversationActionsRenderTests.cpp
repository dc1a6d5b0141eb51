// The conversation's delete controls, edits and reactions drawn offscreen:
// the stranger and offer rows, the bubble menu's entries and reaction
// submenu, the chips, the edit banner and the delete question, with exact
// texts and grabs that are not blank.

#include "../Root/ContrastProbe.h"
#include "AccessibleTree.h"
#include "EmojiPixels.h"
#include "ConversationRender.h"
#include "FakeConversationActions.h"
#include "FakeConversationMailbox.h"
#include "HandTextSize.h"
#include "Records.h"

#include <QAccessible>
#include <QFont>
#include <QFontMetricsF>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace qel::testing {
namespace {

QString hexName(const char* prefix, std::uint8_t n) {
    const Bytes id = test::recordID(n);
    return QString::fromLatin1(prefix) +
           QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(id.data()), 16).toHex());
}

QString u(const char* text) { return QString::fromUtf8(text); }

class ConversationActionsRender : public ::testing::Test {
protected:
    ConversationActionsRender() {
        view.setActions(actions);
        view.setDeletion(&deletion, "alice");
    }
    ~ConversationActionsRender() override {
        view.gone();
        test::drainEvents();
        clock->tick();
        // A draft the screen left waiting to be written is written, so that
        // no task is left awaiting the mailbox past the test.
        box->writeDrafts();
        test::drainEvents();
    }
    std::unique_ptr<ConversationWindow> open() {
        auto window = std::make_unique<ConversationWindow>(view);
        EXPECT_TRUE(window->ready) << window->errors.toStdString();
        view.shown();
        test::drainEvents();
        return window;
    }
    bool visible(QObject* object) {
        auto* item = qobject_cast<QQuickItem*>(object);
        return item != nullptr && item->isVisible();
    }

    std::shared_ptr<test::FakeConversationMailbox> box = std::make_shared<test::FakeConversationMailbox>();
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    std::shared_ptr<test::FakeDeleteClient> client = std::make_shared<test::FakeDeleteClient>();
    std::shared_ptr<test::FakeConversationActions> actions =
        std::make_shared<test::FakeConversationActions>(client->box);
    ClassicDeleteSwitch deletion{client};
    ClassicConversationView view{box, "bob", clock};
};

TEST_F(ConversationActionsRender, StrangerAndOfferRows) {
    client->box->contact = {false, true, false, false};
    client->box->consent = {false, true, true, false};
    box->records = {test::incoming(1, "привет")};
    auto w = open();
    ASSERT_TRUE(w->ready);
    EXPECT_EQ(w->text(QStringLiteral("conversation-stranger")), u("Этого человека нет в ваших контактах"));
    EXPECT_EQ(w->text(QStringLiteral("chat-add-contact")), u("Добавить в контакты"));
    EXPECT_EQ(w->text(QStringLiteral("conversation-offer")),
              u("@bob предлагает разрешить удаление сообщений в этом чате"));
    EXPECT_EQ(w->text(QStringLiteral("chat-delete-accept")), u("Согласиться"));
    EXPECT_EQ(w->text(QStringLiteral("chat-delete-decline")), u("Отказаться"));
    w->expectDrawn("offer-rows");

    client->box->consent = {true, true, false, false};
    w->click(QStringLiteral("chat-delete-accept"));
    EXPECT_EQ(client->box->count("setDeleteConsentOn"), 1);
    EXPECT_FALSE(w->shows(QStringLiteral("conversation-offer")));
    w->click(QStringLiteral("chat-add-contact"));
    EXPECT_EQ(client->box->count("addContact"), 1);
    EXPECT_FALSE(w->shows(QStringLiteral("conversation-stranger")));
}

// Where the rows put their parts, as drawn: the stranger and offer rows
// hold their text on top and their buttons under it, their titles starting
// at the text's leading edge and the offer's two 14 apart, padded 10 across and 6 down; a row with a close
// mark is padded on its leading side only, so the mark's 32-point frame
// ends at the row's trailing edge and sets the row's height.
TEST_F(ConversationActionsRender, NoticeRowsStackTheirButtonsAndPadTheCloseMarkOnTheLeadingSideOnly) {
    client->box->contact = {false, true, false, false};
    client->box->consent = {false, true, true, false};
    box->records = {test::incoming(1, "привет")};
    box->notice = "Сообщение сохранено до следующего входа.";
    auto w = open();
    ASSERT_TRUE(w->ready);
    auto drawn = [&](QObject* object) {
        auto* item = qobject_cast<QQuickItem*>(object);
        EXPECT_TRUE(item != nullptr && item->isVisible());
        return item == nullptr ? QRectF() : QRectF(item->mapToScene(QPointF(0, 0)), item->size());
    };
    struct Case {
        QString row;
        std::vector<QString> buttons;
    };
    const Case cases[] = {
        {QStringLiteral("conversation-stranger"), {QStringLiteral("chat-add-contact")}},
        {QStringLiteral("conversation-offer"), {QStringLiteral("chat-delete-accept"), QStringLiteral("chat-delete-decline")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row.toStdString());
        const QRectF row = drawn(w->find(c.row));
        const QRectF text = drawn(w->inside(c.row, QStringLiteral("notice-text")));
        EXPECT_NEAR(row.width(), w->window.width(), 0.5);
        EXPECT_NEAR(text.left(), row.left() + 10, 0.5);
        EXPECT_NEAR(text.right(), row.right() - 10, 0.5);
        EXPECT_NEAR(text.top(), row.top() + 6, 0.5);
        QRectF previous;
        for (const QString& name : c.buttons) {
            SCOPED_TRACE(name.toStdString());
            const QRectF button = drawn(w->find(name));
            // The button's title, not only its frame, starts at the text's edge.
            const QRectF title = drawn(w->find(name)->property("contentItem").value<QQuickItem*>());
            EXPECT_NEAR(button.top(), text.bottom() + 6, 0.5);
            if (previous.isNull()) {
                EXPECT_NEAR(title.left(), text.left(), 0.5);
            } else {
                EXPECT_NEAR(title.left(), previous.right() + 14, 0.5);
            }
            EXPECT_NEAR(row.bottom(), button.bottom() + 6, 0.5);
            EXPECT_EQ(w->find(name)->property("font").value<QFont>().weight(), QFont::DemiBold);
            EXPECT_EQ(w->find(name)->property("font").value<QFont>().pixelSize(), 15);
            previous = title;
        }
    }

    const QString retained = QStringLiteral("conversation-retained-notice");
    const QRectF row = drawn(w->find(retained));
    const QRectF text = drawn(w->inside(retained, QStringLiteral("notice-text")));
    const QRectF close = drawn(w->find(QStringLiteral("conversation-retained-notice-close")));
    EXPECT_NEAR(text.left(), row.left() + 6, 0.5);
    EXPECT_NEAR(close.right(), row.right(), 0.5);
    EXPECT_NEAR(close.left(), text.right() + 6, 0.5);
    EXPECT_NEAR(close.width(), 32, 0.5);
    EXPECT_NEAR(close.height(), 32, 0.5);
    EXPECT_NEAR(row.height(), std::max(text.height(), 32.0), 0.5);
    EXPECT_NEAR(close.center().y(), row.center().y(), 0.5);
    EXPECT_NEAR(text.center().y(), row.center().y(), 0.5);
    w->expectDrawn("notice-layout");
}

// Every warning row at once: above the transcript the key warning, the
// stranger row and the offer row; under it the history error, the queue
// problem, the retained notice, the deletion note, the error row and the
// draft problem, each drawn below the one before, across the full width.
TEST_F(ConversationActionsRender, AllWarningRowsShowTogetherInTheirOrder) {
    client->box->contact = {false, true, false, false};
    client->box->consent = {false, true, true, false};
    box->records = {test::incoming(1, "привет"), test::outgoing(2, "ответ")};
    box->notice = "Сохранено.";
    box->problem = "Очередь.";
    box->failSnapshot = true;
    auto w = open();
    ASSERT_TRUE(w->ready);
    ASSERT_TRUE(view.history());
    actions->editRefusalText = "Сообщение уже нельзя изменить: прошло больше 5 минут";
    view.beginEdit(view.history()->records.back());
    test::drainEvents();
    actions->count.peer = 1;  // the peer deleted a message: the switch says so
    clock->tick();
    test::drainEvents();
    box->failHistory = 1;
    view.setChangedKey(true);
    clock->tick();
    test::drainEvents();
    (void)w->window.grabWindow();  // lays out what came since the last frame

    const char* const rows[] = {"conversation-key-notice",      "conversation-stranger",
                                "conversation-offer",           "conversation-transcript-area",
                                "conversation-history-error",   "conversation-queue-problem",
                                "conversation-retained-notice", "conversation-deletion-note",
                                "conversation-error",           "conversation-draft-problem"};
    double below = -1;
    for (const char* name : rows) {
        SCOPED_TRACE(name);
        QQuickItem* row = w->item(QString::fromLatin1(name));
        ASSERT_NE(row, nullptr);
        ASSERT_TRUE(row->isVisible() && row->height() > 0);
        const QRectF drawn(row->mapToScene(QPointF(0, 0)), row->size());
        EXPECT_GE(drawn.top(), below - 0.5);
        EXPECT_NEAR(drawn.width(), w->window.width(), 0.5);
        below = drawn.bottom();
    }
    w->expectDrawn("all-warning-rows");
}

TEST_F(ConversationActionsRender, ChipsAndTheReactionSubmenu) {
    StoredMessage liked = test::outgoing(1, "смотри");
    liked.content->reactions =
        std::vector<RecordReaction>{{"bob", {0x1F44D}, 10, "a"}, {"alice", {0x1F44D}, 11, "b"}};
    liked.content->edited = 1;
    box->records = {liked, test::incoming(2, "ок")};
    auto w = open();
    ASSERT_TRUE(w->ready);
    const QString bubble = hexName("bubble-", 1);
    QObject* chip = w->inside(bubble, QStringLiteral("bubble-chip-1f44d"));
    ASSERT_NE(chip, nullptr);
    EXPECT_TRUE(visible(chip));
    EXPECT_EQ(chip->property("text").toString(), u("\U0001F44D 2"));
    EXPECT_TRUE(chip->property("mine").toBool());
    EXPECT_EQ(w->textInside(bubble, QStringLiteral("bubble-edited")), u("изменено"));
    EXPECT_FALSE(visible(w->inside(hexName("bubble-", 2), QStringLiteral("bubble-chips"))));

    QObject* menu = w->inside(bubble, QStringLiteral("bubble-menu"));
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(QMetaObject::invokeMethod(menu, "open"));
    test::drainEvents();
    QObject* reactions = w->inside(bubble, QStringLiteral("bubble-menu-react"));
    ASSERT_NE(reactions, nullptr);
    EXPECT_EQ(reactions->property("title").toString(), u("Реакция"));
    ASSERT_TRUE(QMetaObject::invokeMethod(reactions, "open"));
    test::drainEvents();
    const struct {
        const char* name;
        const char* text;
        bool own;
    } quick[] = {{"bubble-react-1f44d", "\U0001F44D", true}, {"bubble-react-2764", "\u2764\uFE0F", false},
                 {"bubble-react-1f602", "\U0001F602", false}, {"bubble-react-1f62e", "\U0001F62E", false},
                 {"bubble-react-1f622", "\U0001F622", false}, {"bubble-react-1f525", "\U0001F525", false}};
    for (const auto& q : quick) {
        SCOPED_TRACE(q.name);
        QObject* item = w->inside(bubble, QString::fromLatin1(q.name));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->property("text").toString(), u(q.text));
        EXPECT_EQ(item->property("own").toBool(), q.own);
    }
    // The own emoji's item draws its tick before the emoji: dark strokes in
    // the icon's square at the start of the item's label.
    {
        test::drainEvents();
        const QImage image = w->window.grabWindow();
        auto* item = qobject_cast<QQuickItem*>(w->inside(bubble, QStringLiteral("bubble-react-1f44d")));
        ASSERT_NE(item, nullptr);
        auto* label = item->property("contentItem").value<QQuickItem*>();
        ASSERT_NE(label, nullptr);
        constexpr double side = 24;  // the menu's icon size
        const QRect square = label->mapRectToScene(QRectF(0, (label->height() - side) / 2, side, side)).toAlignedRect();
        int strokes = 0;
        for (int y = square.top(); y <= square.bottom(); ++y) {
            for (int x = square.left(); x <= square.right(); ++x) strokes += qGray(image.pixel(x, y)) < 90;
        }
        EXPECT_GT(strokes, 20) << "no tick drawn beside the own emoji";
    }
    QObject* clear = w->inside(bubble, QStringLiteral("bubble-react-clear"));
    ASSERT_NE(clear, nullptr);
    EXPECT_TRUE(visible(clear));
    EXPECT_EQ(clear->property("text").toString(), u("Убрать мои реакции"));
    EXPECT_EQ(w->textInside(bubble, QStringLiteral("bubble-menu-edit")), u("Изменить"));
    EXPECT_EQ(w->textInside(bubble, QStringLiteral("bubble-menu-delete")), u("Удалить…"));
    w->expectDrawn("reaction-submenu");

    ASSERT_TRUE(QMetaObject::invokeMethod(w->inside(bubble, QStringLiteral("bubble-react-1f602")), "triggered"));
    ASSERT_TRUE(QMetaObject::invokeMethod(clear, "triggered"));
    test::drainEvents();
    ASSERT_EQ(actions->reactions.size(), 2u);
    EXPECT_EQ(actions->reactions[0].second, std::optional<std::uint32_t>(0x1F602));
    EXPECT_EQ(actions->reactions[1].second, std::nullopt);
}

TEST_F(ConversationActionsRender, EditBannerAndDeleteQuestion) {
    box->records = {test::outgoing(1, "черновик"), test::incoming(2, "чужое")};
    auto w = open();
    ASSERT_TRUE(w->ready);
    ASSERT_TRUE(QMetaObject::invokeMethod(w->inside(hexName("bubble-", 1), QStringLiteral("bubble-menu-edit")),
                                          "triggered"));
    test::drainEvents();
    EXPECT_EQ(w->text(QStringLiteral("conversation-banner-title")), u("Изменение сообщения"));
    EXPECT_EQ(w->text(QStringLiteral("conversation-draft")), u("черновик"));
    w->expectDrawn("edit-banner");
    w->click(QStringLiteral("conversation-banner-cancel"));
    EXPECT_FALSE(view.editing().has_value());

    // The incoming record's question offers only this device.
    EXPECT_EQ(w->item(hexName("bubble-", 2)) != nullptr, true);
    ASSERT_TRUE(QMetaObject::invokeMethod(w->inside(hexName("bubble-", 2), QStringLiteral("bubble-menu-delete")),
                                          "triggered"));
    test::drainEvents();
    EXPECT_TRUE(w->shows(QStringLiteral("chat-delete-onlyMine")));
    EXPECT_EQ(w->item(QStringLiteral("chat-delete-everyone")), nullptr);
    EXPECT_EQ(w->text(QStringLiteral("chat-delete-reason")), u("Удалить у всех можно только своё сообщение"));
    w->expectDrawn("delete-question");
    // While the question is open only it is read: the conversation is not.
    EXPECT_EQ(test::reachableUnder(w->window, w->window.rootObject()), 0);
    EXPECT_TRUE(test::reachable(w->window, w->item(QStringLiteral("chat-delete-onlyMine"))));
    w->click(QStringLiteral("chat-delete-onlyMine"));
    ASSERT_EQ(client->box->deletions.size(), 1u);
    EXPECT_FALSE(client->box->deletions[0].everyone);
    EXPECT_EQ(client->box->deletions[0].id, test::recordID(2));
    EXPECT_FALSE(view.deleteAsked());
    QObject* question = w->find(QStringLiteral("chat-delete-dialog"));
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(test::waitUntil([&] { return !question->property("visible").toBool(); }, std::chrono::seconds(5)));
    EXPECT_GT(test::reachableUnder(w->window, w->window.rootObject()), 0) << "the conversation is read again";
}

TEST_F(ConversationActionsRender, AnEditIsSavedWithTheCheckMark) {
    box->records = {test::outgoing(1, "было")};
    auto w = open();
    ASSERT_TRUE(w->ready);
    const QString send = QStringLiteral("conversation-send");
    const auto accessibleName = [&] {
        QObject* button = w->find(send);
        return button ? QQmlProperty(button, u("Accessible.name"), qmlContext(button)).read().toString() : QString();
    };
    const auto symbol = [&] {
        QObject* icon = w->find(QStringLiteral("conversation-send-symbol"));
        return icon ? icon->property("source").toUrl() : QUrl();
    };
    const auto buttonPixels = [&] {
        test::drainEvents();
        QQuickItem* button = w->item(send);
        const QRectF area = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
        return w->window.grabWindow().copy(area.toRect());
    };
    // A text to send: the arrow, "Отправить".
    view.typed("новое");
    ASSERT_TRUE(w->shows(send));
    EXPECT_EQ(accessibleName(), u("Отправить"));
    EXPECT_TRUE(symbol().toString().endsWith(u("/arrow.right.svg"))) << symbol().toString().toStdString();
    const QImage sending = buttonPixels();

    ASSERT_TRUE(QMetaObject::invokeMethod(w->inside(hexName("bubble-", 1), QStringLiteral("bubble-menu-edit")),
                                          "triggered"));
    test::drainEvents();
    ASSERT_TRUE(view.editing().has_value());
    ASSERT_TRUE(w->shows(send));
    EXPECT_EQ(accessibleName(), u("Сохранить изменение"));
    EXPECT_TRUE(symbol().toString().endsWith(u("/checkmark.svg"))) << symbol().toString().toStdString();
    EXPECT_TRUE(w->shows(QStringLiteral("conversation-send-symbol")));
    EXPECT_NE(buttonPixels(), sending) << "the edit's button is drawn like the send button";
    w->expectDrawn("edit-check-mark");

    // Cancelling the edit brings the arrow back.
    w->click(QStringLiteral("conversation-banner-cancel"));
    EXPECT_EQ(accessibleName(), u("Отправить"));
    EXPECT_TRUE(symbol().toString().endsWith(u("/arrow.right.svg")));
}

// A reaction chip draws its emoji in colour (the machine has a colour emoji
// font): strongly coloured pixels inside the chip, where a missing font
// draws an empty box in the ink.
TEST_F(ConversationActionsRender, AReactionChipDrawsItsEmojiInColour) {
    StoredMessage liked = test::outgoing(1, "смотри");
    liked.content->reactions = std::vector<RecordReaction>{{"bob", {0x1F44D}, 10, "a"}};
    box->records = {liked};
    auto w = open();
    ASSERT_TRUE(w->ready);
    auto* chip = qobject_cast<QQuickItem*>(w->inside(hexName("bubble-", 1), QStringLiteral("bubble-chip-1f44d")));
    ASSERT_NE(chip, nullptr);
    ASSERT_TRUE(visible(chip));
    w->expectDrawn("reaction-chip");
    const QImage image = w->window.grabWindow();
    const QRect area = chip->mapRectToScene(QRectF(0, 0, chip->width(), chip->height())).toAlignedRect() &
                       image.rect();
    ASSERT_FALSE(area.isEmpty());
    int coloured = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int spread = std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()});
            coloured += spread > 90 ? 1 : 0;
        }
    }
    EXPECT_GT(coloured, 20) << "the chip's emoji is not drawn in colour (no colour emoji font?)";
}


using test::EmojiPixels;
using test::emojiPixels;

// Emoji typed into the message field are drawn from the colour emoji font
// too, while the field keeps the plain text the user typed.
TEST_F(ConversationActionsRender, EmojiTypedIntoTheFieldAreDrawnInColour) {
    auto w = open();
    ASSERT_TRUE(w->ready);
    auto* field = w->item(QStringLiteral("conversation-draft"));
    ASSERT_NE(field, nullptr);
    const QString typed = u("ну \U0001F602 и \u2764\uFE0F 12");
    field->setProperty("text", typed);
    test::drainEvents();
    EXPECT_EQ(field->property("text").toString(), typed) << "the field's text was changed";
    EXPECT_GT(emojiPixels(w->window.grabWindow(), field).coloured, 20) << "the typed emoji are not in colour";
    w->expectDrawn("field-emoji");
    // The typed draft is written before the chat goes, as a user's would be.
    EXPECT_EQ(box->writeDrafts(), 1);
    test::drainEvents();
}

// Every emoji is drawn from the colour emoji font wherever a text holds it:
// in a bubble's text (beside plain words, which stay in the text font), in
// the chips, in the quote strip of a reply to it, in the reply banner over
// the field and in the reaction menu, whose emoji are as tall as the chips'.
// The default font has outline glyphs of its own for these, which drew them
// black before. The banner is read out as written, and a long quote or
// banner line is cut to the width it has.
TEST_F(ConversationActionsRender, EmojiAreDrawnInColourWhereverATextHoldsThem) {
    struct Case {
        std::vector<std::uint32_t> code;
        const char* emoji;
        const char* chip;  // the chip's and the menu item's name
        std::string tail = " 12";  // the words after the emoji
    };
    std::string words;
    for (int k = 0; k < 20; ++k) words += " слово";
    const Case cases[] = {{{0x1F602}, "\U0001F602", "1f602"},
                          {{0x1F62E}, "\U0001F62E", "1f62e"},
                          {{0x1F622}, "\U0001F622", "1f622"},
                          {{0x2764, 0xFE0F}, "\u2764\uFE0F", "2764"},
                          {{0x1F525}, "\U0001F525", "1f525", words}};
    const std::uint8_t count = static_cast<std::uint8_t>(std::size(cases));
    std::uint8_t n = 0;
    for (const Case& c : cases) {
        StoredMessage message = test::incoming(++n, std::string("ну ") + c.emoji + c.tail);
        message.content->reactions = std::vector<RecordReaction>{{"bob", c.code, 10, "a"}};
        box->records.push_back(message);
    }
    // A reply to each, whose quote strip holds the start of its text.
    for (std::uint8_t k = 1; k <= count; ++k) {
        StoredMessage answer = test::outgoing(static_cast<std::uint8_t>(count + k), "да");
        const Bytes quoted = test::recordID(k);
        answer.content->reply = QByteArray(reinterpret_cast<const char*>(quoted.data()), 16).toHex().toStdString();
        box->records.push_back(answer);
    }
    test::accessibilityOn();
    auto w = open();
    ASSERT_TRUE(w->ready);
    // Tall enough to show every bubble at once.
    w->window.resize(390, 1600);
    test::drainEvents();
    QImage image = w->window.grabWindow();
    n = 0;
    std::vector<int> chipHeights;
    // Where a quoted or banner line must be drawn whole, within its width.
    const auto readAsWritten = [](QQuickItem* line, const QString& start) {
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(line);
        ASSERT_NE(element, nullptr);
        const QString name = element->text(QAccessible::Name);
        EXPECT_TRUE(name.startsWith(start) && !name.contains(u("<"))) << "read out as " << name.toStdString();
    };
    const auto fits = [](QQuickItem* line, double room) {
        EXPECT_LE(line->property("contentWidth").toDouble(), room + 1.0) << "the line is drawn past its width";
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chip);
        const QString start = u("ну ") + u(c.emoji);
        const QString bubble = hexName("bubble-", ++n);
        auto* text = qobject_cast<QQuickItem*>(w->inside(bubble, QStringLiteral("bubble-text")));
        auto* chip = qobject_cast<QQuickItem*>(w->inside(bubble, QStringLiteral("bubble-chip-") + u(c.chip)));
        ASSERT_NE(text, nullptr);
        ASSERT_NE(chip, nullptr);
        EXPECT_EQ(QQmlProperty(text, u("Accessible.name"), qmlContext(text)).read().toString(),
                  start + QString::fromStdString(c.tail))
            << "the body is read out as written";
        EXPECT_GT(emojiPixels(image, text).coloured, 20) << "the bubble's emoji is not in colour";
        const EmojiPixels chipped = emojiPixels(image, chip);
        EXPECT_GT(chipped.coloured, 20) << "the chip's emoji is not in colour";
        chipHeights.push_back(chipped.height);

        const QString reply = hexName("bubble-", static_cast<std::uint8_t>(count + n));
        auto* quote = qobject_cast<QQuickItem*>(w->inside(reply, QStringLiteral("bubble-quote-excerpt")));
        auto* replyItem = w->item(reply);
        ASSERT_NE(quote, nullptr);
        ASSERT_NE(replyItem, nullptr);
        ASSERT_TRUE(quote->isVisible());
        EXPECT_GT(emojiPixels(image, quote).coloured, 20) << "the quote's emoji is not in colour";
        fits(quote, replyItem->property("inner").toDouble() - 24);
    }
    // The reply banner over the field, for each of them.
    n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("banner ") + c.chip);
        QObject* answer = w->inside(hexName("bubble-", ++n), QStringLiteral("bubble-menu-reply"));
        ASSERT_NE(answer, nullptr);
        ASSERT_TRUE(QMetaObject::invokeMethod(answer, "triggered"));
        test::drainEvents();
        ASSERT_TRUE(w->shows(QStringLiteral("conversation-banner")));
        auto* detail = w->item(QStringLiteral("conversation-banner-detail"));
        ASSERT_NE(detail, nullptr);
        EXPECT_GT(emojiPixels(w->window.grabWindow(), detail).coloured, 20) << "the banner's emoji is not in colour";
        readAsWritten(detail, u("ну ") + u(c.emoji));
        fits(detail, detail->width());
        w->click(QStringLiteral("conversation-banner-cancel"));
        ASSERT_FALSE(w->shows(QStringLiteral("conversation-banner")));
    }
    // The reaction menu of the first bubble.
    const QString bubble = hexName("bubble-", 1);
    ASSERT_TRUE(QMetaObject::invokeMethod(w->inside(bubble, QStringLiteral("bubble-menu")), "open"));
    test::drainEvents();
    ASSERT_TRUE(QMetaObject::invokeMethod(w->inside(bubble, QStringLiteral("bubble-menu-react")), "open"));
    test::drainEvents();
    image = w->window.grabWindow();
    w->expectDrawn("emoji-in-colour");
    const int chipHeight = *std::max_element(chipHeights.begin(), chipHeights.end());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chip);
        auto* item = qobject_cast<QQuickItem*>(w->inside(bubble, QStringLiteral("bubble-react-") + u(c.chip)));
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(visible(item));
        const EmojiPixels menu = emojiPixels(image, item);
        EXPECT_GT(menu.coloured, 20) << "the menu's emoji is not in colour";
        EXPECT_GE(menu.height, chipHeight - 1) << "the menu's emoji is smaller than the chips'";
    }
}

// A reaction chip is a control known only by its shape: its outline stands
// out at 3:1 from the bubble beside it in both looks, whether the reaction
// is the user's own or another's, on the peer's bubble and on the user's,
// read from the pixels at the chip's edge against the bubble just left of it.
class ReactionChipEdges : public ConversationActionsRender, public ::testing::WithParamInterface<bool> {};

TEST_P(ReactionChipEdges, StandOutFromTheirBubble) {
    StoredMessage theirs = test::incoming(1, "привет");
    theirs.content->reactions = std::vector<RecordReaction>{{"bob", {0x1F602}, 10, "a"}, {"alice", {0x2764, 0xFE0F}, 11, "b"}};
    StoredMessage own = test::outgoing(2, "и тебе");
    own.content->reactions = std::vector<RecordReaction>{{"bob", {0x1F602}, 10, "c"}, {"alice", {0x1F62E}, 11, "d"}};
    box->records = {theirs, own};
    ConversationWindow w(view, GetParam());
    ASSERT_TRUE(w.ready) << w.errors.toStdString();
    view.shown();
    test::drainEvents();
    const QImage image = w.window.grabWindow();
    w.expectDrawn(GetParam() ? "chip-edges-dark" : "chip-edges-light");
    struct Case {
        std::uint8_t record;
        const char* chip;
        const char* what;
    };
    const Case cases[] = {{1, "1f602", "another's, on the peer's bubble"},
                          {1, "2764", "the user's own, on the peer's bubble"},
                          {2, "1f602", "another's, on the user's bubble"},
                          {2, "1f62e", "the user's own, on the user's bubble"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* chip = qobject_cast<QQuickItem*>(w.inside(hexName("bubble-", c.record), QStringLiteral("bubble-chip-") + u(c.chip)));
        ASSERT_NE(chip, nullptr);
        ASSERT_TRUE(chip->isVisible());
        const QRectF area = chip->mapRectToScene(QRectF(0, 0, chip->width(), chip->height()));
        const int middle = static_cast<int>(area.center().y());
        const int left = static_cast<int>(std::floor(area.left()));
        // The bubble beside the chip, left of its edge (the chips stand 4 apart).
        const QColor ground = image.pixelColor(left - 2, middle);
        double boundary = 1;
        for (int x = left; x <= left + 3; ++x) boundary = std::max(boundary, contrastRatio(image.pixelColor(x, middle), ground));
        EXPECT_GE(boundary, 3.0) << "the chip's edge against the bubble " << ground.name().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Looks, ReactionChipEdges, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? "Dark" : "Light"; });


// The reaction submenu leaves the message menu's entries in sight: it opens
// beside the menu on whichever side has room, and where neither side has
// (a menu opened in the middle of the window with the wide "remove my
// reactions" entry shown, or a narrow window), above or below the menu's
// entries rather than over them. Both stay inside the window, for a bubble
// at either side and a menu opened near either edge or in the middle.
TEST_F(ConversationActionsRender, TheReactionSubmenuLeavesTheMessageMenuInSight) {
    StoredMessage own = test::outgoing(2, "и тебе");
    own.content->reactions = std::vector<RecordReaction>{{"alice", {0x1F602}, 10, "a"}};
    const std::string wide = "длинное сообщение во всю ширину окна, чтобы его меню открылось посередине";
    StoredMessage reacted = test::incoming(3, wide);
    reacted.content->reactions = std::vector<RecordReaction>{{"alice", {0x1F602}, 10, "b"}};
    box->records = {test::incoming(1, "привет"), own, reacted, test::incoming(4, wide)};
    auto w = open();
    ASSERT_TRUE(w->ready);
    const auto sceneBox = [](QQuickItem* item) {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    };
    enum class At { left, right, middle };  // where on the bubble it is pressed
    struct Case {
        std::uint8_t record;
        At at;
        int windowWidth;
        const char* what;
    };
    const Case cases[] = {
        {1, At::left, 390, "the peer's bubble, at its left edge"},
        {1, At::right, 390, "the peer's bubble, at its right edge"},
        {2, At::left, 390, "the user's bubble, at its left edge"},
        {2, At::right, 390, "the user's bubble, at its right edge"},
        {4, At::middle, 420, "a menu in the middle of the window"},
        {3, At::middle, 420, "a menu in the middle of the window, the user's reaction shown"},
        {3, At::left, 300, "a narrow window, at the left"},
        {2, At::right, 300, "a narrow window, at the right"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        w->window.resize(c.windowWidth, 700);
        test::drainEvents();
        const QString bubble = hexName("bubble-", c.record);
        auto* bubbleItem = qobject_cast<QQuickItem*>(w->find(bubble));
        QObject* menu = w->inside(bubble, QStringLiteral("bubble-menu"));
        QObject* reactions = w->inside(bubble, QStringLiteral("bubble-menu-react"));
        ASSERT_NE(bubbleItem, nullptr);
        ASSERT_NE(menu, nullptr);
        ASSERT_NE(reactions, nullptr);
        // A right click on the bubble opens the menu where it was clicked;
        // in the middle, the menu's middle is the window's.
        const double middle = (c.windowWidth - menu->property("width").toDouble()) / 2;
        const double x = c.at == At::right  ? bubbleItem->width() - 4
                         : c.at == At::left ? 4
                                            : bubbleItem->mapFromScene(QPointF(middle, 0)).x();
        ASSERT_GT(x, 0);
        ASSERT_LT(x, bubbleItem->width());
        const QPoint at = bubbleItem->mapToScene(QPointF(x, bubbleItem->height() / 2)).toPoint();
        QTest::mouseClick(&w->window, Qt::RightButton, Qt::NoModifier, at);
        test::drainEvents();
        ASSERT_TRUE(menu->property("visible").toBool()) << "the right click opened no menu";
        ASSERT_TRUE(QMetaObject::invokeMethod(reactions, "open"));
        test::drainEvents();
        static_cast<void>(w->window.grabWindow());
        test::drainEvents();
        ASSERT_TRUE(reactions->property("visible").toBool());
        ASSERT_TRUE(menu->property("visible").toBool());
        auto* menuFrame = menu->property("background").value<QQuickItem*>();
        auto* reactionsFrame = reactions->property("background").value<QQuickItem*>();
        ASSERT_NE(menuFrame, nullptr);
        ASSERT_NE(reactionsFrame, nullptr);
        const QRectF menuBox = sceneBox(menuFrame);
        const QRectF reactionsBox = sceneBox(reactionsFrame);
        const QRectF windowBox(0, 0, w->window.width(), w->window.height());
        EXPECT_TRUE(windowBox.contains(reactionsBox)) << "the submenu leaves the window";
        EXPECT_TRUE(windowBox.contains(menuBox)) << "the message menu leaves the window";
        EXPECT_TRUE(menuBox.adjusted(-2, -2, 2, 2).contains(at))
            << "the menu opened at " << menuBox.left() << "," << menuBox.top() << ", not where the bubble was clicked";
        // The frames at most touch, beside or above or below each other.
        const QRectF both = menuBox & reactionsBox;
        EXPECT_TRUE(both.width() < 2.0 || both.height() < 2.0)
            << "the submenu lies over the message menu: " << menuBox.left() << "-" << menuBox.right() << " x "
            << menuBox.top() << "-" << menuBox.bottom() << " and " << reactionsBox.left() << "-"
            << reactionsBox.right() << " x " << reactionsBox.top() << "-" << reactionsBox.bottom();
        // Every entry is drawn whole.
        for (const char* name : {"bubble-react-clear", "bubble-react-1f602", "bubble-menu-reply", "bubble-menu-delete"}) {
            auto* entry = qobject_cast<QQuickItem*>(w->inside(bubble, QString::fromLatin1(name)));
            if (entry == nullptr || !entry->isVisible()) continue;
            auto* label = entry->property("contentItem").value<QQuickItem*>();
            ASSERT_NE(label, nullptr) << name;
            EXPECT_LE(label->implicitWidth(), label->width() + 0.5) << name << " is cut";
        }
        QMetaObject::invokeMethod(reactions, "close");
        QMetaObject::invokeMethod(menu, "close");
        test::drainEvents();
    }
}

// A right click opens the message menu beside the pointer, never under it:
// a pointer resting over the reaction entry would open its submenu by
// itself (taking the menu's entries out of the accessibility tree and
// putting «Удалить…» behind an Escape). Near the window's right edge the
// menu opens to the pointer's left, near its bottom above the pointer.
TEST_F(ConversationActionsRender, ARightClickOpensTheMessageMenuBesideThePointer) {
    const std::string wide = "длинное сообщение во всю ширину окна, чтобы его меню открылось посередине";
    box->records = {test::incoming(1, "привет"), test::incoming(3, wide), test::outgoing(4, "и тебе")};
    auto w = open();
    ASSERT_TRUE(w->ready);
    enum class At { left, right };  // where on the bubble it is clicked
    struct Case {
        std::uint8_t record;
        At at;
        int windowWidth;
        int windowHeight;
        const char* what;
    };
    const Case cases[] = {
        {1, At::left, 390, 700, "the peer's bubble, at its left edge"},
        {4, At::right, 390, 700, "the user's bubble, at the window's right edge"},
        {3, At::left, 420, 700, "a wide bubble, at its left edge"},
        {3, At::right, 420, 700, "a wide bubble, at its right edge"},
        {4, At::left, 200, 430, "the user's bubble in a narrow, low window: no room beside the pointer nor below it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        w->window.resize(c.windowWidth, c.windowHeight);
        test::drainEvents();
        const QString bubble = hexName("bubble-", c.record);
        auto* bubbleItem = qobject_cast<QQuickItem*>(w->find(bubble));
        QObject* menu = w->inside(bubble, QStringLiteral("bubble-menu"));
        QObject* reactions = w->inside(bubble, QStringLiteral("bubble-menu-react"));
        ASSERT_NE(bubbleItem, nullptr);
        ASSERT_NE(menu, nullptr);
        ASSERT_NE(reactions, nullptr);
        const double x = c.at == At::right ? bubbleItem->width() - 4 : 4;
        const QPoint at = bubbleItem->mapToScene(QPointF(x, bubbleItem->height() / 2)).toPoint();
        QTest::mouseClick(&w->window, Qt::RightButton, Qt::NoModifier, at);
        test::drainEvents();
        ASSERT_TRUE(menu->property("visible").toBool()) << "the right click opened no menu";
        static_cast<void>(w->window.grabWindow());
        test::drainEvents();
        auto* frame = menu->property("background").value<QQuickItem*>();
        ASSERT_NE(frame, nullptr);
        const QRectF frameBox = frame->mapRectToScene(QRectF(0, 0, frame->width(), frame->height()));
        EXPECT_FALSE(frameBox.contains(at)) << "the menu opened under the pointer: " << frameBox.left() << "-" << frameBox.right()
                                       << " x " << frameBox.top() << "-" << frameBox.bottom();
        EXPECT_TRUE(frameBox.adjusted(-2, -2, 2, 2).contains(at)) << "the menu opened away from the click";
        EXPECT_TRUE(QRectF(0, 0, w->window.width(), w->window.height()).contains(frameBox)) << "the menu leaves the window";
        QMetaObject::invokeMethod(reactions, "close");
        QMetaObject::invokeMethod(menu, "close");
        test::drainEvents();
    }
}

// The symbol each entry of the message menu carries.
const char* symbolOf(const std::string& entry) {
    static const std::pair<const char*, const char*> symbols[] = {
        {"bubble-menu-react-entry", "face.smiling"}, {"bubble-menu-reply", "arrowshape.turn.up.left"},
        {"bubble-menu-edit", "pencil"},              {"bubble-menu-copy", "doc.on.doc"},
        {"bubble-menu-speak", "speaker.wave.2"},     {"bubble-menu-delete", "trash"},
    };
    for (const auto& [name, symbol] : symbols)
        if (entry == name) return symbol;
    return "";
}

// A message's menu is as wide as its entries' words ask, within the window,
// at the user's text size: every entry's words are drawn whole on one line
// (never elided, nor a word broken), and the reaction entry's words stop
// before its submenu's arrow. The menu stays inside the window.
TEST_F(ConversationActionsRender, TheMessageMenusEntriesAreWholeAtEveryTextSize) {
    StoredMessage own = test::outgoing(1, "и тебе");
    own.content->reactions = std::vector<RecordReaction>{{"alice", {0x1F602}, 10, "a"}};
    box->records = {test::incoming(2, "привет"), own};
    auto w = open();
    ASSERT_TRUE(w->ready);
    test::HandTextSize hand(&w->window);
    const auto sceneBox = [](QQuickItem* item) {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    };
    struct Case {
        double scale;
        int windowWidth;
        const char* what;
    };
    const Case cases[] = {
        {1.0, 390, "the default size"},
        {2.0, 390, "twice the size"},
        {2.0, 300, "twice the size in a narrow window"},
        {3.0, 390, "three times the size"},
    };
    for (const std::uint8_t record : {std::uint8_t(1), std::uint8_t(2)}) {
        const QString bubble = hexName("bubble-", record);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (record == 1 ? ", the user's message" : ", the peer's message"));
            w->window.resize(c.windowWidth, 700);
            hand.say(c.scale);
            QObject* menu = w->inside(bubble, QStringLiteral("bubble-menu"));
            ASSERT_NE(menu, nullptr);
            ASSERT_TRUE(QMetaObject::invokeMethod(menu, "open"));
            test::drainEvents();
            static_cast<void>(w->window.grabWindow());
            test::drainEvents();
            auto* frame = menu->property("background").value<QQuickItem*>();
            ASSERT_NE(frame, nullptr);
            const QRectF window(0, 0, w->window.width(), w->window.height());
            EXPECT_TRUE(window.adjusted(-0.5, -0.5, 0.5, 0.5).contains(sceneBox(frame))) << "the menu leaves the window";
            std::vector<std::string> seen;
            for (const char* name : {"bubble-menu-react-entry", "bubble-menu-reply", "bubble-menu-edit", "bubble-menu-copy",
                                     "bubble-menu-speak", "bubble-menu-delete"}) {
                auto* entry = qobject_cast<QQuickItem*>(w->inside(bubble, QString::fromLatin1(name)));
                if (entry == nullptr || !entry->isVisible() || entry->height() <= 0) continue;
                SCOPED_TRACE(name);
                seen.emplace_back(name);
                // The words as drawn: the entry's label, or the text inside it.
                auto* words = entry->property("contentItem").value<QQuickItem*>();
                ASSERT_NE(words, nullptr);
                if (!words->inherits("QQuickText")) {
                    QQuickItem* inner = nullptr;
                    for (QQuickItem* part : words->childItems())
                        if (part->inherits("QQuickText") && part->isVisible()) inner = part;
                    ASSERT_NE(inner, nullptr) << "the label draws no text";
                    words = inner;
                }
                const QString text = words->property("text").toString();
                EXPECT_EQ(text, entry->property("text").toString());
                EXPECT_FALSE(words->property("truncated").toBool()) << text.toStdString() << " is elided";
                const double left = words->property("leftPadding").toDouble();
                const double room = words->width() - left - words->property("rightPadding").toDouble();
                const QFontMetricsF metrics(words->property("font").value<QFont>());
                for (const QString& word : text.split(QLatin1Char(' ')))
                    EXPECT_LE(metrics.horizontalAdvance(word), room + 0.5) << "the entry breaks " << word.toStdString();
                const QRectF drawn = words->mapRectToScene(QRectF(left, words->property("topPadding").toDouble(),
                                                                  words->property("contentWidth").toDouble(),
                                                                  words->property("contentHeight").toDouble()));
                EXPECT_TRUE(sceneBox(entry).adjusted(-0.5, -0.5, 0.5, 0.5).contains(drawn))
                    << text.toStdString() << " runs out of its entry";
                EXPECT_EQ(words->property("lineCount").toInt(), 1) << text.toStdString() << " wraps";
                // The submenu's arrow stands clear of the words.
                if (auto* arrow = entry->property("arrow").value<QQuickItem*>(); arrow != nullptr && arrow->isVisible()) {
                    EXPECT_LE(drawn.right(), sceneBox(arrow).left() + 0.5) << text.toStdString() << " runs under the arrow";
                }
                // Its symbol stands before the words, drawn, and grows with them.
                QQuickItem* symbol = nullptr;
                for (QQuickItem* part : entry->property("contentItem").value<QQuickItem*>()->childItems())
                    if (part->inherits("QQuickIconImage") && part->isVisible()) symbol = part;
                ASSERT_NE(symbol, nullptr) << text.toStdString() << " has no symbol";
                EXPECT_TRUE(symbol->property("source").toUrl().toString().endsWith(
                    QString::fromLatin1(symbolOf(name)) + QStringLiteral(".svg")))
                    << symbol->property("source").toUrl().toString().toStdString();
                const QRectF mark = sceneBox(symbol);
                EXPECT_LE(mark.right(), drawn.left() + 0.5) << "the symbol stands before " << text.toStdString();
                EXPECT_TRUE(sceneBox(entry).adjusted(-0.5, -0.5, 0.5, 0.5).contains(mark));
                EXPECT_NEAR(mark.height(), 20 * c.scale, 1.0);
                const QImage shot = w->window.grabWindow().convertToFormat(QImage::Format_RGB32);
                const QColor ground = shot.pixelColor(sceneBox(entry).topLeft().toPoint() + QPoint(1, 1));
                int ink = 0;
                for (int y = int(mark.top()); y < int(mark.bottom()); ++y) {
                    for (int x = int(mark.left()); x < int(mark.right()); ++x) {
                        const QColor at = shot.pixelColor(x, y);
                        if (std::abs(at.lightness() - ground.lightness()) > 60) ++ink;
                    }
                }
                EXPECT_GE(ink, int(8 * c.scale)) << "the symbol of " << text.toStdString() << " is not drawn";
            }
            // The user's own message may be edited too.
            std::vector<std::string> expected{"bubble-menu-react-entry", "bubble-menu-reply", "bubble-menu-delete"};
            if (record == 1) expected.insert(expected.begin() + 2, "bubble-menu-edit");
            EXPECT_EQ(seen, expected);
            QMetaObject::invokeMethod(menu, "close");
            test::drainEvents();
        }
    }
    hand.say(1.0);
}

}  // namespace
}  // namespace qel::testing
