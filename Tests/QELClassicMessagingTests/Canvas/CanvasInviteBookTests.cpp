// The per-chat invitation book as values: its stored form read back, trim,
// newest, the receipt of canvas letters with its admission, expiry and
// eviction rules, and the two pure readers of letter members.
#include "QELAccountHello/StrictJSON.h"
#include "QELClassicMessaging/Canvas/CanvasError.h"
#include "QELClassicMessaging/Canvas/Invitations/CanvasInviteBook.h"
#include "QELWire/WireError.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qel {
namespace {

// Drives the invitation book in memory: JSON text is built from literals, parsed by the strict
// reader and handed to the book, whose rows and admissions are then compared with what the rules
// call for. Book changes, quiet refusals and the two exception types are folded into one result
// value, so a table row can name its expected end. The clock is a constant, so every age limit can
// be hit to the exact millisecond. No state is shared between tests, but the steps inside a test
// often build on the same book.
constexpr std::int64_t now = 1'750'000'000'000;
// Milliseconds, the unit of now: 60 * 60 * 1000. The limits are probed at exactly this distance
// and one millisecond beyond it.
constexpr std::int64_t hour = 3'600'000;
constexpr std::int64_t day = 86'400'000;

// Some callers keep the returned object after the text, a temporary, is gone, so they depend on
// the object holding its own contents.
StrictJSONObject object(const std::string& text) {
    return StrictJSON::object(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), 12);
}
// Takes a string_view so that both literal text and the PlainString returned by encode() can be
// read back.
CanvasInviteBook decoded(std::string_view text) {
    return CanvasInviteBook::decode(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Pads the decimal digits on the left with 'a' to 32 characters, the length the book accepts:
// sidOf(9) is 31 letters and a 9, sidOf(100) is 29 letters and 100. Different non-negative numbers
// give different ids, because the digits start right after the last letter. A negative number
// would bring in a minus sign, which is no hex digit.
std::string sidOf(int n) {
    std::string hex = std::to_string(n);
    return std::string(32 - hex.size(), 'a') + hex;
}
// Two well-formed keys that differ, so a letter can repeat an id while changing its key.
const std::string key1(64, '1');
const std::string key2(64, '2');
// A row's key as the book holds it.
PlainString asKey(const std::string& hex) { return PlainString(hex.data(), hex.size()); }

// The parts are spliced in without escaping. A non-empty extra must begin with its own comma, as
// in ,"base":null, because it lands directly after the srv member.
std::string opening(const std::string& sid, const std::string& key = key1, const std::string& extra = "") {
    return R"({"k":"canvas","q":1,"f":["canvas-1"],"op":"open","sid":")" + sid + R"(","key":")" + key +
           R"(","srv":"self")" + extra + "}";
}
// A closing letter names the invitation by its id alone; it carries neither key nor srv.
std::string closing(const std::string& sid) {
    return R"({"k":"canvas","q":1,"f":["canvas-1"],"op":"closed","sid":")" + sid + R"("})";
}

// The object with the member `key` (which must be there) set to `value`;
// for number literals the strict reader refuses as text (01, 05).
StrictJSONObject replaced(const StrictJSONObject& o, std::string_view key, const StrictJSONValue& value) {
    StrictJSONObject out;
    // Copies member by member, pairing keys and values by index and inserting them in their old
    // order. The new value never passes through the text parser, which is what lets a refused
    // literal reach the code under test. A key that is not present would give back an unchanged
    // copy.
    for (std::size_t i = 0; i < o.size(); ++i) out.insert(o.keys()[i], o.keys()[i] == key ? value : o.values()[i]);
    return out;
}
// With a null literal the letter is only parsed. Otherwise the inner object is rebuilt first and
// then put back into the outer one, so the letter must hold a base object with a size member; both
// are used without a check.
StrictJSONObject withBaseSize(const std::string& letter, const char* literal) {
    const StrictJSONObject o = object(letter);
    if (literal == nullptr) return o;
    const StrictJSONObject base = replaced(*o.find("base")->objectValue(), "size", StrictJSONValue::makeNumber(literal));
    return replaced(o, "base", StrictJSONValue::makeObject(base));
}

// How a letter ended: the book returned a value, it returned none, it threw a CanvasError, or it
// threw a WireError.
enum class Outcome { changed, nothing, malformed, format };

