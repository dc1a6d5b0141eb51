/*
 * Checks the rules that turn one stored chat into the texts of its row: draft line, unread badge,
 * delivery mark, preview, names and the developer's key line. The rules are called as free
 * functions on plain values, so no list or model is involved. Draft lines run as a parameterised
 * table, while the other tests loop over small local tables or change one row step by step. The
 * draft rule feeds two others: it supplies the draft preview, and its having a value is the flag
 * that suppresses the delivery mark.
 */
#include "QELChatUI/ChatList/ClassicChatRowRules.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace qel {
namespace {

namespace Rules = ClassicChatRowRules;

// Repeats whole strings and not single chars, because the cut is tested with characters that take
// several bytes.
std::string repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

struct DraftCase {
    const char* name;
    std::optional<std::string> draft;
    std::optional<std::string> line;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DraftCase. A failure then shows the case's name in place of its raw fields.
void PrintTo(const DraftCase& c, std::ostream* out) { *out << c.name; }

class DraftLine : public ::testing::TestWithParam<DraftCase> {};

TEST_P(DraftLine, FirstNonBlankLineTrimmedAndCut) {
    EXPECT_EQ(Rules::draftLine(GetParam().draft), GetParam().line);
}

// The limit of 160 counts what a reader sees as characters, not bytes or code points. The family
// emoji is five code points and 18 bytes, yet 170 of them are cut to 160 whole ones, and a flag
// made of two code points is never split. Blank lines are skipped before trimming, so the third
// case drops three lines and gives "hello world". The last argument turns the names into test
// names, which must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, DraftLine,
    ::testing::Values(
        DraftCase{"NoDraft", std::nullopt, std::nullopt},
        DraftCase{"EmptyDraft", std::string(), std::nullopt},
        DraftCase{"BlankLinesThenText", std::string("\n\n   \n  hello world  \nsecond"), std::string("hello world")},
        DraftCase{"CarriageReturnLineFeed", std::string("\r\n\r\n \t x y \r\nz"), std::string("x y")},
        DraftCase{"LineAndParagraphSeparators", std::string("\u2028 \u2029  first\u2028second"), std::string("first")},
        DraftCase{"OtherBreaks", std::string("\v\f\u0085one\u0085two"), std::string("one")},
        DraftCase{"OnlyBlankLines", std::string("\n \t\n\u3000\r\n\u00a0"), std::nullopt},
        DraftCase{"CutToOneHundredSixty", repeat("a", 161), repeat("a", 160)},
        DraftCase{"ExactlyOneHundredSixty", repeat("b", 160), repeat("b", 160)},
        DraftCase{"CombiningMarkIsOneCharacter", repeat("e\u0301", 161), repeat("e\u0301", 160)},
        DraftCase{"EmojiSequenceIsOneCharacter", repeat("👩‍👩‍👧", 170), repeat("👩‍👩‍👧", 160)},
        DraftCase{"FlagIsOneCharacter", repeat("🇷🇺", 161), repeat("🇷🇺", 160)},
        DraftCase{"IllFormedBytesAreRepaired", std::string("ok\xc3"), std::string("ok\ufffd")}),
    [](const ::testing::TestParamInfo<DraftCase>& p) { return std::string(p.param.name); });

TEST(ChatRowBadge, CountCappedWhileTheLabelKeepsTheExactCount) {
    struct Case {
        std::int64_t unread;
        std::optional<std::string> badge;
    };
    // The values stand on both sides of each edge: 0 has no badge and 1 has one, 99 is the last
    // exact number and 100 is the first to become "99+". A negative count behaves like zero.
    for (const Case& c : {Case{-1, std::nullopt}, Case{0, std::nullopt}, Case{1, "1"}, Case{99, "99"},
                          Case{100, "99+"}, Case{12345, "99+"}}) {
        SCOPED_TRACE(c.unread);
        EXPECT_EQ(Rules::badge(c.unread), c.badge);
    }
    EXPECT_EQ(Rules::badgeLabel(100), "Новых сообщений: 100");
    EXPECT_EQ(Rules::badgeLabel(12345), "Новых сообщений: 12345");
}

TEST(ChatRowStatus, MarksByStatusAndNoneBesideADraft) {
    using Look = Rules::StatusMark::Look;
    struct Case {
        std::optional<MessageStatus> status;
        std::optional<Look> look;
        std::string text;
        std::string label;
    };
    // A failed or queued message has a look and a label but no text, while a received message and
    // a missing status give no mark at all.
    const Case cases[] = {
        {MessageStatus::queued, Look::clock, "", "В очереди"},
        {MessageStatus::sent, Look::sent, "✓", "Принято сервером"},
        {MessageStatus::delivered, Look::delivered, "✓✓", "Доставлено"},
        {MessageStatus::failed, Look::failed, "", "Не отправлено"},
        {MessageStatus::received, std::nullopt, "", ""},
        {std::nullopt, std::nullopt, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::optional<Rules::StatusMark> mark = Rules::statusMark(c.status, false);
        // This must be an ASSERT: the code below dereferences c.look whenever there is a mark,
        // which is valid only if both are present together.
        ASSERT_EQ(mark.has_value(), c.look.has_value());
        if (mark) {
            EXPECT_EQ(mark->look, *c.look);
            EXPECT_EQ(mark->text, c.text);
            EXPECT_EQ(mark->label, c.label);
        }
        // With the draft flag true the mark is absent for each status in the table, including
        // those that have one above.
        EXPECT_FALSE(Rules::statusMark(c.status, true).has_value());
    }
}

// The starting row for the tests below: it has a record, a delivered status and no title or draft.
// Each test changes only the fields it is about.
StoredChatPreview row() {
    StoredChatPreview r;
    r.summary.peer = "bob";
    r.at = 1'700'000'000'000;
    r.kind = "text";
    r.text = "last words";
    r.lastStatus = MessageStatus::delivered;
    return r;
}

TEST(ChatRowPreview, KeyWarningThenDraftThenContent) {
    // One row is used throughout and its strongest reason is removed at each step: first the
    // changed keys, then the draft. What shows next proves the order of precedence.
    StoredChatPreview r = row();
    r.summary.keyState = ChatKeyState::changed;
    r.draft = "\n  typed  \n";
    const std::optional<Rules::Preview> keys = Rules::preview(r);
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->kind, Rules::Preview::Kind::keyWarning);
    EXPECT_EQ(keys->text, "Ключи изменились");
    // The mark still follows the draft alone.
    EXPECT_FALSE(Rules::statusMark(r.lastStatus, Rules::draftLine(r.draft).has_value()));

    r.summary.keyState = ChatKeyState::normal;
    const std::optional<Rules::Preview> draft = Rules::preview(r);
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->kind, Rules::Preview::Kind::draft);
    EXPECT_EQ(draft->text, "typed");

