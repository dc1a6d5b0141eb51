// The chat list screen drawn offscreen over its list: panels, rows, the
// developer row, the tools and the pin menu, by object name and exact text.

#include "QELChatUI/ChatList/ClassicChatsList.h"
#include "QELChatUI/Shell/ClassicAccessibleButton.h"
#include "QELChatUI/Shell/ClassicPalette.h"
#include "QELLetters/DeveloperKeys.h"

#include "../Root/ContrastProbe.h"
#include "../Root/RootRender.h"
#include "AccessibleTree.h"
#include "EmojiPixels.h"
#include "KeyboardReach.h"
#include "MarkupProbe.h"
#include "QtWait.h"

#include <QAccessible>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QPointer>
#include <QQuickView>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qel {
namespace {

using testing::click;
using testing::expectDrawn;
using testing::findUnder;
using testing::shows;
using testing::textOf;
using testing::contrastRatio;

// Typed key by key, as the user types (ASCII only).
void typeKeys(QWindow* window, const QString& text) {
    // A character outside Latin-1 turns into a null char in toLatin1, so a Cyrillic letter would
    // not arrive as itself. The keys go to the window, which hands them to the item with focus:
    // click the field before calling this.
    for (const QChar c : text) QTest::keyClick(window, c.toLatin1());
}

// 2024-03-04 at the given UTC time, in milliseconds since 1970.
constexpr std::int64_t march4(int hours, int minutes) {
    // The base is midnight UTC at the start of 4 March 2024, in seconds. march4(9, 5) adds 32,400
    // and 300 to it and multiplies by 1000 at the end. The LL suffixes keep the sum in 64 bits,
    // since the result in milliseconds does not fit in 32.
    return (1'709'510'400LL + hours * 3600LL + minutes * 60LL) * 1000;
}

// Sets the peer and the title and leaves the other fields at their defaults, so a test fills in
// just what it checks. Without a title the row falls back to the login: chat("eve") is drawn as
// "@eve", while a title such as "Боб" is drawn as it is.
StoredChatPreview chat(std::string peer, std::optional<std::string> title = std::nullopt) {
    StoredChatPreview row;
    row.summary.peer = std::move(peer);
    row.summary.title = std::move(title);
    return row;
}

// One list and one window showing it, made anew by each test or loop round so that no scroll,
// focus or query carries over. The constructor prepares the inputs and load() builds the QML,
// which leaves room between the two to fill the list.
struct Screen {
    explicit Screen(bool dark = false, bool accessibilitySize = false, int width = 390) {
        // The clock, locale and time zone are pinned because rows format their time against them.
        // With "now" at 18:00 on 4 March, a message of 09:05 that day reads "09:05" and one from
        // the day before reads "03.03.2024", on whatever machine the test runs.
        list.setNow([] { return march4(18, 0); });
        list.setPlace({"ru_RU", "UTC"});
        window.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        // Initial properties are applied while the root object is being created, so they must be
        // set before load() sets the source. The list is handed over as a pointer: later calls on
        // screen.list reach the same object that the screen shows.
        window.setInitialProperties({{QStringLiteral("list"), QVariant::fromValue(&list)},
                                     {QStringLiteral("colors"), QVariant::fromValue(ClassicPalette(dark))},
                                     {QStringLiteral("accessibilitySize"), accessibilitySize}});
        // The root item takes the window's size, so the width given to the constructor is the
        // width the screen is laid out in. The tests on narrow windows rely on this.
        window.setResizeMode(QQuickView::SizeRootObjectToView);
        window.resize(width, 700);
    }
    // Loads the screen once the list holds its inputs.
    void load() {
        // Setting the source builds the screen at once from a qrc URL, so the status can be
        // checked on the next line. Events are drained after show() so that layout and pending
        // bindings have run before a test looks for items.
        window.setSource(QUrl(QStringLiteral("qrc:/qt/qml/QEL/ChatUI/Qml/Chats/ClassicChatsScreen.qml")));
        ASSERT_EQ(window.status(), QQuickView::Ready);
        window.show();
        test::drainEvents();
    }
    // Child object names repeat from row to row, so the search starts at the named row and not at
    // the window. A missing row, a missing child and an empty text all give an empty string;
    // comparing with a non-empty text therefore also proves that the child exists.
    QString childText(const QString& row, const QString& child) {
        QObject* parent = testing::findNamed(window, row);
        QObject* found = parent ? findUnder(parent, child) : nullptr;
        return found ? found->property("text").toString() : QString();
    }
    // isVisible() on an item takes its ancestors into account, so a child inside a hidden parent
    // counts as not shown. A child that does not exist gives false too: the screen may either hide
    // a mark or leave it out.
    bool childShows(const QString& row, const QString& child) {
        QObject* parent = testing::findNamed(window, row);
        auto* item = qobject_cast<QQuickItem*>(parent ? findUnder(parent, child) : nullptr);
        return item != nullptr && item->isVisible();
    }
    // Null when the row or the child is missing, or when what was found is not an item. Callers
    // that go on to read geometry or properties assert on it first.
    QQuickItem* child(const QString& row, const QString& name) {
        QObject* parent = testing::findNamed(window, row);
        return qobject_cast<QQuickItem*>(parent ? findUnder(parent, name) : nullptr);
    }

    // The list is declared before the window so that it is destroyed after it. Members go in
    // reverse order, and the QML objects in the window hold a pointer to the list until they are
    // gone.
    ClassicChatsList list;
    QQuickView window;
};

// The list is left as constructed, with no rows and no call to setOnline, and both ways of
// starting a chat are disabled. Going online is the one change made before they are clicked.
TEST(ChatsScreenRender, NoChatsShowsThePanelAndOfflineDisablesStarting) {
    Screen screen;
    screen.load();
    EXPECT_TRUE(shows(screen.window, QStringLiteral("chats-empty")));
    EXPECT_FALSE(shows(screen.window, QStringLiteral("chats-list")));
    EXPECT_EQ(textOf(screen.window, QStringLiteral("chats-empty-title")), QStringLiteral("Чатов пока нет"));
    EXPECT_TRUE(test::reachableNamed(screen.window, QStringLiteral("Чатов пока нет")));
    EXPECT_EQ(textOf(screen.window, QStringLiteral("chats-empty-button")), QStringLiteral("Начать чат"));
    EXPECT_FALSE(testing::itemNamed(screen.window, QStringLiteral("chats-empty-button"))->isEnabled());
    EXPECT_FALSE(testing::itemNamed(screen.window, QStringLiteral("chats-new"))->isEnabled());
    expectDrawn(screen.window, "chats-empty-offline");

    // The panel's button and the one in the tools raise the same signal, so one click on each
    // brings the counter to 2. A button that stayed dead, or fired twice, would change the sum.
    int newChats = 0;
    QObject::connect(&screen.list, &ClassicChatsList::newChat, [&] { ++newChats; });
    screen.list.setOnline(true);
    test::drainEvents();
    ASSERT_TRUE(testing::itemNamed(screen.window, QStringLiteral("chats-empty-button"))->isEnabled());
    click(screen.window, QStringLiteral("chats-empty-button"));
    click(screen.window, QStringLiteral("chats-new"));
    EXPECT_EQ(newChats, 2);
}

// A peer names a chat and writes its last message in markup: the row's
// name and preview draw the characters as they are and fetch nothing.
TEST(ChatsScreenRender, MarkupInNamesAndPreviewsIsDrawnAsText) {
    Screen screen;
    test::MarkupListener listener;
    // The screen is filled with one row for each markup case, which puts them all through a single
    // load. SCOPED_TRACE below names the case that fails.
    const auto& cases = test::markupCases();
    std::vector<QString> texts;
    std::vector<StoredChatPreview> rows;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Each case is written around an address of the local listener with its own suffix,
        // "chats-0", "chats-1" and so on. If a text were treated as rich text and loaded its
        // resource, the request would arrive at the listener.
        texts.push_back(cases[i].text(listener.url(QStringLiteral("chats-%1").arg(i))));
        // The same markup serves as the title here and as the message text below, so the name and
        // the preview of one row are both put to the test. As a title is given, the name is
        // expected without a leading "@".
        StoredChatPreview row = chat("p" + std::to_string(i), texts.back().toStdString());
        row.at = march4(9, static_cast<int>(i));
        row.kind = "text";
        row.text = texts.back().toStdString();
        row.lastStatus = MessageStatus::received;
        rows.push_back(row);
    }
    screen.list.setRows(rows);
    screen.load();
    (void)screen.window.grabWindow();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const QString row = QStringLiteral("chats-row-p%1").arg(i);
        ASSERT_TRUE(shows(screen.window, row));
        test::expectDrawnPlain(screen.child(row, QStringLiteral("chats-row-name")), texts[i], "name");
        test::expectDrawnPlain(screen.child(row, QStringLiteral("chats-row-preview")), texts[i], "preview");
    }
    // Checked last, after the window has been grabbed and the rows inspected, so that a fetch set
    // off by drawing has had its chance to start.
    test::expectNothingFetched(screen.window.rootObject(), listener);
}