// Here at is the letter's own time, while the receiving clock stays fixed at now. The optional
// live is the id of the room that eviction has to spare.
Outcome receive(CanvasInviteBook& book, const StrictJSONObject& letter, std::int64_t at = now,
                const std::optional<std::string>& live = std::nullopt) {
    // Only the two expected exception types are caught; any other one escapes and fails the test.
    try {
        return book.receive(letter, at, now, live) ? Outcome::changed : Outcome::nothing;
    } catch (const CanvasError& e) {
        // An unexpected code is reported here, yet the outcome is still returned, so the table
        // comparison goes on.
        EXPECT_EQ(e.code(), CanvasError::Code::malformed);
        return Outcome::malformed;
    } catch (const WireError& e) {
        EXPECT_EQ(e.code(), WireError::Code::format);
        return Outcome::format;
    }
}
// Shorthand for text letters with no live room. Tests that move the receiving clock call the book
// directly, since this path keeps it at now.
Outcome receive(CanvasInviteBook& book, const std::string& letter, std::int64_t at = now) {
    return receive(book, object(letter), at);
}

// A row is open while it has a key. Closed rows stay in the book with an empty key, so rows.size()
// would count too many.
std::size_t openRows(const CanvasInviteBook& book) {
    std::size_t n = 0;
    for (const auto& row : book.rows) n += row.key ? 1 : 0;
    return n;
}

