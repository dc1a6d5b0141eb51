/*
 * Checks the edit rules by themselves, calling them with hand-built records and plain numbers,
 * with no mailbox, store or channel. The sender's side covers who may edit, what text is allowed,
 * how an edit is dated and how channel errors turn into refusals. The receiver's side covers
 * whether an edit is accepted, how the server's time is read and who counts as acquainted. Most
 * checks are table rows that change one thing from a valid base or sit on both sides of a limit,
 * and the trace names the failing row.
 */
#include "../Events.h"
#include "QELClassicMessaging/Actions/Edits/ClassicEditRules.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

namespace qel {
namespace {

namespace Rules = ClassicEditRules;
namespace Copy = ClassicEditCopy;
using std::nullopt;
// The ends of the 64-bit range serve to make ages and window sums overflow.
constexpr std::int64_t maxMS = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t minMS = std::numeric_limits<std::int64_t>::min();

// Builds a record with a text whatever its kind, so a "file" row is refused for the kind and not
// for a missing text. Arrival and edit times stay unset until a test adds them.
StoredMessage record(RecordDirection direction, MessageStatus status, std::int64_t at, std::string kind = "text") {
    StoredMessage m{};
    m.id = Bytes(16, 3);
    m.direction = direction;
    m.status = status;
    m.at = at;
    MessageContent content;
    content.kind = std::move(kind);
    content.text = "было";
    m.content = std::move(content);
    return m;
}

// Many rows have several faults at once and expect the one that ranks first. The order they fix
// is: not mine, offline, old peer, not a contact, not a text, not sent, late.
TEST(EditRules, SenderRefusalInItsOrder) {
    using D = RecordDirection;
    using S = MessageStatus;
    // Far enough from zero that a record dated 0 is long past the limit of 300,000 ms. The failed
    // message uses this to show that its status is named before its age.
    constexpr std::int64_t now = 10'000'000;
    const StoredMessage sent = record(D::outgoing, S::sent, now - 1000);
    StoredMessage noText = sent;
    noText.content->text.reset();
    StoredMessage noContent = sent;
    noContent.content.reset();
    struct Case {
        const char* name;
        StoredMessage record;
        bool online, peerEdits, contact;
        std::int64_t now;
        std::optional<std::string_view> refusal;
    };
    // The rows at maxMS guard the subtraction now - at. For a record dated -1 the true age is one
    // more than 64 bits can hold; a wrapped result would be negative and look like a time ahead of
    // the clock, which is allowed, so the rule must answer late instead.
    const Case cases[] = {
        {"received, before the old version", record(D::incoming, S::received, now), false, false, false, now,
         Copy::notMine},
        {"a note", record(D::note, S::received, now), true, true, true, now, Copy::notMine},
        {"offline before the old version", sent, false, false, false, now, Copy::serverOffline},
        {"old version before the contact", sent, true, false, false, now, Copy::oldPeer},
        {"not a contact before the kind", record(D::outgoing, S::sent, now, "file"), true, true, false, now,
         Copy::notFriend},
        {"a file", record(D::outgoing, S::sent, now, "file"), true, true, true, now, Copy::textOnly},
        {"no text", noText, true, true, true, now, Copy::textOnly},
        {"no content", noContent, true, true, true, now, Copy::textOnly},
        {"queued", record(D::outgoing, S::queued, now), true, true, true, now, Copy::notSent},
        {"failed, even when late", record(D::outgoing, S::failed, 0), true, true, true, now, Copy::notSent},
        {"299,999 ms", record(D::outgoing, S::sent, now - 299'999), true, true, true, now, nullopt},
        {"300,000 ms", record(D::outgoing, S::delivered, now - 300'000), true, true, true, now, nullopt},
        {"300,001 ms", record(D::outgoing, S::sent, now - 300'001), true, true, true, now, Copy::late},
        {"a time ahead of the clock", record(D::outgoing, S::sent, now + 5'000'000), true, true, true, now, nullopt},
        {"an age that overflows", record(D::outgoing, S::sent, minMS), true, true, true, maxMS, Copy::late},
        {"an age one past 64 bits", record(D::outgoing, S::sent, -1), true, true, true, maxMS, Copy::late},
        {"the largest age", record(D::outgoing, S::sent, 0), true, true, true, maxMS, Copy::late},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Rules::senderRefusal(c.record, c.online, c.peerEdits, c.contact, c.now), c.refusal);
    }
}

TEST(EditRules, NewText) {
    EXPECT_EQ(Rules::textRefusal(""), Copy::empty);
    EXPECT_EQ(Rules::textRefusal("  \n\t \r\n"), Copy::empty);
    // Spaces around real text are no reason to refuse; only a text made of nothing but white space
    // counts as empty.
    EXPECT_EQ(Rules::textRefusal(" новый "), nullopt);
    std::string limit;
    // The letter takes two bytes in UTF-8, so this text has 4000 characters but 8000 bytes. It
    // passes only if the limit counts characters.
    for (int i = 0; i < 4000; ++i) limit += "я";
    EXPECT_EQ(Rules::textRefusal(limit), nullopt);
    EXPECT_EQ(Rules::textRefusal(limit + "!"), Copy::tooLong);
}

// The time of an edit is the clock or one more than the last edit time, whichever is greater, with
// a missing edit time taken as 0. After an edit at 100, a clock at 40 gives 101 and a clock at 900
// gives 900.
TEST(EditRules, EditTimeAlwaysRises) {
    MessageContent fresh;
    MessageContent edited;
    edited.editedMS = 100;
    MessageContent top;
    // Adding one here would overflow, so the result stays at the maximum.
    top.editedMS = maxMS;
    struct Case {
        const char* name;
        MessageContent content;
        std::int64_t now;
        std::int64_t t;
    };
    const Case cases[] = {
        {"first edit", fresh, 5000, 5000},
        {"first edit at the epoch", fresh, 0, 1},
        {"first edit, clock before the epoch", fresh, -7, 1},
        {"within the same millisecond", edited, 100, 101},
        {"after the clock went back", edited, 40, 101},
        {"later", edited, 900, 900},
        {"no room left", top, 5, maxMS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Rules::editTime(c.content, c.now), c.t);
    }
}

// An edit passes only if it is newer than the last one applied, signed within 600,000 ms of the
// message's time, and on the server within 600,000 ms of its arrival. The clock stands in for a
// missing server time, and the message's time for a missing arrival.
TEST(EditRules, ReceiverAccepts) {
    using D = RecordDirection;
    using S = MessageStatus;
    constexpr std::int64_t at = 1'000'000;
    // Differs from the message's time by 500 ms so that a window measured from the wrong one gives
    // a wrong answer. Without an arrival the limit is 1,600,000, and 1,600,001 is refused although
    // it would pass when counted from here.
    constexpr std::int64_t arrived = 1'000'500;
    StoredMessage got = record(D::incoming, S::received, at);
    got.content->arrived = arrived;
    StoredMessage noArrival = got;
    noArrival.content->arrived.reset();
    StoredMessage applied = got;
    applied.content->editedMS = at + 10;
    StoredMessage lateArrival = got;
    // Adding 600,000 to this passes the 64-bit maximum. Such a record must be refused, even though
    // the server time in its row is far smaller.
    lateArrival.content->arrived = maxMS - 10;
    StoredMessage farAt = got;
    farAt.at = maxMS - 10;
    StoredMessage noText = got;
    noText.content->text.reset();
    StoredMessage noContent = got;
    noContent.content.reset();
    StoredMessage file = record(D::incoming, S::received, at, "file");
    // The arrival is set as in the base record, so the kind is the only fault.
    file.content->arrived = arrived;
    // The smallest signed time after the message, which keeps the signing rule satisfied in rows
    // that test something else.
    const std::int64_t signedOK = at + 1;
    struct Case {
        const char* name;
        StoredMessage record;
        std::optional<std::int64_t> serverAt;
        std::int64_t now;
        std::int64_t signedMS;
        bool accepted;
    };
    // Rows with a server time mostly pass 0 as the clock, and one passes the maximum, to show that
    // the clock is not looked at when the server gave a time.
    const Case cases[] = {
        {"server time 600,000 after arrival", got, arrived + 600'000, 0, signedOK, true},
        {"server time 600,001 after arrival", got, arrived + 600'001, 0, signedOK, false},
        {"without a server time, the clock at 600,000", got, nullopt, arrived + 600'000, signedOK, true},
        {"without a server time, the clock at 600,001", got, nullopt, arrived + 600'001, signedOK, false},
        {"a late clock does not count beside a server time", got, arrived, maxMS, signedOK, true},
        {"no arrival: from the time, 600,000", noArrival, at + 600'000, 0, signedOK, true},
        {"no arrival: from the time, 600,001", noArrival, at + 600'001, 0, signedOK, false},
        {"signed 600,000 after the message", got, arrived, 0, at + 600'000, true},
        {"signed 600,001 after the message", got, arrived, 0, at + 600'001, false},
        {"the same edit again", applied, arrived, 0, at + 10, false},
        {"an older edit", applied, arrived, 0, at + 9, false},
        {"a newer edit", applied, arrived, 0, at + 11, true},
        {"a signed time of 0 with no edit yet", got, arrived, 0, 0, false},
        {"an arrival sum that overflows", lateArrival, arrived, 0, signedOK, false},
        {"a time sum that overflows", farAt, arrived, 0, signedOK, false},
        {"an own message", record(D::outgoing, S::sent, at), arrived, 0, signedOK, false},
        {"a file", file, arrived, 0, signedOK, false},
        {"no text", noText, arrived, 0, signedOK, false},
        {"no content", noContent, arrived, 0, signedOK, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Rules::accepts(c.record, c.serverAt, c.now, c.signedMS), c.accepted);
    }
}

TEST(EditRules, ChannelFailures) {
    // Returns the refusal's text, or nothing when the error came out as something other than a
    // refusal. When resolving, the first call is expected to throw, so the sending rule below it
    // is not reached.
    auto text = [](std::exception_ptr error, bool resolving) -> std::optional<std::string> {
        try {
            if (resolving) Rules::throwResolveFailure(error);
            Rules::throwSendFailure(error);
        } catch (const ClassicEditRefusal& refusal) {
            return refusal.message();
        } catch (...) {
        }
        return nullopt;
    };
    const auto refused = std::make_exception_ptr(ChannelError(Refusal{"denied", {}, {}, {}, {}}));
    const auto timeout = std::make_exception_ptr(ChannelError(ChannelError::Code::timeout));
    const auto other = std::make_exception_ptr(std::runtime_error("sealing"));
    // A server's refusal reads differently by stage: while sending it means the edit failed, while
    // resolving keys it is reported as the server being offline.
    EXPECT_EQ(text(refused, false), std::string(Copy::failed));
    EXPECT_EQ(text(timeout, false), std::string(Copy::serverOffline));
    // An error that is not from the channel must not be dressed up as a refusal.
    EXPECT_EQ(text(other, false), nullopt);
    EXPECT_EQ(text(refused, true), std::string(Copy::serverOffline));
    EXPECT_EQ(text(other, true), nullopt);
}

// The value is given in seconds and returned in milliseconds. 9223372036854775 is the last one
// whose product with 1000 fits in 64 bits; the next one up gives no time instead of a wrapped one.
TEST(EditRules, ServerTimeIsWholeSeconds) {
    struct Case {
        // Kept as raw text because the spelling decides: 5.0 and 5e3 are whole numbers but are
        // still refused, since only plain digits count.
        const char* line;
        std::optional<std::int64_t> ms;
    };
    const Case cases[] = {
        {R"({"at":5})", 5000},
        {R"({"at":0})", 0},
        {R"({"at":9223372036854775})", 9223372036854775000},
        {R"({"at":9223372036854776})", nullopt},
        {R"({"at":99999999999999999999})", nullopt},
        {R"({"at":1.5})", nullopt},
        {R"({"at":5.0})", nullopt},
        {R"({"at":5e3})", nullopt},
        {R"({"at":-5})", nullopt},
        {R"({"at":-0})", nullopt},
        {R"({"at":05})", nullopt},
        {R"({"at":"5"})", nullopt},
        {R"({"at":true})", nullopt},
        {R"({"seq":5})", nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::optional<ServerEvent> event;
        try {
            event = test::event(c.line);
        } catch (...) {
            // A number the strict reader itself refuses has no "at" to read.
            EXPECT_EQ(c.ms, nullopt);
            // Without this the empty event would be dereferenced below.
            continue;
        }
        EXPECT_EQ(Rules::serverTime(*event), c.ms);
    }
}

TEST(EditRules, Acquainted) {
    struct Case {
        const char* name;
        const char* vault;
        const char* login;
        bool acquainted;
    };
    // The flag must be the boolean true; the string "true" does not count. Blocks are understood
    // as an object keyed by login, where the value 1 blocks too, or as a list of logins. As a
    // plain string they block nobody.
    const Case cases[] = {
        {"a contact", R"({"contacts":{"bob":{"contact":true}}})", "bob", true},
        {"the owner's own login", R"({"contacts":{"amy":{"contact":true}}})", "amy", false},
        {"contact false", R"({"contacts":{"bob":{"contact":false}}})", "bob", false},
        {"contact missing", R"({"contacts":{"bob":{"fp":"aa"}}})", "bob", false},
        {"contact as a string", R"({"contacts":{"bob":{"contact":"true"}}})", "bob", false},
        {"no entry", R"({"contacts":{"eve":{"contact":true}}})", "bob", false},
        {"blocked by name", R"({"contacts":{"bob":{"contact":true}},"blocks":{"bob":1}})", "bob", false},
        {"blocked in a list", R"({"contacts":{"bob":{"contact":true}},"blocks":["eve","bob"]})", "bob", false},
        {"others blocked", R"({"contacts":{"bob":{"contact":true}},"blocks":["eve"]})", "bob", true},
        {"blocks of another type", R"({"contacts":{"bob":{"contact":true}},"blocks":"bob"})", "bob", true},
        {"contacts not an object", R"({"contacts":["bob"]})", "bob", false},
        {"a vault that is not an object", R"(["bob"])", "bob", false},
        {"a vault that does not read", R"({"contacts":)", "bob", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The vault is passed as raw bytes, so the rule does its own parsing; a broken document
        // has to give false and not an exception. The last argument is the owner's login, which is
        // not acquainted with itself even when it is listed as a contact.
        EXPECT_EQ(Rules::acquainted(c.login, bytesOf(c.vault), "amy"), c.acquainted);
    }
}

}  // namespace
}  // namespace qel