// Three rows share the work: bob has a badge, a pin and an incoming message; eve has an outgoing
// status and an older date; ann has a draft. What one row must show another must not, so a mark
// drawn regardless of the data is caught.
TEST(ChatsScreenRender, RowsShowNameTimePreviewStatusAndBadge) {
    Screen screen;
    StoredChatPreview bob = chat("bob", std::string("Боб"));
    bob.at = march4(9, 5);
    bob.kind = "text";
    bob.text = "как дела?";
    // Above the limit of the visible badge: the count is drawn as "99+", while the badge's label
    // and the row's spoken name still say 150.
    bob.summary.unread = 150;
    // The last message came from the peer, so there is no delivery mark to draw. Eve's message is
    // marked delivered, which gives the two ticks.
    bob.lastStatus = MessageStatus::received;
    bob.isPinned = true;
    StoredChatPreview eve = chat("eve");
    // Takes off 86,400,000 milliseconds, exactly one day, which lands on 08:00 of 3 March. The row
    // then has to show the date in place of the time.
    eve.at = march4(8, 0) - 86'400'000;
    eve.kind = "text";
    eve.text = "пока";
    eve.lastStatus = MessageStatus::delivered;
    StoredChatPreview ann = chat("ann");
    ann.at = march4(7, 0);
    ann.kind = "text";
    ann.text = "ок";
    ann.lastStatus = MessageStatus::sent;
    // The first line is empty and the second holds just spaces, so the preview has to come from
    // the third, with the spaces around it trimmed: "напишу <b>позже</b>". The fourth line, "ещё",
    // must not show up.
    ann.draft = "\n   \n  напишу <b>позже</b>  \nещё";
    screen.list.setRows({bob, eve, ann});
    screen.load();

    const QString bobRow = QStringLiteral("chats-row-bob");
    ASSERT_TRUE(shows(screen.window, bobRow));
    EXPECT_EQ(screen.childText(bobRow, QStringLiteral("chats-row-name")), QStringLiteral("Боб"));
    EXPECT_EQ(screen.childText(bobRow, QStringLiteral("chats-row-time")), QStringLiteral("09:05"));
    EXPECT_EQ(screen.childText(bobRow, QStringLiteral("chats-row-preview")), QStringLiteral("как дела?"));
    EXPECT_EQ(screen.childText(bobRow, QStringLiteral("chats-row-badge-count")), QStringLiteral("99+"));
    // The badge's label is read from the badge itself, not from the count inside it: the count is
    // shortened for the eye and the label is not.
    QObject* badge = findUnder(testing::findNamed(screen.window, bobRow), QStringLiteral("chats-row-badge"));
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->property("label").toString(), QStringLiteral("Новых сообщений: 150"));
    EXPECT_TRUE(screen.childShows(bobRow, QStringLiteral("chats-row-pin")));
    EXPECT_FALSE(screen.childShows(bobRow, QStringLiteral("chats-row-status")));

    const QString eveRow = QStringLiteral("chats-row-eve");
    EXPECT_EQ(screen.childText(eveRow, QStringLiteral("chats-row-name")), QStringLiteral("@eve"));
    EXPECT_EQ(screen.childText(eveRow, QStringLiteral("chats-row-time")), QStringLiteral("03.03.2024"));
    EXPECT_EQ(screen.childText(eveRow, QStringLiteral("chats-row-status")), QStringLiteral("✓✓"));
    EXPECT_FALSE(screen.childShows(eveRow, QStringLiteral("chats-row-badge")));
    EXPECT_FALSE(screen.childShows(eveRow, QStringLiteral("chats-row-pin")));

    // A draft line replaces the preview and the status, its markup shown as typed.
    const QString annRow = QStringLiteral("chats-row-ann");
    const QString draft = screen.childText(annRow, QStringLiteral("chats-row-preview"));
    // The lead word is coloured through a font tag, so this preview is set as rich text. That is
    // why the typed part has to be escaped: "<b>" must appear in the property as "&lt;b&gt;", or
    // it would turn the word bold instead of showing the characters.
    EXPECT_TRUE(draft.contains(QStringLiteral("Черновик </font>"))) << draft.toStdString();
    EXPECT_TRUE(draft.endsWith(QStringLiteral("напишу &lt;b&gt;позже&lt;/b&gt;"))) << draft.toStdString();
    EXPECT_FALSE(screen.childShows(annRow, QStringLiteral("chats-row-status")));
    expectDrawn(screen.window, "chats-rows");

    // Each row is read out as one element with all it shows.
    auto spoken = [&](const QString& row) {
        // Reads the name that the row offers to assistive technologies, or an empty string if it
        // has no accessible interface. This name is plain text, so ann's draft is expected here
        // with its "<b>" unescaped, unlike in the preview's text property.
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(testing::itemNamed(screen.window, row));
        return element ? element->text(QAccessible::Name) : QString();
    };
    // The spoken order is name, state, time, message, then the unread count, with absent parts
    // left out altogether. The time stays although a preview or draft follows, and ann's sent
    // status is dropped just as it is on screen.
    EXPECT_EQ(spoken(bobRow), QStringLiteral("Боб, Закреплён, 09:05, как дела?, Новых сообщений: 150"));
    EXPECT_EQ(spoken(eveRow), QStringLiteral("@eve, Доставлено, 03.03.2024, пока"));
    EXPECT_EQ(spoken(annRow), QStringLiteral("@ann, 07:00, Черновик напишу <b>позже</b>"));

    std::vector<QString> opened;
    QObject::connect(&screen.list, &ClassicChatsList::open, [&](const QString& l) { opened.push_back(l); });
    click(screen.window, eveRow);
    // The signal carries the bare login "eve", not the "@eve" that is drawn. Comparing the whole
    // vector also checks that one click opens one chat.
    EXPECT_EQ(opened, std::vector<QString>{QStringLiteral("eve")});
}