TEST(CanvasInviteBook, StoredBooksReadByTheirRequiredMembers) {
    // Left without its closing brace on purpose: a case appends either further members or just the
    // brace.
    const std::string row = R"({"sid":"s","host":false,"created":5,"server":"self")";
    struct Case {
        const char* name;
        std::string text;
        bool reads;
    };
    // The order matters: entries 0, 1 and 3 are read again by index after the loop.
    const std::vector<Case> cases = {
        {"all members", R"({"fingerprint":"f","capabilityAt":-1,"supported":true,"rows":[)" + row +
                            R"(,"background":"b","key":"k"}],"admitted":[1,2],"createdAt":9})",
         true},
        {"no createdAt", R"({"fingerprint":"f","capabilityAt":-1,"supported":false,"rows":[],"admitted":[]})", true},
        {"unknown keys ignored",
         R"({"x":[1],"fingerprint":"f","capabilityAt":3,"supported":false,"rows":[],"admitted":[]})", true},
        {"row without background and key",
         R"({"fingerprint":"f","capabilityAt":-1,"supported":false,"rows":[)" + row + R"(}],"admitted":[]})", true},
        {"no admitted", R"({"fingerprint":"f","capabilityAt":-1,"supported":false,"rows":[]})", false},
        {"no fingerprint", R"({"capabilityAt":-1,"supported":false,"rows":[],"admitted":[]})", false},
        {"row without server",
         R"({"fingerprint":"f","capabilityAt":-1,"supported":false,"rows":[{"sid":"s","host":false,"created":5}],"admitted":[]})",
         false},
        {"capabilityAt a string",
         R"({"fingerprint":"f","capabilityAt":"1","supported":false,"rows":[],"admitted":[]})", false},
        {"supported a number", R"({"fingerprint":"f","capabilityAt":1,"supported":1,"rows":[],"admitted":[]})", false},
        {"a fraction", R"({"fingerprint":"f","capabilityAt":1.5,"supported":false,"rows":[],"admitted":[]})", false},
        {"not JSON", "{", false},
        {"an array", "[]", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.reads) {
            EXPECT_NO_THROW(decoded(c.text));
        } else {
            // Text that is not JSON at all must also surface as a CanvasError, not as an error
            // type of the parser.
            EXPECT_THROW(decoded(c.text), CanvasError);
        }
    }
    const CanvasInviteBook full = decoded(cases[0].text);
    EXPECT_EQ(full.fingerprint, "f");
    EXPECT_TRUE(full.supported);
    EXPECT_EQ(full.admitted, (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(full.createdAt, 9);
    ASSERT_EQ(full.rows.size(), 1U);
    EXPECT_EQ(full.rows[0].background, "b");
    EXPECT_EQ(full.rows[0].key, "k");
    // A missing member reads as an empty optional. For a row's key that means a closed invitation.
    EXPECT_FALSE(decoded(cases[1].text).createdAt.has_value());
    EXPECT_FALSE(decoded(cases[3].text).rows[0].key.has_value());
}

TEST(CanvasInviteBook, WritesWhatItReadsBack) {
    CanvasInviteBook book;
    book.fingerprint = std::string(64, 'e');
    book.capabilityAt = now;
    book.supported = true;
    // The two rows complement each other: this one has a key and no background, the next a
    // background and no key, so each optional is written once present and once absent.
    book.rows.push_back({sidOf(1), true, now - 5, "self", std::nullopt, asKey(key1)});
    book.rows.push_back({sidOf(2), false, now - 9, "self", std::string(64, 'c'), std::nullopt});
    book.admitted = {now - 1, now};
    book.createdAt = now - 5;
    const PlainString text = book.encode();
    EXPECT_EQ(decoded(text), book);
    // Absent optionals are left out, not written as null.
    EXPECT_EQ(text.find("null"), PlainString::npos);
    // A second round trip, now without createdAt, shows that this member too is dropped from the
    // text when empty.
    book.createdAt.reset();
    EXPECT_EQ(decoded(book.encode()), book);
    EXPECT_EQ(book.encode().find("createdAt"), std::string::npos);
}

TEST(CanvasInviteBook, TrimKeepsTheLastDayAndTheLastHourOfAdmissions) {
    CanvasInviteBook book;
    // Two rows sit exactly on the limits and two lie one millisecond outside. Both limits are
    // inclusive, so creation times from now - day up to now + 300'000 survive, and the survivors
    // keep their order.
    book.rows = {{sidOf(1), false, now - day - 1, "self", {}, asKey(key1)},
                 {sidOf(2), false, now - day, "self", {}, asKey(key1)},
                 {sidOf(3), false, now + 300'000, "self", {}, asKey(key1)},
                 {sidOf(4), false, now + 300'001, "self", {}, asKey(key1)}};
    // The same check for admissions: an entry exactly one hour old stays, one a millisecond older
    // goes.
    book.admitted = {now - hour - 1, now - hour, now};
    book.trim(now);
    ASSERT_EQ(book.rows.size(), 2U);
    EXPECT_EQ(book.rows[0].sid, sidOf(2));
    EXPECT_EQ(book.rows[1].sid, sidOf(3));
    EXPECT_EQ(book.admitted, (std::vector<std::int64_t>{now - hour, now}));
}

TEST(CanvasInviteBook, NewestIsTheLatestOpenRowAndTheEarlierOfEquals) {
    CanvasInviteBook book;
    // An empty book has no newest row and answers with null.
    EXPECT_EQ(book.newest(), nullptr);
    // The second row has the latest time, 30, but no key, so it is passed over. The third and
    // fourth tie at 20 and the one earlier in the list wins, although the other is hosted.
    book.rows = {{sidOf(1), false, 10, "self", {}, asKey(key1)},
                 {sidOf(2), false, 30, "self", {}, std::nullopt},
                 {sidOf(3), false, 20, "self", {}, asKey(key1)},
                 {sidOf(4), true, 20, "self", {}, asKey(key1)}};
    ASSERT_NE(book.newest(), nullptr);
    EXPECT_EQ(book.newest()->sid, sidOf(3));
}

TEST(CanvasInviteBook, LettersAreTakenByTheirRules) {
    const std::string sid = sidOf(1);
    // The size and the width are the largest values accepted here: the table below refuses 8388609
    // as malformed, while a width of 1601 is quietly ignored.
    const std::string base = R"({"sha":")" + std::string(64, 'b') + R"(","size":8388608,"w":1600,"h":1200})";
    struct Case {
        const char* name;
        std::string letter;
        std::int64_t at;
        Outcome outcome;
        // When set, replaces the size inside base after parsing, so the 1 written in the letter's
        // text is only a placeholder.
        const char* sizeLiteral = nullptr;
    };
    // Refusals come in three kinds. A version, op, srv or picture width the book does not take is
    // ignored, a missing or wrongly built member is malformed, and bad hex or a wrong digit count
    // is a format error. Several accepted letters have neither k nor f, so receive does not insist
    // on them.
    const std::vector<Case> cases = {
        {"an opening letter", opening(sid), now, Outcome::changed},
        {"a day old", opening(sid), now - day, Outcome::changed},
        {"a day and 1 ms old", opening(sid), now - day - 1, Outcome::nothing},
        {"5 min ahead", opening(sid), now + 300'000, Outcome::changed},
        {"5 min and 1 ms ahead", opening(sid), now + 300'001, Outcome::nothing},
        {"q as 1.0", R"({"k":"canvas","q":1.0,"op":"open","sid":")" + sid + R"(","key":")" + key1 + R"(","srv":"self"})",
         now, Outcome::nothing},
        {"q as a string", R"({"k":"canvas","q":"1","op":"open","sid":")" + sid + R"(","key":")" + key1 +
                              R"(","srv":"self"})",
         now, Outcome::nothing},
        {"no q", R"({"k":"canvas","op":"open","sid":")" + sid + R"(","key":")" + key1 + R"(","srv":"self"})", now,
         Outcome::nothing},
        {"sid not a string", R"({"q":1,"op":"open","sid":5,"key":")" + key1 + R"(","srv":"self"})", now,
         Outcome::malformed},
        {"sid upper-case", opening(std::string(32, 'A')), now, Outcome::format},
        {"sid of 31 digits", opening(std::string(31, 'a')), now, Outcome::format},
        {"unknown op", R"({"q":1,"op":"opened","sid":")" + sid + R"("})", now, Outcome::nothing},
        {"no op", R"({"q":1,"sid":")" + sid + R"("})", now, Outcome::nothing},
        {"key missing", R"({"q":1,"op":"open","sid":")" + sid + R"(","srv":"self"})", now, Outcome::malformed},
        {"key of 63 digits", opening(sid, std::string(63, '1')), now, Outcome::format},
        {"srv missing", R"({"q":1,"op":"open","sid":")" + sid + R"(","key":")" + key1 + R"("})", now,
         Outcome::malformed},
        {"srv of 17 characters", R"({"q":1,"op":"open","sid":")" + sid + R"(","key":")" + key1 +
                                     R"(","srv":"abcdefghijklmnopq"})",
         now, Outcome::nothing},
        {"srv of 16 characters", R"({"q":1,"op":"open","sid":")" + sid + R"(","key":")" + key1 +
                                     R"(","srv":"abcdefghijklmnop"})",
         now, Outcome::changed},
        {"srv upper-case", R"({"q":1,"op":"open","sid":")" + sid + R"(","key":")" + key1 + R"(","srv":"Self"})",
         now, Outcome::nothing},
        {"base null", opening(sid, key1, R"(,"base":null)"), now, Outcome::changed},
        {"base well formed", opening(sid, key1, R"(,"base":)" + base), now, Outcome::changed},
        {"base a string", opening(sid, key1, R"(,"base":"x")"), now, Outcome::nothing},
        {"base size 8388609", opening(sid, key1, R"(,"base":{"sha":")" + std::string(64, 'b') +
                                                    R"(","size":8388609,"w":1600,"h":1200})"),
         now, Outcome::malformed},
        {"base size 05", opening(sid, key1, R"(,"base":{"sha":")" + std::string(64, 'b') +
                                               R"(","size":1,"w":1600,"h":1200})"),
         now, Outcome::malformed, "05"},
        {"base size 1.0", opening(sid, key1, R"(,"base":{"sha":")" + std::string(64, 'b') +
                                               R"(","size":1,"w":1600,"h":1200})"),
         now, Outcome::malformed, "1.0"},
        {"base size 0", opening(sid, key1, R"(,"base":{"sha":")" + std::string(64, 'b') +
                                              R"(","size":0,"w":1600,"h":1200})"),
         now, Outcome::malformed},
        {"base with x", opening(sid, key1, R"(,"base":{"sha":")" + std::string(64, 'b') +
                                              R"(","size":1,"w":1600,"h":1200,"x":1})"),
         now, Outcome::malformed},
        {"base without h", opening(sid, key1, R"(,"base":{"sha":")" + std::string(64, 'b') + R"(","size":1,"w":1600})"),
         now, Outcome::malformed},
        {"base sha bad hex", opening(sid, key1, R"(,"base":{"sha":")" + std::string(64, 'B') +
                                                   R"(","size":1,"w":1600,"h":1200})"),
         now, Outcome::format},
        {"base w 1601", opening(sid, key1, R"(,"base":{"sha":")" + std::string(64, 'b') +
                                              R"(","size":1,"w":1601,"h":1200})"),
         now, Outcome::nothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh book for each case keeps earlier rows and the hourly admission limit from
        // deciding the outcome.
        CanvasInviteBook book;
        const CanvasInviteBook before = book;
        EXPECT_EQ(receive(book, withBaseSize(c.letter, c.sizeLiteral), c.at), c.outcome);
        if (c.outcome != Outcome::changed) {
            // A refused letter must leave no trace, not even an entry in admitted, whether it was
            // ignored or threw.
            EXPECT_EQ(book, before);
            continue;
        }
        ASSERT_EQ(book.rows.size(), 1U);
        EXPECT_FALSE(book.rows[0].host);
        // The row keeps the letter's own time, while admitted records the time of receipt. For the
        // letter that is a day old, created is now - 86'400'000 and the admission is now.
        EXPECT_EQ(book.rows[0].created, c.at);
        EXPECT_EQ(book.rows[0].key, asKey(key1));
        EXPECT_EQ(book.admitted, (std::vector<std::int64_t>{now}));
    }
    CanvasInviteBook withBase;
    ASSERT_EQ(receive(withBase, opening(sid, key1, R"(,"base":)" + base)), Outcome::changed);
    // The row's background is the sha of the letter's base.
    EXPECT_EQ(withBase.rows[0].background, std::string(64, 'b'));
}

