/*
 * Tests how a reply is shown: which records may be quoted, the one-line excerpt, the parsing of
 * the reference, and the state of each quote. ClassicQuotes looks for the answered record on the
 * page first and falls back to the Known map, which answered() and readFailed() fill. toRead()
 * lists the ids that still need the mailbox, so a caller reads those, stores the results in the
 * map and asks for the quote again.
 */
#include "Records.h"

#include "QELChatUI/Conversation/ClassicReplyCopy.h"
#include "QELWire/Binary.h"

#include <gtest/gtest.h>

namespace qel {
namespace {

using test::incoming;
using test::outgoing;
using test::record;
using test::recordID;

// Repeats a whole UTF-8 sequence; the count constructor of std::string repeats a single byte, and
// "ж" takes two.
std::string repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(ReplyCopy, QuotableTextAndFilesButNeverNotes) {
    struct Case {
        const char* name;
        StoredMessage message;
        bool quotable;
    };
    StoredMessage unreadable = incoming(1);
    unreadable.content.reset();
    // Either sign of a note is enough to refuse: the direction with a text kind, or the kind with
    // an incoming direction.
    const Case cases[] = {
        {"incomingText", incoming(1), true},
        {"outgoingFile", record(2, RecordDirection::outgoing, "a.pdf", "file"), true},
        {"noteText", record(3, RecordDirection::note, "n", "text"), false},
        {"noteKind", record(4, RecordDirection::incoming, "n", "note"), false},
        {"unreadable", unreadable, false},
        {"otherKind", record(5, RecordDirection::incoming, "x", "poll"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClassicReplyCopy::quotable(c.message), c.quotable);
    }
}

TEST(ReplyCopy, ExcerptOfOneCollapsedLineCutAtEightyScalars) {
    struct Case {
        const char* name;
        std::optional<std::string> kind;
        std::optional<std::string> text;
        std::string excerpt;
    };
    // The limit counts scalars, not bytes or UTF-16 units: 81 "ж" are 162 bytes and 81 emoji are
    // 324, yet both are cut after 80 characters and get the ellipsis, while exactly 80 stay whole.
    // Blank leading lines are skipped, and the first line with words is the one kept.
    const Case cases[] = {
        {"blank", "text", " \n\t \r\n\u2028 ", "Исходное сообщение недоступно"},
        {"secondLineWords", "text", "\n  two   words  \nthird", "two words"},
        {"tabsAndNoBreakSpaces", "text", "a\t\u00a0 b\u3000c", "a b c"},
        {"eightyOneLatin", "text", std::string(81, 'x'), std::string(80, 'x') + "…"},
        {"exactlyEighty", "text", std::string(80, 'y'), std::string(80, 'y')},
        {"eightyOneCyrillic", "text", repeat("ж", 81), repeat("ж", 80) + "…"},
        {"eightyOneAstral", "text", repeat("😀", 81), repeat("😀", 80) + "…"},
        {"voiceNote", "file", "Голосовое-1.wav", "Голосовое"},
        {"fileWithoutName", "file", std::nullopt, "Вложение"},
        {"textWithoutText", "text", std::nullopt, "Не удалось открыть сообщение"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClassicReplyCopy::excerpt(c.kind, c.text), c.excerpt);
    }
    StoredMessage unreadable = incoming(1);
    unreadable.content.reset();
    EXPECT_EQ(ClassicReplyCopy::excerpt(unreadable), "Исходное сообщение недоступно");
}

StoredMessage replyTo(std::uint8_t n, std::optional<std::string> reference) {
    StoredMessage r = incoming(n, "reply");
    r.content->reply = std::move(reference);
    return r;
}

TEST(ReplyCopy, ReferenceIsThirtyTwoLowerCaseDigits) {
    const std::string hex = Hex::encode(recordID(0xab));
    EXPECT_EQ(ClassicReplyCopy::reference(replyTo(1, hex)), recordID(0xab));
    // In turn: no reference, upper-case digits, 31 digits, 34 digits, and 32 characters of which
    // the last two are not hex.
    for (const std::optional<std::string>& bad :
         {std::optional<std::string>(), std::optional<std::string>("ABABABABABABABABABABABABABABABAB"),
          std::optional<std::string>(hex.substr(1)), std::optional<std::string>(hex + "ab"),
          std::optional<std::string>(hex.substr(2) + "zz")}) {
        SCOPED_TRACE(bad.value_or("none"));
        EXPECT_FALSE(ClassicReplyCopy::reference(replyTo(1, bad)));
    }
}

TEST(Quotes, OnThePageAtOnceElseWhatWasRead) {
    const StoredMessage answered = outgoing(1, "original");
    const StoredMessage note = record(2, RecordDirection::note, "n");
    // Record 3 answers a quotable record on the page, 4 a note on the page, 5 a record that is not
    // there, 6 holds no valid id and 7 is no reply. A note found on the page gives a missing quote
    // at once, with no read.
    const std::vector<StoredMessage> page{answered, note, replyTo(3, Hex::encode(recordID(1))),
                                          replyTo(4, Hex::encode(recordID(2))), replyTo(5, Hex::encode(recordID(9))),
                                          replyTo(6, std::string("not hex")), incoming(7)};
    ClassicQuotes::Known known;
    EXPECT_EQ(ClassicQuotes::quote(page[2], page, known), ClassicQuote::found(answered));
    EXPECT_EQ(ClassicQuotes::quote(page[3], page, known), ClassicQuote::missing());
    EXPECT_EQ(ClassicQuotes::quote(page[4], page, known), ClassicQuote::loading());
    EXPECT_FALSE(ClassicQuotes::quote(page[5], page, known));
    EXPECT_FALSE(ClassicQuotes::quote(page[6], page, known));
    // Only the record that is not on the page is read.
    EXPECT_EQ(ClassicQuotes::toRead(page, known, false), std::vector<Bytes>{recordID(9)});
    StoredMessage older = incoming(9, "older");
    ClassicQuotes::answered(known, recordID(9), older);
    EXPECT_EQ(ClassicQuotes::quote(page[4], page, known), ClassicQuote::found(older));
}

TEST(Quotes, WhatNeedsReading) {
    std::vector<StoredMessage> page;
    // The sum n + 100 is an int, so it is cast back to the byte that fills the id.
    for (std::uint8_t n = 1; n <= 4; ++n) page.push_back(replyTo(n, Hex::encode(recordID(static_cast<std::uint8_t>(n + 100)))));
    page.push_back(replyTo(5, Hex::encode(recordID(101))));  // the same record answered twice
    ClassicQuotes::Known known;
    ClassicQuotes::answered(known, recordID(101), incoming(101));
    ClassicQuotes::answered(known, recordID(102), std::nullopt);
    known[recordID(103)] = ClassicQuote::failed();
    const std::vector<Bytes> coming{recordID(103), recordID(104)};
    // Found 101 and missing 102 are settled. Failed 103 is tried again and 104 was never read. A
    // full refresh asks for all four, with 101 listed once though two replies name it.
    EXPECT_EQ(ClassicQuotes::toRead(page, known, false), coming);
    const std::vector<Bytes> all{recordID(101), recordID(102), recordID(103), recordID(104)};
    EXPECT_EQ(ClassicQuotes::toRead(page, known, true), all);
}

TEST(Quotes, AFailedReadKeepsWhatWasKnown) {
    ClassicQuotes::Known known;
    ClassicQuotes::answered(known, recordID(1), incoming(1));
    ClassicQuotes::answered(known, recordID(2), std::nullopt);
    known[recordID(3)] = ClassicQuote::loading();
    // A failed read overwrites just what was unsettled: loading 3 and unknown 4 turn failed, while
    // found 1 and missing 2 stay.
    for (std::uint8_t n = 1; n <= 4; ++n) ClassicQuotes::readFailed(known, recordID(n));
    EXPECT_EQ(known.at(recordID(1)), ClassicQuote::found(incoming(1)));
    EXPECT_EQ(known.at(recordID(2)), ClassicQuote::missing());
    EXPECT_EQ(known.at(recordID(3)), ClassicQuote::failed());
    EXPECT_EQ(known.at(recordID(4)), ClassicQuote::failed());
    // A deleted record found again later turns missing.
    ClassicQuotes::answered(known, recordID(1), std::nullopt);
    EXPECT_EQ(known.at(recordID(1)), ClassicQuote::missing());
}

}  // namespace
}  // namespace qel