TEST(ChatsScreenRender, ThePinMenuOffersTheOppositeOfThePinnedState) {
    Screen screen;
    StoredChatPreview bob = chat("bob");
    bob.isPinned = true;
    screen.list.setRows({bob, chat("eve")});
    screen.load();
    // Records what the menu asks for as pairs of the wanted state and the login. The slots change
    // nothing in the list, so both rows keep the state they started with.
    std::vector<std::pair<bool, QString>> pins;
    QObject::connect(&screen.list, &ClassicChatsList::pin,
                     [&](bool pinned, const QString& login) { pins.emplace_back(pinned, login); });
    for (const QString& peer : {QStringLiteral("bob"), QStringLiteral("eve")}) {
        SCOPED_TRACE(peer.toStdString());
        QQuickItem* row = testing::itemNamed(screen.window, QStringLiteral("chats-row-") + peer);
        ASSERT_NE(row, nullptr);
        // Mouse events are sent to the window, so the row's centre has to be mapped from the row's
        // own coordinates to the scene first.
        const QPoint centre = row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint();
        QTest::mouseClick(&screen.window, Qt::RightButton, Qt::NoModifier, centre);
        test::drainEvents();
        // The menu is looked up after the right click and under the row it was opened on, since
        // rows use the same object name for their menus.
        QObject* menu = findUnder(row, QStringLiteral("chats-row-menu"));
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(menu->property("visible").toBool());
        QObject* entry = findUnder(row, QStringLiteral("chats-row-pin-action"));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->property("text").toString(),
                  peer == QStringLiteral("bob") ? QStringLiteral("Открепить") : QStringLiteral("Закрепить"));
        // The entry carries its icon, drawn beside its text.
        const QString icon = peer == QStringLiteral("bob") ? QStringLiteral("pin.slash") : QStringLiteral("pin");
        // The source is a member of the grouped property "icon", which QObject::property does not
        // resolve by a dotted name. QQmlProperty does.
        const QUrl source = QQmlProperty::read(entry, QStringLiteral("icon.source")).toUrl();
        EXPECT_TRUE(source.toString().endsWith(QStringLiteral("/Icons/Chats/") + icon + QStringLiteral(".svg")))
            << source.toString().toStdString();
        {
            test::drainEvents();
            // A correct source does not prove that anything was painted, so the entry's pixels are
            // read as well. The events are drained first so that the icon has been loaded and laid
            // out.
            const QImage grab = screen.window.grabWindow();
            std::vector<QQuickItem*> images;
            // A lambda has no name to call itself by, so it is passed to itself as the second
            // argument. The explicit void return type lets it recurse. Hidden subtrees are left
            // out, so an image that exists without being visible does not count as an icon.
            const auto collect = [&](QQuickItem* at, auto&& self) -> void {
                if (!at->isVisible()) return;
                if (at->inherits("QQuickImage") && at->width() > 0) images.push_back(at);
                for (QQuickItem* child : at->childItems()) self(child, self);
            };
            collect(qobject_cast<QQuickItem*>(entry), collect);
            ASSERT_EQ(images.size(), 1u) << "the entry draws no icon";
            // The box is rounded outwards to whole pixels and then clipped to the image, because
            // reading a pixel outside a QImage is invalid.
            const QRect box = images[0]->mapRectToScene(QRectF(0, 0, images[0]->width(), images[0]->height()))
                                  .toAlignedRect() & grab.rect();
            // The top left pixel of the icon's box is taken as the background, and a pixel of any
            // other colour counts as ink. This needs no knowledge of the menu's or the icon's
            // colours; a blank box gives 0.
            const QRgb ground = grab.pixel(box.topLeft());
            int inked = 0;
            for (int y = box.top(); y <= box.bottom(); ++y) {
                for (int x = box.left(); x <= box.right(); ++x) inked += grab.pixel(x, y) != ground;
            }
            EXPECT_GT(inked, 10) << "the icon is not drawn";
        }
        expectDrawn(screen.window, "chats-pin-menu-" + peer.toStdString());
        // The entry's signal is raised directly and the menu is then closed by name, so that the
        // next row begins without a menu left open. Choosing the entry by real input is covered by
        // the keyboard test below.
        QMetaObject::invokeMethod(entry, "triggered");
        QMetaObject::invokeMethod(menu, "close");
        test::drainEvents();
    }
    ASSERT_EQ(pins.size(), 2u);
    // The flag is the state asked for, not the present one: bob is pinned, so his entry asks for
    // false, and eve's asks for true.
    EXPECT_EQ(pins[0], std::make_pair(false, QStringLiteral("bob")));
    EXPECT_EQ(pins[1], std::make_pair(true, QStringLiteral("eve")));
}

TEST(ChatsScreenRender, ThePinMenuOpensFromTheKeyboardAndFromTheRowsElement) {
    installAccessibleButtons();
    test::accessibilityOn();
    Screen screen;
    StoredChatPreview bob = chat("bob");
    bob.isPinned = true;
    screen.list.setRows({bob, chat("eve")});
    screen.load();
    screen.window.requestActivate();
    // Activation is granted asynchronously, and an item can hold active focus only in the active
    // window. Keys sent earlier might not reach the row.
    ASSERT_TRUE(test::waitUntil([&] { return screen.window.isActive(); }));
    std::vector<std::pair<bool, QString>> pins;
    QObject::connect(&screen.list, &ClassicChatsList::pin,
                     [&](bool pinned, const QString& login) { pins.emplace_back(pinned, login); });
    QQuickItem* row = testing::itemNamed(screen.window, QStringLiteral("chats-row-eve"));
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(test::onTabChain(screen.window, row)) << "Tab never reaches the row";
    QObject* menu = findUnder(row, QStringLiteral("chats-row-menu"));
    ASSERT_NE(menu, nullptr);
    // Each way of opening the menu goes through the same steps on the same row. Nothing pins eve
    // in answer to the signal, so the expected pair is (true, "eve") in each round.
    for (const test::MenuWay& way : test::menuWays) {
        SCOPED_TRACE(way.name);
        // Choosing an entry and closing the menu may leave the focus elsewhere, so it is put back
        // on the row before the next way is tried.
        row->forceActiveFocus(Qt::TabFocusReason);
        way.open(screen.window, row);
        test::drainEvents();
        ASSERT_TRUE(menu->property("visible").toBool()) << "the menu did not open";
        // The menu has the keyboard: its one entry is chosen by keys.
        QTest::keyClick(&screen.window, Qt::Key_Down);
        // Down moves onto the entry and Return chooses it. Had the keyboard stayed with the row
        // behind the menu, no pin would be recorded and the size check below would fail.
        QTest::keyClick(&screen.window, Qt::Key_Return);
        test::drainEvents();
        EXPECT_FALSE(menu->property("visible").toBool());
        ASSERT_EQ(pins.size(), 1u) << "the entry was not chosen by keys";
        EXPECT_EQ(pins.back(), std::make_pair(true, QStringLiteral("eve")));
        // Emptied so that the next round again expects exactly one pin. Without this the second
        // way would find two.
        pins.clear();
    }
}