TEST(CanvasInviteBook, RepeatedChangedAndClosedInvitations) {
    const std::string sid = sidOf(1);
    CanvasInviteBook book;
    ASSERT_EQ(receive(book, opening(sid), now - 10), Outcome::changed);
    // The same letter again, and an older one, change nothing.
    EXPECT_EQ(receive(book, opening(sid), now - 10), Outcome::nothing);
    // The different key alone would matter, but a letter older than the row is ignored before it
    // can close anything.
    EXPECT_EQ(receive(book, opening(sid, key2), now - 20), Outcome::nothing);
    // Same contents at a newer time: nothing either.
    EXPECT_EQ(receive(book, opening(sid), now - 5), Outcome::nothing);
    // A newer letter with another key closes the invitation.
    EXPECT_EQ(receive(book, opening(sid, key2), now - 5), Outcome::changed);
    // The row stays and loses its key; it does not take over key2.
    ASSERT_EQ(book.rows.size(), 1U);
    EXPECT_FALSE(book.rows[0].key.has_value());
    // The first letter and the one that closed the row each count as an admission. The three
    // letters without effect do not.
    EXPECT_EQ(book.admitted.size(), 2U);

    CanvasInviteBook other;
    ASSERT_EQ(receive(other, opening(sid)), Outcome::changed);
    // Closing an unknown id adds no row.
    EXPECT_EQ(receive(other, closing(sidOf(9))), Outcome::nothing);
    // This letter has the same time as the opening one and still takes effect, so a closing need
    // not be newer.
    EXPECT_EQ(receive(other, closing(sid)), Outcome::changed);
    EXPECT_FALSE(other.rows[0].key.has_value());
    EXPECT_EQ(receive(other, closing(sid)), Outcome::nothing);

    // No letter of the peer touches the user's own invitation.
    CanvasInviteBook hosted;
    // The row is older than both letters below, which arrive at now. Their age therefore cannot be
    // the reason they are ignored; only the host flag is.
    hosted.rows.push_back({sid, true, now - 100, "self", {}, asKey(key1)});
    const CanvasInviteBook before = hosted;
    EXPECT_EQ(receive(hosted, closing(sid)), Outcome::nothing);
    EXPECT_EQ(receive(hosted, opening(sid, key2)), Outcome::nothing);
    EXPECT_EQ(hosted, before);
}