    r.draft = " \n\t\n";  // a blank draft counts as none
    const std::optional<Rules::Preview> content = Rules::preview(r);
    ASSERT_TRUE(content);
    EXPECT_EQ(content->kind, Rules::Preview::Kind::content);
    EXPECT_EQ(content->text, "last words");
    EXPECT_FALSE(content->emphasised);
    // The blank draft yields no line, so the flag is false and the delivered mark returns together
    // with the content.
    EXPECT_TRUE(Rules::statusMark(r.lastStatus, Rules::draftLine(r.draft).has_value()));
}

TEST(ChatRowPreview, ContentIsEmphasisedWhileUnreadAndAbsentWithoutRecords) {
    StoredChatPreview r = row();
    r.kind = "file";
    // A file with this kind of name is previewed by its first word alone, without the date and the
    // extension.
    r.text = "Голосовое-2024-03-04.wav";
    r.summary.unread = 2;
    const std::optional<Rules::Preview> voice = Rules::preview(r);
    ASSERT_TRUE(voice);
    EXPECT_EQ(voice->text, "Голосовое");
    EXPECT_TRUE(voice->emphasised);

    // The time decides whether there is a record: without it there is no preview, although kind,
    // text and unread are still set.
    r.at.reset();
    EXPECT_FALSE(Rules::preview(r).has_value());
}

TEST(ChatRowName, TitleOrTheLoginWithAt) {
    StoredChatPreview r = row();
    // Without a title both names come from the login, but only the row's name gets the "@". Once a
    // title is set, both return it unchanged.
    EXPECT_EQ(Rules::name(r), "@bob");
    EXPECT_EQ(Rules::avatarName(r), "bob");
    r.summary.title = "Боб";
    EXPECT_EQ(Rules::name(r), "Боб");
    EXPECT_EQ(Rules::avatarName(r), "Боб");
}

TEST(DeveloperRow, KeyLineByState) {
    struct Case {
        ClassicDeveloperState state;
        std::string text;
        bool warning;
    };
    // Only a mismatch is a warning. A key that is still unknown has its own text but is shown as
    // an ordinary line.
    for (const Case& c : {Case{ClassicDeveloperState::yes, "Разработчик QEL · Напишите разработчику", false},
                          Case{ClassicDeveloperState::unknown, "разработчик QEL — ключ проверяется при открытии", false},
                          Case{ClassicDeveloperState::mismatch, "ключ разработчика не совпадает — проверьте обновление",
                               true}}) {
        SCOPED_TRACE(c.text);
        const Rules::KeyLine line = Rules::developerKeyLine(c.state);
        EXPECT_EQ(line.text, c.text);
        EXPECT_EQ(line.warning, c.warning);
    }
}

TEST(DeveloperRow, PreviewAndBadgeOnlyWithAChatThatHasRecords) {
    ClassicDeveloperLead lead{ClassicDeveloperState::yes, std::nullopt};
    EXPECT_FALSE(Rules::developerPreview(lead));
    EXPECT_EQ(Rules::developerUnread(lead), 0);
    StoredChatPreview chat = row();
    chat.summary.peer = "qel_developer";
    chat.summary.unread = 3;
    // Removing the time takes away the preview but not the unread count, since the two are decided
    // separately.
    chat.at.reset();
    lead.chat = chat;
    EXPECT_FALSE(Rules::developerPreview(lead));
    EXPECT_EQ(Rules::developerUnread(lead), 3);
    // The lead holds its own copy of the chat, so the time is set through lead.chat and not on the
    // local variable. Any time is enough to bring the text back, even 5 ms after the epoch.
    lead.chat->at = 5;
    EXPECT_EQ(Rules::developerPreview(lead), "last words");
}

}  // namespace
}  // namespace qel