// A list ten times as long as the screen shows, from the keyboard: Tab
// goes on through every row to the last and Backtab back to the first, and
// the row that has the keyboard is always within the list's shown band.
TEST(ChatsScreenRender, TabGoesThroughEveryRowOfALongListEachShownInTurn) {
    Screen screen;
    std::vector<StoredChatPreview> rows;
    constexpr int count = 120;
    // Starting at 100 keeps the numbers three digits long, from peer100 to peer219, so that no
    // peer's name is the beginning of another's.
    for (int i = 0; i < count; ++i) rows.push_back(chat("peer" + std::to_string(100 + i)));
    screen.list.setRows(rows);
    screen.load();
    screen.window.requestActivate();
    ASSERT_TRUE(test::waitUntil([&] { return screen.window.isActive(); }));
    QQuickItem* list = testing::itemNamed(screen.window, QStringLiteral("chats-list"));
    ASSERT_NE(list, nullptr);
    // A precondition of the test rather than a result: in a list that fitted the window, the
    // keyboard could never leave the shown band and the check for it would prove nothing.
    ASSERT_GT(list->property("contentHeight").toReal(), 10 * list->height()) << "the list is not ten screens long";
    const auto rowNumber = [&](const QQuickItem* item) {
        // Anything that is not one of the numbered rows, including no item at all, gives -1. That
        // matches no expected row, so focus slipping to a button or the search field fails the
        // comparison.
        if (item == nullptr || !item->objectName().startsWith(QStringLiteral("chats-row-peer"))) return -1;
        // "chats-row-peer" is 14 characters long, so what follows it is the number:
        // "chats-row-peer107" gives 107, and so row 7.
        return item->objectName().mid(14).toInt() - 100;
    };
    const auto shownInList = [&](const QQuickItem* item) {
        // Mapped to the list itself and not to its scrolled content, so 0 and the list's height
        // are the edges of the visible band at any scroll position. Half a pixel is allowed for
        // rounding.
        const QRectF box = item->mapRectToItem(list, QRectF(0, 0, item->width(), item->height()));
        return box.top() >= -0.5 && box.bottom() <= list->height() + 0.5;
    };
    // A direction to walk in: the row the keyboard starts on, and what one key press adds to the
    // row number.
    struct Way {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int from;
        int step;
    };
    // The order matters. The Tab walk ends on row 119, and the Backtab walk begins right there
    // without setting the focus itself.
    const Way ways[] = {{"Tab", Qt::Key_Tab, Qt::NoModifier, 0, 1},
                        {"Backtab", Qt::Key_Backtab, Qt::ShiftModifier, count - 1, -1}};
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        QQuickItem* first = testing::itemNamed(screen.window, QStringLiteral("chats-row-peer%1").arg(100 + way.from));
        // Only the forward walk places the focus. The backward one takes it over from the first,
        // and the check below confirms that the keyboard really is on row 119.
        if (way.step > 0) {
            ASSERT_NE(first, nullptr);
            first->forceActiveFocus(Qt::TabFocusReason);
        }
        ASSERT_NE(screen.window.activeFocusItem(), nullptr);
        ASSERT_EQ(rowNumber(screen.window.activeFocusItem()), way.from);
        int expected = way.from;
        // Stops when the next step would leave the range, so each walk makes 119 key presses and
        // ends on the outermost row without going past it. What happens beyond the ends is the
        // next test's subject.
        while (expected + way.step >= 0 && expected + way.step < count) {
            QTest::keyClick(&screen.window, way.key, way.modifiers);
            test::drainEvents();
            expected += way.step;
            QQuickItem* focused = screen.window.activeFocusItem();
            // A fatal check, because the rows expected afterwards are counted from this one. Once
            // the focus has strayed, the remaining steps would just repeat the failure.
            ASSERT_EQ(rowNumber(focused), expected) << "the keyboard left the rows at " << expected - way.step;
            EXPECT_TRUE(shownInList(focused)) << "row " << expected << " has the keyboard off the screen";
        }
    }
}

// A chat come in at the head of a list already made: its row is made last.
// Tab and Backtab still go row by row from the developer row heading the
// list, and past the ends leave the list for the screen's controls beside
// it, never for another row.
TEST(ChatsScreenRender, TabLeavesTheListAtItsEndsWhateverOrderItsRowsWereMadeIn) {
    Screen screen;
    const StoredChatPreview developer = chat(std::string(DeveloperKeys::login));
    screen.list.setRows({developer, chat("peer101"), chat("peer102"), chat("peer103")});
    screen.list.setDeveloper(ClassicDeveloperState::yes);
    screen.load();
    // Set a second time, after loading, with peer100 put between the developer and peer101.
    // Filling the list before load() would create the rows in their shown order and leave nothing
    // to test.
    screen.list.setRows({developer, chat("peer100"), chat("peer101"), chat("peer102"), chat("peer103")});
    test::drainEvents();
    ASSERT_TRUE(shows(screen.window, QStringLiteral("chats-developer")));
    QQuickItem* list = testing::itemNamed(screen.window, QStringLiteral("chats-list"));
    ASSERT_NE(list, nullptr);
    // Climbs from the item through its visual parents and is true on meeting the list. A control
    // nested deep inside a row therefore still counts as being in the list.
    const auto inList = [&](const QQuickItem* item) {
        for (const QQuickItem* at = item; at != nullptr; at = at->parentItem()) {
            if (at == list) return true;
        }
        return false;
    };
    struct Step {
        const char* from;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        // Where the keyboard goes; null for a control outside the list.
        const char* to;
    };
    // Four moves cover both ends of the list and the join between the developer row and peer100,
    // the row made last. Each move sets its own starting focus, so a failed one does not upset
    // those after it.
    for (const Step& step : {Step{"chats-row-peer103", Qt::Key_Tab, Qt::NoModifier, nullptr},
                             Step{"chats-row-peer100", Qt::Key_Backtab, Qt::ShiftModifier, "chats-developer"},
                             Step{"chats-developer", Qt::Key_Tab, Qt::NoModifier, "chats-row-peer100"},
                             Step{"chats-developer", Qt::Key_Backtab, Qt::ShiftModifier, nullptr}}) {
        SCOPED_TRACE(std::string(step.from) + (step.key == Qt::Key_Tab ? " Tab" : " Backtab"));
        QQuickItem* from = testing::itemNamed(screen.window, QString::fromUtf8(step.from));
        ASSERT_NE(from, nullptr);
        from->forceActiveFocus(Qt::TabFocusReason);
        // Without this, a row refusing the focus would let the key act on some other item, and the
        // result would say nothing about the row named in the trace.
        ASSERT_TRUE(from->hasActiveFocus());
        QTest::keyClick(&screen.window, step.key, step.modifiers);
        test::drainEvents();
        QQuickItem* to = screen.window.activeFocusItem();
        ASSERT_NE(to, nullptr);
        // Which control comes next outside the list is left open: it may be one of several beside
        // it. What is fixed is that it is not inside the list.
        if (step.to == nullptr) {
            EXPECT_FALSE(inList(to)) << "the keyboard stays in the list, at " << to->objectName().toStdString();
        } else {
            EXPECT_EQ(to->objectName().toStdString(), step.to);
        }
    }
}

TEST(ChatsScreenRender, TheSearchFieldIsAtLeast44HighAndHoldsItsTextAtAnySize) {
    Screen screen;
    screen.load();
    QQuickItem* field = testing::itemNamed(screen.window, QStringLiteral("chats-search-field"));
    QQuickItem* search = testing::itemNamed(screen.window, QStringLiteral("chats-search"));
    ASSERT_NE(field, nullptr);
    ASSERT_NE(search, nullptr);
    (void)screen.window.grabWindow();
    // Exactly 44 at the regular font; after the font is doubled the field may grow, but must still
    // cover the text's implicit height.
    EXPECT_EQ(field->height(), 44);
    // The body font at twice the size, as the app's window gives it.
    ASSERT_TRUE(QQmlProperty::write(search, QStringLiteral("font.pixelSize"), 34));
    test::drainEvents();
    // The layouts settle as the window is drawn.
    (void)screen.window.grabWindow();
    // The input's box is expressed in the field's coordinates, so a top of at least 0 and a bottom
    // no greater than the field's height mean that it lies wholly inside.
    const QRectF box = search->mapRectToItem(field, QRectF(0, 0, search->width(), search->height()));
    EXPECT_GE(field->height(), search->implicitHeight());
    EXPECT_GE(box.top(), 0);
    EXPECT_LE(box.bottom(), field->height()) << "the typed text runs past the outlined box";
}