TEST(CanvasInviteBook, SixAdmissionsAnHourAndSixtyFourRows) {
    CanvasInviteBook book;
    // The helper's clock stands still, so all six admissions fall at now and fill the window. The
    // seventh is refused although its letter is valid.
    for (int i = 0; i < 6; ++i) ASSERT_EQ(receive(book, opening(sidOf(i))), Outcome::changed) << i;
    EXPECT_EQ(receive(book, opening(sidOf(6))), Outcome::nothing);
    // An hour and a millisecond later the oldest admissions are gone.
    const std::int64_t later = now + hour + 1;
    // The trim cutoff is later - hour, that is now + 1, so all six entries at now drop out
    // together. The rows remain, being far younger than a day.
    book.trim(later);
    // Called directly because the receiving clock has moved on from now.
    EXPECT_TRUE(book.receive(object(opening(sidOf(6))), later, later).has_value());

    CanvasInviteBook full;
    // All of these rows are closed and admitted is empty, so only the number of rows can cause the
    // refusal. Closed rows count towards the 64, and none is evicted to make room.
    for (int i = 0; i < 64; ++i) full.rows.push_back({sidOf(100 + i), false, now, "self", {}, std::nullopt});
    EXPECT_EQ(receive(full, opening(sidOf(1))), Outcome::nothing);
    // With 63 rows left, one more fits.
    full.rows.pop_back();
    EXPECT_EQ(receive(full, opening(sidOf(1))), Outcome::changed);
}

