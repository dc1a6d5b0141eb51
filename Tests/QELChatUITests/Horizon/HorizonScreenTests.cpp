// The board's screen rules: layout by height, fixed board heights, chips,
// captions and badges, the context menu, the flick and the drop rule.
#include "QELChatUI/Horizon/HorizonScreen.h"
#include "QELChatUI/Horizon/HorizonSeek.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qel {
namespace {

// Each case sits on or beside a limit. The first member is 2 from a height of 730 up and 1 below
// it, and the two flags swap at 540. Both limits belong to the larger layout, and heights are not
// rounded: 729.5 still gives 1, and 539.9 is already under 540.
TEST(HorizonLayout, ThresholdsAndHeights) {
    struct Case {
        double height;
        HorizonLayout expected;
    };
    const Case cases[] = {
        {1000, {2, true, false}}, {730, {2, true, false}}, {729.5, {1, true, false}}, {729, {1, true, false}},
        {540, {1, true, false}},  {539.9, {1, false, true}}, {539, {1, false, true}}, {0, {1, false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        EXPECT_EQ(HorizonLayout::of(c.height), c.expected);
    }
    // Going from 1 to 2 adds 88 to the shelf (82 to 170) and 176, twice that, to the board (494 to
    // 670). The two pairs have to be changed together.
    EXPECT_EQ(HorizonLayout::boardHeight(1), 494);
    EXPECT_EQ(HorizonLayout::boardHeight(2), 670);
    EXPECT_EQ(HorizonLayout::shelfHeight(1), 82);
    EXPECT_EQ(HorizonLayout::shelfHeight(2), 170);
}

// Sets the id and place and leaves the other fields at their defaults, so each test spells out
// just the fields its rule reads.
HorizonThing thing(std::string id, HorizonPlace place) {
    HorizonThing t;
    t.id = std::move(id);
    t.place = place;
    return t;
}

TEST(HorizonScreen, ZonesTexts) {
    // Texts are compared whole, so a change of wording or punctuation in a zone has to be made
    // here too.
    EXPECT_EQ(HorizonScreen::zone(HorizonPlace::cloud).title, QStringLiteral("Облако"));
    EXPECT_EQ(HorizonScreen::zone(HorizonPlace::cloud).empty, QStringLiteral("Здесь то, что лежит только в облаке."));
    EXPECT_EQ(HorizonScreen::zone(HorizonPlace::both).title, QStringLiteral("И там и там"));
    EXPECT_EQ(HorizonScreen::zone(HorizonPlace::both).empty,
              QStringLiteral("Здесь то, что есть и в облаке, и на устройстве."));
    EXPECT_EQ(HorizonScreen::zone(HorizonPlace::phone).title, QStringLiteral("Устройство"));
    EXPECT_EQ(HorizonScreen::zone(HorizonPlace::phone).empty, QStringLiteral("Здесь файлы из чатов на этом устройстве."));
    // Only the middle zone is bordered.
    EXPECT_FALSE(HorizonScreen::zone(HorizonPlace::cloud).bordered);
    EXPECT_TRUE(HorizonScreen::zone(HorizonPlace::both).bordered);
    EXPECT_FALSE(HorizonScreen::zone(HorizonPlace::phone).bordered);
}

TEST(HorizonScreen, Chips) {
    // An empty board still has one chip, the one that shows everything.
    EXPECT_EQ(HorizonScreen::chips({}), (std::vector<HorizonChip>{{QStringLiteral("Все"), HorizonFilter::all()}}));
    // Only unknown copies: no chip for the device's own files.
    auto unknown = thing("copy:a", HorizonPlace::cloud);
    unknown.unknown = true;
    EXPECT_EQ(HorizonScreen::chips({unknown}).size(), 1u);

    auto bob = thing("1", HorizonPlace::phone);
    bob.person = "bob";
    // No person and not unknown: this is what makes a thing count as the device's own. It lies in
    // the cloud, so the chip does not depend on the place.
    auto own = thing("2", HorizonPlace::cloud);
    auto amy = thing("3", HorizonPlace::phone);
    amy.person = "amy";
    // Bob comes twice but gets one chip. People keep the order in which they first appear, not the
    // alphabet's, and the own chip goes last even though its thing stands before Amy's: all, bob,
    // amy, own.
    const auto chips = HorizonScreen::chips({unknown, bob, own, amy, bob});
    // Stops the test on a wrong count, since the lines below index up to chips[3].
    ASSERT_EQ(chips.size(), 4u);
    EXPECT_EQ(chips[1], (HorizonChip{QStringLiteral("@bob"), HorizonFilter::person("bob")}));
    EXPECT_EQ(chips[2], (HorizonChip{QStringLiteral("@amy"), HorizonFilter::person("amy")}));
    EXPECT_EQ(chips[3], (HorizonChip{QStringLiteral("С устройства"), HorizonFilter::own()}));
}

// One thing is changed step by step, so each expectation rests on the assignments made above it.
TEST(HorizonScreen, CaptionsBadgesAndSpokenLabels) {
    auto t = thing("x", HorizonPlace::phone);
    t.name = "отчёт.pdf";
    EXPECT_EQ(HorizonScreen::caption(t), QStringLiteral("отчёт.pdf"));
    EXPECT_EQ(HorizonScreen::badge(t), QString());
    EXPECT_EQ(HorizonScreen::spoken(t), QStringLiteral("отчёт.pdf"));

    t.person = "bob";
    t.incoming = true;
    // The badge is the person's first letter in upper case plus an arrow: "bob" incoming gives B↓,
    // and the spoken label says "from" instead of "for".
    EXPECT_EQ(HorizonScreen::badge(t), QStringLiteral("B↓"));
    EXPECT_EQ(HorizonScreen::spoken(t), QStringLiteral("отчёт.pdf, от @bob"));
    t.incoming = false;
    EXPECT_EQ(HorizonScreen::badge(t), QStringLiteral("B↑"));
    EXPECT_EQ(HorizonScreen::spoken(t), QStringLiteral("отчёт.pdf, для @bob"));
    // With no direction known the arrow is the outgoing one; down needs incoming to be set and
    // true.
    t.incoming.reset();
    EXPECT_EQ(HorizonScreen::badge(t), QStringLiteral("B↑"));
    // An empty person counts as no person, as there is no first letter to show.
    t.person = "";
    EXPECT_EQ(HorizonScreen::badge(t), QString());

    auto m = thing("m", HorizonPlace::cloud);
    m.kind = HorizonKind::message;
    // A message without a name falls back on a general word; once it has a name, the name is
    // shown.
    EXPECT_EQ(HorizonScreen::caption(m), QStringLiteral("Сообщение"));
    m.name = "hi";
    EXPECT_EQ(HorizonScreen::caption(m), QStringLiteral("hi"));
    // Unknown wins over both the name "hi" and the message kind.
    m.unknown = true;
    EXPECT_EQ(HorizonScreen::caption(m), QStringLiteral("Копия"));
}

// Keeps the order, so one comparison checks which entries are there, how many and in what
// sequence. Actions are checked apart from this.
std::vector<QString> titles(const std::vector<HorizonMenuEntry>& entries) {
    std::vector<QString> out;
    for (const auto& e : entries) out.push_back(e.title);
    return out;
}

TEST(HorizonScreen, MenuEntries) {
    const std::map<std::string, QString> proofs = {{"c1", QStringLiteral("Две копии подтверждены")}};
    const QString open = QStringLiteral("Открыть"), up = QStringLiteral("Скопировать в облако"),
                  remove = QStringLiteral("Убрать с устройства"), keep = QStringLiteral("Хранить на устройстве");

    auto unknown = thing("copy:c1", HorizonPlace::cloud);
    unknown.unknown = true;
    // The proofs are keyed by this value, "c1", while the id carries a prefix before it.
    unknown.copy = "c1";
    const auto u = HorizonScreen::menu(unknown, proofs);
    EXPECT_EQ(titles(u), (std::vector<QString>{proofs.at("c1"), open, keep}));
    // The proof stands first as a line of text with no action behind it.
    EXPECT_EQ(u[0].action, HorizonMenuEntry::Action::none);
    EXPECT_EQ(u[2].action, HorizonMenuEntry::Action::down);

    auto phone = thing("p", HorizonPlace::phone);
    // Without a stored row a device thing can just be opened; setting the row is what adds the
    // copy to the cloud.
    EXPECT_EQ(titles(HorizonScreen::menu(phone, proofs)), (std::vector<QString>{open}));
    phone.row = StoredMessage{};
    const auto p = HorizonScreen::menu(phone, proofs);
    EXPECT_EQ(titles(p), (std::vector<QString>{open, up}));
    EXPECT_EQ(p[1].action, HorizonMenuEntry::Action::up);

    auto both = thing("b", HorizonPlace::both);
    // This copy has no entry in proofs, so the menu starts straight with "open" and has no proof
    // line.
    both.copy = "other";
    EXPECT_EQ(titles(HorizonScreen::menu(both, proofs)), (std::vector<QString>{open, remove}));
    both.original = true;
    EXPECT_EQ(titles(HorizonScreen::menu(both, proofs)), (std::vector<QString>{open}));
    // Cleared again so that the next check shows unknown alone is enough to take the remove entry
    // away, just as original was.
    both.original = false;
    both.unknown = true;
    EXPECT_EQ(titles(HorizonScreen::menu(both, proofs)), (std::vector<QString>{open}));
}

TEST(HorizonScreen, Flicks) {
    struct Case {
        double dx, dy;
        bool enabled;
        // Three outcomes: true for an upward flick (negative dy), false for a downward one, and
        // nullopt when the movement is no flick.
        std::optional<bool> expected;
    };
    // A flick needs more than 56 of vertical travel and a sideways travel under half of it. For dy
    // = -57 half is 28.5, so dx = 28.4 passes and 28.5 does not; dx = 30 is refused too. The sign
    // of dx plays no part, and a disabled tile takes no flick however good the movement.
    const Case cases[] = {
        {20, -57, true, true}, {-20, -57, true, true}, {30, -57, true, std::nullopt}, {0, -56, true, std::nullopt},
        {20, 57, true, false}, {0, 100, true, false},  {28.4, -57, true, true},      {28.5, -57, true, std::nullopt},
        {20, -57, false, std::nullopt}, {200, 0, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy << "," << c.enabled);
        EXPECT_EQ(HorizonScreen::flick(c.dx, c.dy, c.enabled), c.expected);
    }
}

TEST(HorizonScreen, DropRule) {
    const std::vector<HorizonThing> things = {thing("phone", HorizonPlace::phone), thing("cloud", HorizonPlace::cloud),
                                              thing("both", HorizonPlace::both)};
    const HorizonHeld held{QStringLiteral("token-1"), "phone"};
    // The dragged text has to equal the hold's token; this is the matching one, used by the rows
    // that test places.
    const std::optional<QString> token = QStringLiteral("token-1");
    struct Case {
        const char* name;
        std::optional<QString> text;
        std::string thing;
        HorizonPlace target;
        // The expected direction, or nullopt when the drop must be refused.
        std::optional<bool> up;
    };
    // The direction follows from where the thing lies and where it lands. The middle zone means
    // "up" for a device thing and "down" for a cloud thing; a thing from the middle goes up to the
    // cloud zone or down to the device zone. A thing dropped on its own zone does nothing. The
    // last three rows fail on the text or on an id that matches no thing.
    const Case cases[] = {
        {"device to cloud", token, "phone", HorizonPlace::cloud, true},
        {"device to middle", token, "phone", HorizonPlace::both, true},
        {"device to own zone", token, "phone", HorizonPlace::phone, std::nullopt},
        {"cloud to middle", token, "cloud", HorizonPlace::both, false},
        {"cloud to device", token, "cloud", HorizonPlace::phone, false},
        {"middle to cloud", token, "both", HorizonPlace::cloud, true},
        {"middle to device", token, "both", HorizonPlace::phone, false},
        {"foreign text", QStringLiteral("hello"), "phone", HorizonPlace::cloud, std::nullopt},
        {"no text", std::nullopt, "phone", HorizonPlace::cloud, std::nullopt},
        {"thing gone", token, "vanished", HorizonPlace::cloud, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own hold: the token is shared and the thing's id comes from the row,
        // so "phone" in held itself is not what the rows test.
        const auto d = HorizonScreen::drop(c.text, HorizonHeld{held.token, c.thing}, things, c.target);
        // Must stop the row on a mismatch: past this point a present d guarantees that c.up can be
        // dereferenced.
        ASSERT_EQ(d.has_value(), c.up.has_value());
        if (d) {
            EXPECT_EQ(d->up, *c.up);
            EXPECT_EQ(d->thing.id, c.thing);
        }
    }
    // A cleared hold takes no text, even an empty one.
    EXPECT_FALSE(HorizonScreen::drop(QString(), HorizonHeld{}, things, HorizonPlace::cloud));
}

// A tile is busy when its id is in the collection or equals the single optional id; either is
// enough, and other ids in both places leave it free.
TEST(HorizonScreen, BusyTiles) {
    const auto t = thing("a", HorizonPlace::phone);
    EXPECT_FALSE(HorizonScreen::busy(t, {}, std::nullopt));
    EXPECT_TRUE(HorizonScreen::busy(t, {"a"}, std::nullopt));
    EXPECT_TRUE(HorizonScreen::busy(t, {}, std::string("a")));
    EXPECT_FALSE(HorizonScreen::busy(t, {"b"}, std::string("code")));
}

TEST(HorizonSeek, Clock) {
    struct Case {
        double seconds;
        const char* text;
    };
    // Seconds are cut, not rounded: 59.999 stays 0:59. Negative, NaN and infinite input gives
    // 0:00; converting the last two to an integer is undefined in C++, so they need catching
    // first. Hours appear from 3600 on, and then minutes get two digits: 3725 is 1 h, 2 min and 5
    // s, so 1:02:05. Hours do not wrap at a day: 360061 gives 100:01:01.
    const Case cases[] = {
        {0, "0:00"},       {-3, "0:00"},        {std::nan(""), "0:00"},   {INFINITY, "0:00"}, {0.99, "0:00"},
        {7, "0:07"},       {7.9, "0:07"},       {59.999, "0:59"},         {60, "1:00"},       {65, "1:05"},
        {3599.5, "59:59"}, {3600, "1:00:00"},   {3725, "1:02:05"},        {36000, "10:00:00"},
        {360000 + 61, "100:01:01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(HorizonSeek::clock(c.seconds), QString::fromLatin1(c.text));
    }
}

}  // namespace
}  // namespace qel