// The card's corners are rounded: at the corners of the row heading it and
// of the row closing it the page shows, not the card; between rows the
// card's edge stays straight. Read in the dark look, where the card stands
// out from the page.
TEST(ChatsScreenRender, TheCardHasRoundedCorners) {
    // The three shapes the card can have. They differ in which row carries the top corners and
    // which the bottom ones; with the developer alone, a single row carries all four.
    enum class Card { chatsOnly, withDeveloper, developerAlone };
    for (const Card card : {Card::chatsOnly, Card::withDeveloper, Card::developerAlone}) {
        SCOPED_TRACE(card == Card::chatsOnly       ? "chats only"
                     : card == Card::withDeveloper ? "with the developer row"
                                                   : "the developer row alone");
        const bool developer = card != Card::chatsOnly;
        Screen screen(true);
        const ClassicPalette dark(true);
        // The window's own colour is set to the page colour, so whatever shows past a rounded
        // corner has a known value to compare with.
        screen.window.setColor(dark.page());
        std::vector<StoredChatPreview> rows;
        if (developer) rows.push_back(chat(std::string(DeveloperKeys::login)));
        if (card != Card::developerAlone) {
            for (const char* peer : {"bob", "eve", "zed"}) rows.push_back(chat(peer));
        }
        screen.list.setRows(rows);
        if (developer) screen.list.setDeveloper(ClassicDeveloperState::yes);
        screen.load();
        const QImage grab = screen.window.grabWindow();
        // A grab is in device pixels while items are laid out in logical ones. A window 390 wide
        // grabbed 780 pixels wide gives a scale of 2, and each sampled point is multiplied by it.
        const double scale = grab.width() / static_cast<double>(screen.window.width());
        // Reads the drawn colour at a point of a row. Negative coordinates count back from the
        // right or bottom edge, so -2 in a row 60 high is 58. A missing row is reported and gives
        // an invalid colour, instead of being dereferenced.
        const auto at = [&](const QString& name, double x, double y) {
            QQuickItem* row = testing::itemNamed(screen.window, name);
            EXPECT_NE(row, nullptr) << name.toStdString();
            if (row == nullptr) return QColor();
            const double left = x < 0 ? row->width() + x : x;
            const double top = y < 0 ? row->height() + y : y;
            return grab.pixelColor((row->mapToScene(QPointF(left, top)) * scale).toPoint());
        };
        // Equal colours have a contrast ratio of 1, so anything under 1.08 is taken as the same
        // colour. The small margin leaves room for smoothing at the edges.
        const auto isPage = [&](QColor c) { return contrastRatio(c, dark.page()) < 1.08; };
        const auto isCard = [&](QColor c) { return contrastRatio(c, QColor::fromRgb(0x142032)) < 1.08; };
        const QString head = developer ? QStringLiteral("chats-developer") : QStringLiteral("chats-row-bob");
        // When the developer row is alone it is also the last row, so the bottom corners are
        // looked for on the same item as the top ones.
        const QString last = card == Card::developerAlone ? head : QStringLiteral("chats-row-zed");
        struct Point {
            const char* where;
            QString row;
            double x, y;
            bool page;
        };
        // The corner points lie a pixel or two inside the row's box, where a square card would be
        // painted and a rounded one is not. The point 30 down the left edge shows that the card
        // does reach the side once past the curve.
        std::vector<Point> points = {
            {"the card's top left corner", head, 1, 1, true},
            {"the card's top right corner", head, -2, 1, true},
            {"the heading row's left edge", head, 1, 30, false},
            {"the card's bottom left corner", last, 1, -2, true},
            {"the card's bottom right corner", last, -2, -2, true},
        };
        // These rows exist only when there are ordinary chats. Their points check the opposite: a
        // corner where two rows meet belongs to the card and must not be cut.
        if (card != Card::developerAlone) {
            points.push_back({"a middle row's top left", QStringLiteral("chats-row-eve"), 1, 1, false});
            points.push_back({"a middle row's bottom right", QStringLiteral("chats-row-eve"), -2, -2, false});
            points.push_back({"the last row's top left", last, 1, 1, false});
        }
        for (const Point& p : points) {
            SCOPED_TRACE(p.where);
            const QColor drawn = at(p.row, p.x, p.y);
            if (p.page) {
                EXPECT_TRUE(isPage(drawn)) << "the card covers its corner: " << drawn.name().toStdString();
            } else {
                EXPECT_TRUE(isCard(drawn)) << "the card is cut here: " << drawn.name().toStdString();
            }
        }
    }
}