TEST(CanvasInviteBook, ANinthOpenInvitationClosesTheFirstReceivedOne) {
    CanvasInviteBook book;
    // Rows are pushed in directly because receiving eight letters would run into the hourly limit.
    // The times rise with the index, which makes row 0 both the first and the oldest.
    for (int i = 0; i < 8; ++i) book.rows.push_back({sidOf(i), false, now - 100 + i, "self", {}, asKey(key1)});
    ASSERT_EQ(receive(book, opening(sidOf(8))), Outcome::changed);
    EXPECT_EQ(openRows(book), 8U);
    // Eviction only takes the key; the row itself stays at its place and the new one is appended,
    // giving nine rows of which eight are open.
    EXPECT_FALSE(book.rows[0].key.has_value());
    EXPECT_TRUE(book.rows[1].key.has_value());
    EXPECT_EQ(book.rows.back().sid, sidOf(8));
}

TEST(CanvasInviteBook, EvictionSparesTheHostedRowAndTheLiveRoom) {
    // The user hosts first; the peer's invitations arrive over the next
    // hours, six per admission window.
    CanvasInviteBook book;
    const std::string hosted = sidOf(50);
    // The user's own invitation counts towards the eight open ones but is never chosen for closing
    // here, even though it comes first in the list.
    book.rows.push_back({hosted, true, now, "self", {}, asKey(key1)});
    std::int64_t at = now;
    for (int i = 0; i < 8; ++i) {
        // Letters 0 to 5 use up the first window. Without this step forward the letter for i = 6
        // would be refused.
        if (i == 6) {
            at += hour + 1;
            book.trim(at);
        }
        // The live room's id is passed from the first call on, before its row exists; it makes a
        // difference only when an invitation has to be closed.
        ASSERT_TRUE(book.receive(object(opening(sidOf(i))), at, at, sidOf(0)).has_value()) << i;
    }
    // Eight open before the eighth: the first received row is the live
    // room's, so the next one loses its key; the hosted row keeps its own.
    EXPECT_EQ(openRows(book), 8U);
    EXPECT_EQ(book.find(hosted)->key, asKey(key1));
    EXPECT_TRUE(book.find(sidOf(0))->key.has_value());
    EXPECT_FALSE(book.find(sidOf(1))->key.has_value());
    EXPECT_TRUE(book.find(sidOf(7))->key.has_value());

    // With no live room the oldest received one goes.
    CanvasInviteBook plain;
    plain.rows.push_back({hosted, true, now, "self", {}, asKey(key1)});
    // All times are equal here, so the position in the list decides: the hosted row is skipped and
    // the first received one after it is closed.
    for (int i = 0; i < 7; ++i) plain.rows.push_back({sidOf(i), false, now, "self", {}, asKey(key1)});
    ASSERT_TRUE(plain.receive(object(opening(sidOf(7))), now, now).has_value());
    EXPECT_EQ(plain.find(hosted)->key, asKey(key1));
    EXPECT_FALSE(plain.find(sidOf(0))->key.has_value());
}