// A poll that brings new rows changes the list row by row: the list keeps
// its scroll, the rows in view stay where they are, and a pin menu open on
// a row stays open.
TEST(ChatsScreenRender, NewRowsKeepTheScrollAndAnOpenMenu) {
    // Makes rows from newest to oldest, one minute apart: u100 at 17:00, u101 at 16:59, and so on
    // to u139 at 16:21 when 40 are asked for.
    const auto rows = [](int count) {
        std::vector<StoredChatPreview> made;
        for (int i = 0; i < count; ++i) {
            StoredChatPreview row = chat("u" + std::to_string(100 + i));
            row.at = march4(17, 0) - i * 60'000LL;
            row.kind = "text";
            row.text = "строка " + std::to_string(i);
            made.push_back(std::move(row));
        }
        return made;
    };
    struct Case {
        const char* name;
        // Edits the rows in place, as the next poll would bring them. The edited vector is then
        // given to the list and also serves as the expected order.
        std::function<void(std::vector<StoredChatPreview>&)> change;
    };
    const std::vector<Case> cases = {
        {"a new message in a row in view",
         [](auto& r) {
             r[22].text = "новое";
             r[22].summary.unread = 3;
         }},
        {"a status and a count below the view",
         [](auto& r) {
             r[38].lastStatus = MessageStatus::delivered;
             r[38].summary.unread = 1;
         }},
        {"a row from below moves to the top",
         [](auto& r) {
             // Copied before the erase, which would otherwise destroy the element being moved.
             // Afterwards the 39 other rows stand one place lower than before, and the list has to
             // make up for that in its scroll.
             StoredChatPreview moved = r[39];
             moved.text = "свежее";
             r.erase(r.begin() + 39);
             r.insert(r.begin(), moved);
         }},
        {"a new chat at the top", [](auto& r) { r.insert(r.begin(), chat("newcomer")); }},
        {"a chat above the view goes", [](auto& r) { r.erase(r.begin() + 1); }},
        {"a chat below the view goes", [](auto& r) { r.erase(r.begin() + 37); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Screen screen;
        // Kept in a variable because the change is applied to these same rows; the second setRows
        // therefore differs from the first by that change alone.
        std::vector<StoredChatPreview> shown = rows(40);
        screen.list.setRows(shown);
        screen.load();
        auto* list = qobject_cast<QQuickItem*>(testing::findNamed(screen.window, QStringLiteral("chats-list")));
        ASSERT_NE(list, nullptr);
        list->setProperty("contentY", 1500);
        test::drainEvents();
        // Confirms that the scroll was accepted and not pulled back to the bounds of the content.
        // The lookup below relies on this exact value.
        ASSERT_EQ(list->property("contentY").toDouble(), 1500);
        // The row at the middle of the list's area, and where it stands.
        const QPointF middle = list->mapToScene(QPointF(list->width() / 2, list->height() / 2));
        // itemAt works in the coordinates of the content, not of the visible area, hence the
        // scroll of 1500 is added to half the height. It stays null where there is no row.
        QQuickItem* inView = nullptr;
        QMetaObject::invokeMethod(list, "itemAt", Q_RETURN_ARG(QQuickItem*, inView),
                                  Q_ARG(qreal, list->width() / 2), Q_ARG(qreal, 1500 + list->height() / 2));
        ASSERT_NE(inView, nullptr);
        // Holds the row's object name, such as "chats-row-u122", by which the row is looked up
        // again after the change.
        const QString login = inView->objectName();
        const double top = inView->mapToScene(QPointF(0, 0)).y();
        ASSERT_LT(top, middle.y());

        c.change(shown);
        screen.list.setRows(shown);
        test::drainEvents();
        expectDrawn(screen.window, "chats-rows-polled");
        QQuickItem* after = testing::itemNamed(screen.window, login);
        ASSERT_NE(after, nullptr) << login.toStdString();
        // Compared in window coordinates, since that is what the user sees. The scroll value
        // itself may change: with a row added above, staying in place means scrolling further down
        // by that row's height.
        EXPECT_NEAR(after->mapToScene(QPointF(0, 0)).y(), top, 0.5) << login.toStdString();
        // The list holds the new rows in their order.
        ASSERT_EQ(screen.list.rowCount(), static_cast<int>(shown.size()));
        for (std::size_t i = 0; i < shown.size(); ++i) {
            // Changing the list row by row must end in the same order as replacing it outright.
            // Comparing each peer by index catches a row moved to the wrong place, even one
            // outside the view.
            EXPECT_EQ(screen.list.data(screen.list.index(static_cast<int>(i)), ClassicChatsList::PeerRole).toString(),
                      QString::fromStdString(shown[i].summary.peer));
        }
    }

    // The pin menu of a row in view stays open while a poll changes that
    // row and others.
    Screen screen;
    std::vector<StoredChatPreview> shown = rows(40);
    screen.list.setRows(shown);
    screen.load();
    QQuickItem* row = testing::itemNamed(screen.window, QStringLiteral("chats-row-u102"));
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(&screen.window, Qt::RightButton, Qt::NoModifier,
                      row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint());
    test::drainEvents();
    // A QPointer turns null when its object is destroyed. The test can thus tell a menu that
    // stayed open from one that was lost along with its row and would leave a dangling pointer.
    QPointer<QObject> menu = findUnder(row, QStringLiteral("chats-row-menu"));
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(menu->property("visible").toBool());
    // Index 2 is u102, the row whose menu is open, and index 5 is u105. Both are changed before
    // the newcomer is inserted, which shifts each index by one.
    shown[2].summary.unread = 4;
    shown[5].text = "ещё";
    shown.insert(shown.begin(), chat("newcomer"));
    screen.list.setRows(shown);
    test::drainEvents();
    ASSERT_FALSE(menu.isNull());
    EXPECT_TRUE(menu->property("visible").toBool());
    // Shows that the poll did reach the row under the open menu: the menu must not survive at the
    // price of the row keeping stale data.
    EXPECT_EQ(screen.childText(QStringLiteral("chats-row-u102"), QStringLiteral("chats-row-badge-count")), QStringLiteral("4"));
    expectDrawn(screen.window, "chats-pin-menu-polled");
}

TEST(ChatsScreenRender, TheDeveloperRowHeadsTheListAndTheSearchHidesIt) {
    Screen screen(true);
    StoredChatPreview dev = chat(std::string(DeveloperKeys::login));
    dev.at = march4(9, 0);
    dev.kind = "text";
    dev.text = "добро пожаловать";
    dev.summary.unread = 1;
    // The developer's chat is the only one, so the list has a heading row and yet no ordinary
    // chats. This is the case in which the card and the empty panel appear together.
    screen.list.setRows({dev});
    screen.list.setDeveloper(ClassicDeveloperState::yes);
    screen.load();
    ASSERT_TRUE(shows(screen.window, QStringLiteral("chats-developer")));
    EXPECT_EQ(textOf(screen.window, QStringLiteral("chats-developer-name")), QStringLiteral("@qel_developer"));
    EXPECT_TRUE(shows(screen.window, QStringLiteral("chats-developer-check")));
    EXPECT_EQ(textOf(screen.window, QStringLiteral("chats-developer-key-line")),
              QStringLiteral("Разработчик QEL · Напишите разработчику"));
    EXPECT_EQ(textOf(screen.window, QStringLiteral("chats-developer-preview")), QStringLiteral("добро пожаловать"));
    EXPECT_EQ(textOf(screen.window, QStringLiteral("chats-developer-badge-count")), QStringLiteral("1"));
    QAccessibleInterface* lead =
        QAccessible::queryAccessibleInterface(testing::itemNamed(screen.window, QStringLiteral("chats-developer")));
    ASSERT_NE(lead, nullptr);
    // The check mark and the pin have no text of their own on screen, so the spoken name puts them
    // into words. Here the unread count comes before the key line and the preview, unlike in an
    // ordinary row.
    EXPECT_EQ(lead->text(QAccessible::Name),
              QStringLiteral("@qel_developer, Ключ разработчика совпадает, Закреплён, Новых сообщений: 1, "
                             "Разработчик QEL · Напишите разработчику, добро пожаловать"));
    // The developer's own chat is not an ordinary row; under the card the
    // no-chats panel.
    EXPECT_EQ(testing::itemNamed(screen.window, QStringLiteral("chats-row-qel_developer")), nullptr);
    EXPECT_TRUE(shows(screen.window, QStringLiteral("chats-empty")));
    expectDrawn(screen.window, "chats-developer-dark");

    int developerOpened = 0;
    QObject::connect(&screen.list, &ClassicChatsList::openDeveloper, [&] { ++developerOpened; });
    click(screen.window, QStringLiteral("chats-developer"));
    EXPECT_EQ(developerOpened, 1);

    // Typing into the field searches; nothing answers "zz".
    QQuickItem* search = testing::itemNamed(screen.window, QStringLiteral("chats-search"));
    ASSERT_NE(search, nullptr);
    // The click gives the field the focus, without which the typed keys would not reach it. It is
    // also what the searchFocused check below depends on.
    click(screen.window, QStringLiteral("chats-search"));
    typeKeys(&screen.window, QStringLiteral("zz"));
    test::drainEvents();
    // The typed text has travelled from the field into the list, whose query decides which of the
    // panels is shown.
    EXPECT_EQ(screen.list.query(), QStringLiteral("zz"));
    EXPECT_TRUE(screen.list.searchFocused());
    EXPECT_FALSE(shows(screen.window, QStringLiteral("chats-list")));
    EXPECT_TRUE(shows(screen.window, QStringLiteral("chats-no-matches")));
    EXPECT_EQ(textOf(screen.window, QStringLiteral("chats-no-matches-title")), QStringLiteral("Ничего не найдено"));
    EXPECT_TRUE(test::reachableNamed(screen.window, QStringLiteral("Ничего не найдено")));
    EXPECT_EQ(textOf(screen.window, QStringLiteral("chats-no-matches-button")), QStringLiteral("Очистить поиск"));
    EXPECT_TRUE(shows(screen.window, QStringLiteral("chats-search-clear")));
    expectDrawn(screen.window, "chats-no-matches");

    click(screen.window, QStringLiteral("chats-no-matches-button"));
    test::drainEvents();
    // Clearing has to empty both sides. Were just the query reset, the field would go on showing
    // "zz" over a list that is no longer filtered.
    EXPECT_EQ(screen.list.query(), QString());
    EXPECT_EQ(search->property("text").toString(), QString());
    EXPECT_TRUE(shows(screen.window, QStringLiteral("chats-developer")));
    EXPECT_FALSE(shows(screen.window, QStringLiteral("chats-search-clear")));

    // Leaving the front takes the focus from the field.
    screen.list.setVisible(false);
    test::drainEvents();
    EXPECT_FALSE(search->hasActiveFocus());
}

// The box of an item in the window.
QRectF box(QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

// A name that fits its row stands on one line, whole, at every text size
// and width: the row gives it its full width, never a fraction less that
// would break "@anna" into "@ann" over "a".
TEST(ChatsScreenRender, ANameThatFitsIsNeverBroken) {
    // Both text sizes are crossed with three window widths, giving six screens, because rounding
    // of a text's width can go wrong at one combination and not at another.
    for (const bool large : {false, true}) {
        for (const int width : {320, 390, 430}) {
            SCOPED_TRACE(std::string(large ? "accessibility size, " : "regular size, ") + std::to_string(width));
            Screen screen(false, large, width);
            std::vector<StoredChatPreview> rows;
            // Short, similar and longer logins have different fractional widths. The time and the
            // unread count set on each row are there to compete with the name for space.
            for (const char* peer : {"anna", "ann", "li", "margarita", "bob"}) {
                StoredChatPreview row = chat(peer);
                row.at = march4(9, 5);
                row.kind = "text";
                row.text = "Привет";
                row.summary.unread = 3;
                rows.push_back(row);
            }
            screen.list.setRows(rows);
            screen.load();
            for (const StoredChatPreview& row : rows) {
                SCOPED_TRACE(row.summary.peer);
                const QString name = QStringLiteral("chats-row-") + QString::fromStdString(row.summary.peer);
                ASSERT_TRUE(shows(screen.window, name));
                QQuickItem* text = screen.child(name, QStringLiteral("chats-row-name"));
                ASSERT_NE(text, nullptr);
                EXPECT_EQ(text->property("text").toString(), QStringLiteral("@") + QString::fromStdString(row.summary.peer));
                // Both properties are needed: a name cut with an ellipsis still has one line, and
                // a wrapped one need not be reported as truncated.
                EXPECT_EQ(text->property("lineCount").toInt(), 1) << "the name is broken";
                EXPECT_FALSE(text->property("truncated").toBool()) << "the name is cut";
            }
        }
    }
}

// A preview holding emoji draws them from the colour emoji font: coloured
// pixels in the preview, where the default font's outlines draw them black.
TEST(ChatsScreenRender, APreviewDrawsItsEmojiInColour) {
    Screen screen;
    StoredChatPreview bob = chat("bob");
    bob.at = march4(9, 5);
    bob.kind = "text";
    bob.text = "ну \U0001F602 12";
    StoredChatPreview ann = chat("ann");
    ann.at = march4(9, 0);
    ann.kind = "text";
    ann.text = "ок";
    // The heart is followed by U+FE0F, the variation selector that asks for the emoji form. The
    // tags around it make sure that handling emoji does not bypass the escaping of a draft.
    ann.draft = "вот <b>\u2764\uFE0F</b>";
    screen.list.setRows({bob, ann});
    screen.load();
    const QImage image = screen.window.grabWindow();
    // (The draft's lead word is in the warning colour, so the draft's row
    // is not counted.)
    for (const char* row : {"chats-row-bob"}) {
        SCOPED_TRACE(row);
        QQuickItem* preview = screen.child(QString::fromLatin1(row), QStringLiteral("chats-row-preview"));
        ASSERT_NE(preview, nullptr);
        ASSERT_TRUE(preview->isVisible());
        // Counted only within the preview's box, so colour elsewhere in the row, such as an avatar
        // or a badge, cannot pass for a coloured emoji.
        const int coloured = test::emojiPixelsIn(image, box(preview).toAlignedRect()).coloured;
        EXPECT_GT(coloured, 20) << "the preview's emoji is not in colour";
    }
    // A draft holding emoji keeps its lead word, and its line is escaped.
    const QString draft = screen.childText(QStringLiteral("chats-row-ann"), QStringLiteral("chats-row-preview"));
    EXPECT_TRUE(draft.contains(QStringLiteral("Черновик </font>"))) << draft.toStdString();
    EXPECT_FALSE(draft.contains(QStringLiteral("<b>"))) << draft.toStdString();
    expectDrawn(screen.window, "chats-emoji-previews");
}

// The developer's last message is drawn as a chat row's preview is: its
// emoji in colour, its markup as typed, and on its one line however long it
// is (three at an accessibility text size).
TEST(ChatsScreenRender, TheDevelopersPreviewDrawsItsEmojiInColour) {
    for (const bool large : {false, true}) {
        SCOPED_TRACE(large ? "accessibility size" : "regular size");
        Screen screen(false, large);
        StoredChatPreview dev = chat(std::string(DeveloperKeys::login));
        dev.at = march4(9, 0);
        dev.kind = "text";
        // Long enough to overrun even three lines, with one emoji at the start, inside the part
        // that stays visible, and another near the end. The tags check the escaping in the same
        // pass.
        dev.text = "спасибо 😂 <b>за письмо</b>, прочитаю всё и отвечу подробно, как только вернусь из "
                   "поездки на следующей неделе, а пока держите ещё ❤️ и хороших выходных вам всем";
        screen.list.setRows({dev});
        screen.list.setDeveloper(ClassicDeveloperState::yes);
        screen.load();
        const QImage image = screen.window.grabWindow();
        QQuickItem* preview = testing::itemNamed(screen.window, QStringLiteral("chats-developer-preview"));
        ASSERT_NE(preview, nullptr);
        ASSERT_TRUE(preview->isVisible());
        // The text item is taller than what is shown of it; its parent has the height of the
        // visible part. Pixels and height are therefore measured on the parent.
        QQuickItem* shown = preview->parentItem();
        ASSERT_NE(shown, nullptr);
        EXPECT_GT(test::emojiPixelsIn(image, box(shown).toAlignedRect()).coloured, 20)
            << "the developer's preview draws its emoji without colour";
        const QString text = preview->property("text").toString();
        EXPECT_FALSE(text.contains(QStringLiteral("<b>"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("&lt;b&gt;"))) << text.toStdString();
        // The drawn part holds its lines and no more.
        QQuickItem* lead = testing::itemNamed(screen.window, QStringLiteral("chats-developer"));
        ASSERT_NE(lead, nullptr);
        const double line = lead->property("previewLineHeight").toDouble();
        ASSERT_GT(line, 0);
        // The expected height is worked out from the row's own line height: one line at the
        // regular size and three at the accessibility size, within half a pixel.
        EXPECT_NEAR(shown->height(), (large ? 3 : 1) * line, 0.5);
        // Makes sure the limit was really at work. With a text that fitted, the height check above
        // could pass without anything having been cut.
        EXPECT_GT(preview->implicitHeight(), shown->height() + 0.5) << "the long preview is not cut";
        expectDrawn(screen.window, large ? "chats-developer-emoji-large" : "chats-developer-emoji");
    }
}

// At an accessibility text size the rows have no avatars, a chat row's
// detail stands under its name, names and key lines are not cut and
// previews take three lines; the tools move under the search field, at the
// right. At the regular size none of it.
TEST(ChatsScreenRender, AtAnAccessibilityTextSizeRowsAndHeaderLoosen) {
    for (const bool large : {false, true}) {
        SCOPED_TRACE(large ? "accessibility size" : "regular size");
        // Narrow, so that the long texts need more lines than the regular
        // limits allow.
        Screen screen(false, large, 260);
        StoredChatPreview bob = chat("bob", std::string("Борис Александрович Длинноименный из отдела снабжения"));
        bob.at = march4(9, 5);
        bob.kind = "text";
        bob.text = "Привезу документы завтра утром, если ничего не изменится, а потом позвоню и всё расскажу";
        bob.isPinned = true;
        StoredChatPreview dev = chat(std::string(DeveloperKeys::login));
        dev.at = march4(9, 0);
        dev.kind = "text";
        dev.text = "Спасибо, что пишете: каждое письмо читаю сам и отвечаю, как только смогу";
        screen.list.setRows({dev, bob});
        screen.list.setDeveloper(ClassicDeveloperState::mismatch);
        screen.list.setOnline(true);
        screen.load();
        expectDrawn(screen.window, large ? "chats-accessibility-size" : "chats-regular-size");
        const QString bobRow = QStringLiteral("chats-row-bob");
        ASSERT_TRUE(shows(screen.window, bobRow));

        // One comparison serves both rounds: at the regular size the avatar must be there, and at
        // the accessibility size it must not.
        EXPECT_EQ(screen.childShows(bobRow, QStringLiteral("chats-row-avatar")), !large);
        EXPECT_EQ(shows(screen.window, QStringLiteral("chats-developer-avatar")), !large);

        // The name's lines: cut at two, or all of them.
        QQuickItem* name = screen.child(bobRow, QStringLiteral("chats-row-name"));
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->property("truncated").toBool(), !large);
        if (large) {
            // The width of 260 forces this title past two lines, so a limit that had stayed in
            // place would show up as a count of exactly 2.
            EXPECT_GT(name->property("lineCount").toInt(), 2);
        } else {
            EXPECT_EQ(name->property("lineCount").toInt(), 2);
        }

        // The time beside the name, or under it at the same left edge.
        QQuickItem* time = screen.child(bobRow, QStringLiteral("chats-row-time"));
        ASSERT_NE(time, nullptr);
        ASSERT_TRUE(time->isVisible());
        const QRectF nameBox = box(name);
        const QRectF timeBox = box(time);
        if (large) {
            // At the large size the time starts at or below the name's bottom edge. At the regular
            // size it starts to the right of the name and above that edge, which together mean
            // side by side.
            EXPECT_GE(timeBox.top(), nameBox.bottom());
            EXPECT_NEAR(timeBox.left(), nameBox.left(), 0.5);
        } else {
            EXPECT_GE(timeBox.left(), nameBox.right());
            EXPECT_LT(timeBox.top(), nameBox.bottom());
        }

        // Previews: the chat's up to 2 or 3 lines, the developer's 1 or 3.
        QQuickItem* preview = screen.child(bobRow, QStringLiteral("chats-row-preview"));
        ASSERT_NE(preview, nullptr);
        EXPECT_EQ(preview->property("lineCount").toInt(), large ? 3 : 2);
        QQuickItem* devPreview = testing::itemNamed(screen.window, QStringLiteral("chats-developer-preview"));
        ASSERT_NE(devPreview, nullptr);
        // The developer's message is long enough to fill every limit here, so the line count
        // equals the limit and not the length of the text.
        EXPECT_EQ(devPreview->property("lineCount").toInt(), large ? 3 : 1);
        // The developer's key line: cut at two lines, or whole.
        QQuickItem* keyLine = testing::itemNamed(screen.window, QStringLiteral("chats-developer-key-line"));
        ASSERT_NE(keyLine, nullptr);
        EXPECT_EQ(keyLine->property("truncated").toBool(), !large);

        // The tools: beside the field, or 10 under it at the right.
        QQuickItem* fieldItem = testing::itemNamed(screen.window, QStringLiteral("chats-search-field"));
        QQuickItem* toolsItem = testing::itemNamed(screen.window, QStringLiteral("chats-tools"));
        ASSERT_NE(fieldItem, nullptr);
        ASSERT_NE(toolsItem, nullptr);
        const QRectF field = box(fieldItem);
        const QRectF tools = box(toolsItem);
        if (large) {
            // The field's bottom edge plus a gap of 10 gives the top of the tools, and both end at
            // the same right edge. The regular layout instead centres them on one line, with a gap
            // of 6 between them.
            EXPECT_NEAR(tools.top(), field.bottom() + 10, 0.5);
            EXPECT_NEAR(tools.right(), field.right(), 0.5);
            // 260 less 28 is 232, which leaves no room for the tools beside the field.
            EXPECT_NEAR(field.width(), 260 - 28, 0.5) << "the field has the row to itself";
        } else {
            EXPECT_NEAR(tools.center().y(), field.center().y(), 0.5);
            EXPECT_NEAR(tools.left(), field.right() + 6, 0.5);
        }
    }
}

// Switched on, assistive technologies find each row as one element: its
// name says everything, and nothing drawn inside it is an element too.
TEST(ChatsScreenRender, EachRowIsOneElementForAssistiveTechnologies) {
    // Turns accessibility on for the length of the test and off again in the destructor, which
    // also runs when an ASSERT returns early. As it is declared before the screen, the screen is
    // destroyed first.
    struct Active {
        Active() { QAccessible::setActive(true); }
        ~Active() { QAccessible::setActive(false); }
    } active;
    Screen screen;
    StoredChatPreview bob = chat("bob", std::string("Боб"));
    bob.at = march4(9, 5);
    bob.kind = "text";
    bob.text = "как дела?";
    bob.summary.unread = 3;
    // A failed status, an unread count and a pin on bob, and a changed key on eve, fill the rows
    // with small marks. Those are the items that could turn into separate elements by mistake.
    bob.lastStatus = MessageStatus::failed;
    bob.isPinned = true;
    StoredChatPreview eve = chat("eve");
    eve.at = march4(8, 0);
    eve.kind = "text";
    eve.text = "пока";
    eve.lastStatus = MessageStatus::delivered;
    eve.summary.keyState = ChatKeyState::changed;
    StoredChatPreview dev = chat(std::string(DeveloperKeys::login));
    dev.at = march4(9, 0);
    dev.kind = "text";
    dev.text = "добро пожаловать";
    dev.summary.unread = 1;
    screen.list.setRows({dev, bob, eve});
    screen.list.setDeveloper(ClassicDeveloperState::yes);
    screen.load();
    expectDrawn(screen.window, "chats-rows-spoken");

    const std::vector<QString> rows = {QStringLiteral("chats-developer"), QStringLiteral("chats-row-bob"),
                                       QStringLiteral("chats-row-eve")};
    for (const QString& name : rows) {
        SCOPED_TRACE(name.toStdString());
        QQuickItem* row = testing::itemNamed(screen.window, name);
        ASSERT_NE(row, nullptr);
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(row);
        ASSERT_NE(element, nullptr);
        EXPECT_FALSE(element->text(QAccessible::Name).isEmpty());
        // The row's own interface must report no children. The walk below covers the other
        // possibility, an inner item that is attached somewhere else in the tree.
        EXPECT_EQ(element->childCount(), 0);
    }
    // Walking the window's whole tree meets no element inside a row.
    std::vector<std::string> inside;
    // Visits the accessible tree depth first, calling itself through its second argument, and
    // returns on a null child. Elements that are not backed by a Quick item, such as the window
    // itself, are passed over but their children are still visited.
    const auto walk = [&](QAccessibleInterface* element, auto&& self) -> void {
        if (element == nullptr) return;
        if (auto* item = qobject_cast<QQuickItem*>(element->object())) {
            // Starts at the parent, so a row does not count as being inside itself. The climb
            // stops at the first row found, which records an offending item once.
            for (QQuickItem* up = item->parentItem(); up != nullptr; up = up->parentItem()) {
                if (std::find(rows.begin(), rows.end(), up->objectName()) != rows.end()) {
                    // Items without an object name are reported by class name, so that the failure
                    // still tells what was found.
                    inside.push_back(up->objectName().toStdString() + " holds " +
                                     (item->objectName().isEmpty() ? item->metaObject()->className()
                                                                   : item->objectName().toStdString()));
                    break;
                }
            }
        }
        for (int i = 0; i < element->childCount(); ++i) self(element->child(i), self);
    };
    walk(QAccessible::queryAccessibleInterface(&screen.window), walk);
    // The finds are collected first and reported together, so one run names each stray element and
    // not just the first.
    for (const std::string& found : inside) ADD_FAILURE() << found;
}

}  // namespace
}  // namespace qel