TEST(CanvasInviteBook, ResultSIDKeepsToItsMembers) {
    const std::string sid(32, 'c');
    std::string seventeen;
    // Builds user10 to user26, all different and in lower case, so that only their number can be
    // the reason for refusal.
    for (int i = 0; i < 17; ++i) seventeen += std::string(i ? "," : "") + "\"user" + std::to_string(10 + i) + "\"";
    struct Case {
        const char* name;
        std::string text;
        bool named;
    };
    // The by list may be empty, while more, if present, has to lie between 1 and 1048576. Unknown
    // members spoil the result instead of being ignored.
    const std::vector<Case> cases = {
        {"sid and empty by", R"({"sid":")" + sid + R"(","by":[]})", true},
        {"with more 1", R"({"sid":")" + sid + R"(","by":["alice"],"more":1})", true},
        {"with more 1048576", R"({"sid":")" + sid + R"(","by":["alice","bob"],"more":1048576})", true},
        {"more 0", R"({"sid":")" + sid + R"(","by":[],"more":0})", false},

        {"more 1048577", R"({"sid":")" + sid + R"(","by":[],"more":1048577})", false},
        {"extra key", R"({"sid":")" + sid + R"(","by":[],"x":1})", false},
        {"no by", R"({"sid":")" + sid + R"("})", false},
        {"empty object", "{}", false},
        {"17 logins", R"({"sid":")" + sid + R"(","by":[)" + seventeen + "]}", false},
        {"upper-case login", R"({"sid":")" + sid + R"(","by":["Alice"]})", false},
        {"repeated login", R"({"sid":")" + sid + R"(","by":["alice","alice"]})", false},
        {"sid upper-case", R"({"sid":")" + std::string(32, 'C') + R"(","by":[]})", false},
        {"sid of 30 digits", R"({"sid":")" + std::string(30, 'c') + R"(","by":[]})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every refusal here is an empty optional. Even an upper-case sid, which makes receive
        // throw a WireError, simply yields no name.
        const std::optional<std::string> named = CanvasInviteBook::resultSID(object(c.text));
        EXPECT_EQ(named.has_value(), c.named);
        if (c.named) {
            EXPECT_EQ(*named, sid);
        }
    }
    // 1.0 and 1e0 equal 1 in value but are not plain integer literals, so they are refused like 01
    // and -1. The literals are swapped in after parsing, over a valid 2, so nothing else in the
    // object can cause the refusal.
    for (const char* literal : {"01", "1.0", "1e0", "-1"}) {
        SCOPED_TRACE(literal);
        const StrictJSONObject o = object(R"({"sid":")" + sid + R"(","by":[],"more":2})");
        EXPECT_FALSE(CanvasInviteBook::resultSID(replaced(o, "more", StrictJSONValue::makeNumber(literal))));
    }
}

TEST(CanvasInviteBook, AnnouncementsNeedAWellFormedList) {
    std::string many;  // 64 words, each followed by a comma
    // Every word is followed by a comma, so the case has only to append "canvas-1": 64 words
    // become 65, which is too many, and the 63 below become 64, which still passes.
    for (int i = 0; i < 64; ++i) many += "\"w" + std::to_string(i) + "\",";
    std::string sixtyThree;
    for (int i = 0; i < 63; ++i) sixtyThree += "\"w" + std::to_string(i) + "\",";
    struct Case {
        const char* name;
        std::string list;
        bool announces;
    };
    // The match is case-sensitive, and one bad entry spoils the whole list even when canvas-1
    // stands in it.
    const std::vector<Case> cases = {
        {"reply and canvas", R"(["reply-1","canvas-1"])", true},
        {"only canvas", R"(["canvas-1"])", true},
        {"64 words", "[" + sixtyThree + R"("canvas-1"])", true},
        {"capital C", R"(["Canvas-1"])", false},
        {"without canvas", R"(["reply-1"])", false},
        {"65 words", "[" + many + R"("canvas-1"])", false},
        {"an empty word", R"(["canvas-1",""])", false},
        {"a 33-byte word", R"(["canvas-1",")" + std::string(33, 'a') + R"("])", false},
        {"a number", R"(["canvas-1",1])", false},
        {"empty list", "[]", false},
        {"not a list", R"("canvas-1")", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The letter is kept in a variable because find hands out a pointer that is used on the
        // next line.
        const StrictJSONObject letter = object(R"({"f":)" + c.list + "}");
        EXPECT_EQ(CanvasInviteBook::announcesCanvas(letter.find("f")), c.announces);
    }
    // A null pointer counts as no announcement.
    EXPECT_FALSE(CanvasInviteBook::announcesCanvas(nullptr));
}

}  // namespace
}  // namespace qel
