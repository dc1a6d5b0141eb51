/*
 * Checks the strict readers of the reaction forms and the writer whose output they must accept.
 * Inputs are assembled from raw JSON fragments, so a case can break a single rule, and the
 * expected refusal reason shows which rule fired. The tables of refusals and accepted edges both
 * go through reasonOf, which picks the reader by form and returns the reason or the word accepted.
 * Further tests look at the parsed fields, at which emoji are kept or set aside, and at the path
 * from the writer through padding back to the reader.
 */
#include "QELClassicMessaging/Actions/Reactions/ClassicReactionRules.h"
#include "QELClassicMessaging/Actions/Reactions/ReactionForms.h"
#include "QELLetters/Payload.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace qel {
namespace {

using namespace std::string_literals;

// The same 32 hex digits appear in two spellings. Letters, group reactions, copies and kept states
// take this plain one; the frame takes the hyphenated one below. Each is refused in the other's
// place.
const std::string re = "00112233445566778899aabbccddeeff";
const std::string uuid = "00112233-4455-6677-8899-aabbccddeeff";
const std::string thumb = "\xF0\x9F\x91\x8D";  // U+1F44D
const std::string heart = "\xE2\x9D\xA4";      // U+2764
// A heart followed by this selector is not the same element as the bare heart: the reader sets it
// aside, and the writer's output must not contain it.
const std::string selector = "\xEF\xB8\x8F";   // U+FE0F

Bytes bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Selects the reader that reasonOf calls. The kept state appears twice because a direct chat
// limits who the author may be, while a group takes any login.
enum class Form { letter, group, copy, frame, stateDirect, stateGroup };

// A small fixed clock that keeps the time limit easy to follow: a kept state may be dated up to
// 1,000,000 + 129,600,000 = 130,600,000.
constexpr std::uint64_t now = 1000000;

// Reads with the accounts every case below uses: "bob" reads what "alice"
// sent him; the direct kept state belongs to the chat with "alice".
std::string reasonOf(Form form, const std::string& text, std::uint64_t at = now) {
    // Only a ReactionRefusal turns into a reason. Any other exception escapes and fails the test,
    // so a reader that breaks on bad input is not counted as one that refuses it.
    try {
        switch (form) {
        case Form::letter: ReactionForms::letter(bytes(text), "bob", "alice"); break;
        case Form::group: ReactionForms::group(bytes(text)); break;
        case Form::copy: ReactionForms::copy(bytes(text), "bob"); break;
        case Form::frame: ReactionForms::frame(bytes(text)); break;
        case Form::stateDirect:
            ReactionForms::state(bytes(text), "bob", ReactionStateChat::direct("alice"), at);
            break;
        case Form::stateGroup: ReactionForms::state(bytes(text), "bob", ReactionStateChat::group(), at); break;
        }
    } catch (const ReactionRefusal& refusal) {
        return refusal.reason();
    }
    return "accepted";
}

// Every argument is raw JSON text, so string values need their own quotes. This is what allows a
// number, null or 1.0 in any place. The extra part goes in after the last member and has to bring
// its own leading comma.
std::string letterWith(const std::string& k, const std::string& r, const std::string& a, const std::string& e,
                       const std::string& q, const std::string& extra = "") {
    return "{\"k\":" + k + ",\"re\":" + r + ",\"a\":" + a + ",\"e\":" + e + ",\"q\":" + q + extra + "}";
}
const std::string goodRe = "\"" + re + "\"";
const std::string goodE = "[\"" + thumb + "\"]";
std::string letterBy(const std::string& a) { return letterWith("\"react\"", goodRe, a, goodE, "1"); }

std::string groupWith(const std::string& k, const std::string& again, const std::string& react,
                      const std::string& q, const std::string& extra = "") {
    return "{\"k\":" + k + ",\"again\":" + again + ",\"react\":" + react + ",\"q\":" + q + extra + "}";
}
// Carol is neither of the two accounts used for direct letters. In a group any valid login may be
// the author, so the same name that a direct letter refuses is fine here.
const std::string goodReact = "{\"re\":" + goodRe + ",\"a\":\"carol\",\"e\":" + goodE + "}";

std::string copyWith(const std::string& k, const std::string& to, const std::string& p, const std::string& extra = "") {
    return "{\"k\":" + k + ",\"to\":" + to + ",\"p\":" + p + extra + "}";
}
// The reaction inside a sent copy, with an empty list. It takes no padding of its own; only the
// outer object may have a pad.
std::string inner(const std::string& k, const std::string& r, const std::string& a, const std::string& q,
                  const std::string& extra = "") {
    return "{\"k\":" + k + ",\"re\":" + r + ",\"a\":" + a + ",\"e\":[],\"q\":" + q + extra + "}";
}
const std::string goodInner = inner("\"react\"", goodRe, "\"bob\"", "1");

std::string frameWith(const std::string& type, const std::string& r, const std::string& e,
                      const std::string& extra = "") {
    return "{\"type\":" + type + ",\"re\":" + r + ",\"e\":" + e + extra + "}";
}
const std::string goodUUID = "\"" + uuid + "\"";

// Unlike the other builders, this one adds the quotes around the author itself, because the author
// is the key of the object and not a value.
std::string stateWith(const std::string& author, const std::string& e, const std::string& t, const std::string& i,
                      const std::string& extra = "") {
    return "{\"" + author + "\":{\"e\":" + e + ",\"t\":" + t + ",\"i\":" + i + extra + "}}";
}

struct RefusalCase {
    const char* name;
    Form form;
    std::string input;
    std::string reason;
};

// The expected reason depends on which check comes first, so a row should break one rule only. The
// rows use the strings defined above, such as goodRe and goodInner, which are initialised in file
// order, so the table has to stay below them. Numbers are judged by how they are written: 1.0 and
// 1e0 are refused for q although they equal 1. Equality of emoji is judged after decoding: the raw
// thumb and the escape pair D83D DC4D are both 0x1F44D.
const RefusalCase refusals[] = {
    // The reader's own refusals pass through unchanged.
    {"LetterNotJSON", Form::letter, "{\"k\"", "a colon is due"},
    {"LetterArray", Form::letter, "[]", "the document is not an object"},
    {"LetterTooDeep", Form::letter, letterWith("\"react\"", goodRe, "\"alice\"", "[[[]]]", "1"), "nested deeper than 3"},
    {"LetterRepeatedKey", Form::letter, letterWith("\"react\"", goodRe, "\"alice\"", goodE, "1", ",\"q\":1"),
     "a key is repeated"},
    // The direct letter.
    {"LetterMissingQ", Form::letter, "{\"k\":\"react\",\"re\":" + goodRe + ",\"a\":\"alice\",\"e\":[]}", "a key is missing"},
    {"LetterMissingE", Form::letter, "{\"k\":\"react\",\"re\":" + goodRe + ",\"a\":\"alice\",\"q\":1}", "a key is missing"},
    {"LetterExtraKey", Form::letter, letterWith("\"react\"", goodRe, "\"alice\"", goodE, "1", ",\"x\":1"), "an extra key"},
    {"LetterWrongK", Form::letter, letterWith("\"reacts\"", goodRe, "\"alice\"", goodE, "1"), "k"},
    {"LetterKNotString", Form::letter, letterWith("1", goodRe, "\"alice\"", goodE, "1"), "k"},
    {"LetterUpperRe", Form::letter, letterWith("\"react\"", "\"00112233445566778899AABBCCDDEEFF\"", "\"alice\"", goodE, "1"), "re"},
    {"LetterShortRe", Form::letter, letterWith("\"react\"", "\"" + re.substr(1) + "\"", "\"alice\"", goodE, "1"), "re"},
    {"LetterLongRe", Form::letter, letterWith("\"react\"", "\"" + re + "0\"", "\"alice\"", goodE, "1"), "re"},
    {"LetterNumberRe", Form::letter, letterWith("\"react\"", "12", "\"alice\"", goodE, "1"), "re"},
    {"LetterUUIDRe", Form::letter, letterWith("\"react\"", goodUUID, "\"alice\"", goodE, "1"), "re"},
    {"LetterThirdAuthor", Form::letter, letterBy("\"carol\""), "a"},
    {"LetterAuthorNoLogin", Form::letter, letterBy("\"Alice\""), "a"},
    {"LetterAuthorTooShort", Form::letter, letterBy("\"al\""), "a"},
    {"LetterAuthorNotString", Form::letter, letterBy("null"), "a"},
    {"LetterQFraction", Form::letter, letterWith("\"react\"", goodRe, "\"alice\"", goodE, "1.0"), "q"},
    {"LetterQExponent", Form::letter, letterWith("\"react\"", goodRe, "\"alice\"", goodE, "1e0"), "q"},
    {"LetterQString", Form::letter, letterWith("\"react\"", goodRe, "\"alice\"", goodE, "\"1\""), "q"},
    {"LetterQTwo", Form::letter, letterWith("\"react\"", goodRe, "\"alice\"", goodE, "2"), "q"},
    {"LetterPadUpper", Form::letter, letterWith("\"react\"", goodRe, "\"alice\"", goodE, "1", ",\"pad\":\"aB\""), "pad"},
    {"LetterPadHyphen", Form::letter, letterWith("\"react\"", goodRe, "\"alice\"", goodE, "1", ",\"pad\":\"a-b\""), "pad"},
    {"LetterPadNumber", Form::letter, letterWith("\"react\"", goodRe, "\"alice\"", goodE, "1", ",\"pad\":0"), "pad"},
    {"LetterENotArray", Form::letter, letterWith("\"react\"", goodRe, "\"alice\"", "\"" + thumb + "\"", "1"), "e is not an array"},
    {"LetterFourElements", Form::letter, letterWith("\"react\"", goodRe, "\"alice\"", "[\"a\",\"b\",\"c\",\"d\"]", "1"),
     "e has more than three elements"},
    {"LetterElementNumber", Form::letter, letterWith("\"react\"", goodRe, "\"alice\"", "[1]", "1"),
     "an element of e is not a string"},
    {"LetterElementArray", Form::letter, letterWith("\"react\"", goodRe, "\"alice\"", "[[]]", "1"),
     "an element of e is not a string"},
    {"LetterTwoEqualGood", Form::letter,
     letterWith("\"react\"", goodRe, "\"alice\"", "[\"" + thumb + "\",\"\\uD83D\\uDC4D\"]", "1"),
     "two good elements of e are equal"},
    // The group reaction.
    {"GroupMissingAgain", Form::group, "{\"k\":\"meta\",\"react\":" + goodReact + ",\"q\":1}", "a key is missing"},
    {"GroupExtraKey", Form::group, groupWith("\"meta\"", "true", goodReact, "1", ",\"to\":\"bob\""), "an extra key"},
    {"GroupWrongK", Form::group, groupWith("\"react\"", "true", goodReact, "1"), "k"},
    {"GroupAgainFalse", Form::group, groupWith("\"meta\"", "false", goodReact, "1"), "again"},
    {"GroupAgainString", Form::group, groupWith("\"meta\"", "\"true\"", goodReact, "1"), "again"},
    {"GroupQFraction", Form::group, groupWith("\"meta\"", "true", goodReact, "1.0"), "q"},
    {"GroupPad", Form::group, groupWith("\"meta\"", "true", goodReact, "1", ",\"pad\":\"_\""), "pad"},
    {"GroupReactNotObject", Form::group, groupWith("\"meta\"", "true", "[]", "1"), "not an object"},
    {"GroupReactExtraKey", Form::group,
     groupWith("\"meta\"", "true", "{\"re\":" + goodRe + ",\"a\":\"carol\",\"e\":[],\"pad\":\"\"}", "1"), "an extra key"},
    {"GroupReactMissingE", Form::group, groupWith("\"meta\"", "true", "{\"re\":" + goodRe + ",\"a\":\"carol\"}", "1"),
     "a key is missing"},
    {"GroupReactRe", Form::group, groupWith("\"meta\"", "true", "{\"re\":\"x\",\"a\":\"carol\",\"e\":[]}", "1"), "re"},
    {"GroupReactA", Form::group, groupWith("\"meta\"", "true", "{\"re\":" + goodRe + ",\"a\":\"9lives\",\"e\":[]}", "1"), "a"},
    {"GroupFourElements", Form::group,
     groupWith("\"meta\"", "true", "{\"re\":" + goodRe + ",\"a\":\"carol\",\"e\":[\"\",\"\",\"\",\"\"]}", "1"),
     "e has more than three elements"},
    // The sent copy.
    {"CopyMissingP", Form::copy, "{\"k\":\"sent\",\"to\":\"alice\"}", "a key is missing"},
    {"CopyExtraKey", Form::copy, copyWith("\"sent\"", "\"alice\"", goodInner, ",\"q\":1"), "an extra key"},
    {"CopyWrongK", Form::copy, copyWith("\"react\"", "\"alice\"", goodInner), "k"},
    {"CopyToIsMe", Form::copy, copyWith("\"sent\"", "\"bob\"", goodInner), "to"},
    {"CopyToNoLogin", Form::copy, copyWith("\"sent\"", "\"a\"", goodInner), "to"},
    {"CopyPad", Form::copy, copyWith("\"sent\"", "\"alice\"", goodInner, ",\"pad\":\"Z\""), "pad"},
    {"CopyPNotObject", Form::copy, copyWith("\"sent\"", "\"alice\"", "\"p\""), "not an object"},
    {"CopyInnerPad", Form::copy, copyWith("\"sent\"", "\"alice\"", inner("\"react\"", goodRe, "\"bob\"", "1", ",\"pad\":\"\"")),
     "an extra key"},
    {"CopyInnerMissingQ", Form::copy,
     copyWith("\"sent\"", "\"alice\"", "{\"k\":\"react\",\"re\":" + goodRe + ",\"a\":\"bob\",\"e\":[]}"), "a key is missing"},
    {"CopyInnerK", Form::copy, copyWith("\"sent\"", "\"alice\"", inner("\"sent\"", goodRe, "\"bob\"", "1")), "p.k"},
    {"CopyInnerRe", Form::copy, copyWith("\"sent\"", "\"alice\"", inner("\"react\"", goodUUID, "\"bob\"", "1")), "p.re"},
    {"CopyInnerAThird", Form::copy, copyWith("\"sent\"", "\"alice\"", inner("\"react\"", goodRe, "\"carol\"", "1")), "p.a"},
    {"CopyInnerQ", Form::copy, copyWith("\"sent\"", "\"alice\"", inner("\"react\"", goodRe, "\"bob\"", "1.0")), "p.q"},
    // The frame.
    {"FrameMissingE", Form::frame, "{\"type\":\"react\",\"re\":" + goodUUID + "}", "a key is missing"},
    {"FrameExtraKey", Form::frame, frameWith("\"react\"", goodUUID, "[]", ",\"a\":\"bob\""), "an extra key"},
    {"FrameType", Form::frame, frameWith("\"meta\"", goodUUID, "[]"), "type"},
    {"FrameShortRe", Form::frame, frameWith("\"react\"", goodRe, "[]"), "re"},
    {"FrameUpperRe", Form::frame, frameWith("\"react\"", "\"00112233-4455-6677-8899-AABBCCDDEEFF\"", "[]"), "re"},
    {"FrameHyphenMoved", Form::frame, frameWith("\"react\"", "\"001122334-455-6677-8899-aabbccddeeff\"", "[]"), "re"},
    {"FrameENotArray", Form::frame, frameWith("\"react\"", goodUUID, "{}"), "e"},
    {"FrameFourItems", Form::frame, frameWith("\"react\"", goodUUID, "[1,2,3,4]"), "e"},
    {"FrameItemNotString", Form::frame, frameWith("\"react\"", goodUUID, "[\"\",true]"), "an element is not a string"},
    {"FrameTwoEqualGood", Form::frame, frameWith("\"react\"", goodUUID, "[\"" + heart + "\",\"" + heart + "\"]"),
     "two good elements of e are equal"},
    // The kept state.
    {"StateNone", Form::stateDirect, "{}", "one state is due"},
    {"StateTwo", Form::stateGroup,
     "{\"alice\":{\"e\":[],\"t\":1,\"i\":\"" + re + "\"},\"carol\":{\"e\":[],\"t\":1,\"i\":\"" + re + "\"}}",
     "one state is due"},
    {"StateAuthorNoLogin", Form::stateGroup, stateWith("Alice", "[]", "1", goodRe), "the author is no login"},
    {"StateThirdAuthor", Form::stateDirect, stateWith("carol", "[]", "1", goodRe),
     "in a direct chat the author is the own login or the login of the chat"},
    {"StateNotObject", Form::stateDirect, "{\"alice\":[]}", "not an object"},
    {"StateMissingI", Form::stateDirect, "{\"alice\":{\"e\":[],\"t\":1}}", "a key is missing"},
    {"StateExtraKey", Form::stateDirect, stateWith("alice", "[]", "1", goodRe, ",\"pad\":\"\""), "an extra key"},
    {"StateTooFarAhead", Form::stateDirect, stateWith("alice", "[]", std::to_string(now + 129600001), goodRe), "t"},
    {"StateAboveMax", Form::stateDirect, stateWith("alice", "[]", "9007199254740992", goodRe), "t"},
    {"StateLeadingZero", Form::stateDirect, stateWith("alice", "[]", "01", goodRe), "neither a comma nor a closing bracket"},
    {"StateNegative", Form::stateDirect, stateWith("alice", "[]", "-1", goodRe), "t"},
    {"StateFraction", Form::stateDirect, stateWith("alice", "[]", "1.0", goodRe), "t"},
    {"StateExponent", Form::stateDirect, stateWith("alice", "[]", "1e3", goodRe), "t"},
    {"StateString", Form::stateDirect, stateWith("alice", "[]", "\"1\"", goodRe), "t"},
    {"StateOverflow", Form::stateDirect, stateWith("alice", "[]", "18446744073709551616", goodRe), "t"},
    {"StateUpperI", Form::stateDirect, stateWith("alice", "[]", "1", "\"00112233445566778899AABBCCDDEEFF\""), "i"},
    {"StateENotArray", Form::stateDirect, stateWith("alice", "1", "1", goodRe), "e is not an array"},
};

TEST(ReactionForms, RefusesWithItsReason) {
    for (const RefusalCase& c : refusals) {
        SCOPED_TRACE(c.name);
        // Compares the exact text, so rewording a reason in the reader breaks rows here. Reasons
        // from inside a copy carry the prefix "p.", which tells them apart from those of the outer
        // object.
        EXPECT_EQ(reasonOf(c.form, c.input), c.reason);
    }
}

TEST(ReactionForms, AcceptsTheEdgesOfEachRule) {
    struct Case {
        const char* name;
        Form form;
        std::string input;
        std::uint64_t at;
    };
    const Case cases[] = {
        {"LetterBySender", Form::letter, letterBy("\"alice\""), now},
        {"LetterOnOwnMessage", Form::letter, letterBy("\"bob\""), now},
        {"LetterClearing", Form::letter,
         letterWith("\"react\"", goodRe, "\"alice\"", "[]", "1"), now},
        {"LetterAnyOrderAndWhite", Form::letter,
         "{ \"q\" : 1 ,\n\"e\":[], \"a\":\"alice\",\t\"re\":" + goodRe + ",\"k\":\"react\",\"pad\":\"\"}", now},
        {"LetterEscapedKey", Form::letter, "{\"\\u006b\":\"react\",\"re\":" + goodRe + ",\"a\":\"alice\",\"e\":[],\"q\":1}", now},
        {"GroupAnyAuthor", Form::group, groupWith("\"meta\"", "true", goodReact, "1", ",\"pad\":\"09az\""), now},
        {"CopyOfOwnMessage", Form::copy, copyWith("\"sent\"", "\"alice\"", goodInner, ",\"pad\":\"\""), now},
        {"CopyOfPeersMessage", Form::copy, copyWith("\"sent\"", "\"alice\"", inner("\"react\"", goodRe, "\"alice\"", "1")), now},
        {"FrameEmpty", Form::frame, frameWith("\"react\"", goodUUID, "[]"), now},
        {"StateAtTheFutureBound", Form::stateDirect, stateWith("alice", "[]", std::to_string(now + 129600000), goodRe), now},
        {"StateOwnAuthor", Form::stateDirect, stateWith("bob", "[]", "0", goodRe), now},
        {"StateMinusZero", Form::stateDirect, stateWith("alice", "[]", "-0", goodRe), now},
        {"StateGroupAnyAuthor", Form::stateGroup, stateWith("carol_9", "[]", "5", goodRe), now},
        {"StateMaxWhenClockIsFar", Form::stateDirect, stateWith("alice", "[]", "9007199254740991", goodRe), 9007199254740991ULL},
        {"StateFutureCheckSkipped", Form::stateDirect, stateWith("alice", "[]", "9007199254740991", goodRe),
         18446744073709551615ULL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reasonOf(c.form, c.input, c.at), "accepted");
    }
}

TEST(ReactionForms, StateTimeIsBoundedEvenWhenTheClockIsFarAhead) {
    // The clock's own limit would allow times up to 2^53 + 129,601,000. The fixed cap still
    // applies: 9007199254740992, which is 2^53, is refused, and one less is accepted.
    const std::uint64_t far = 9007199254740992ULL + 1000;  // the future bound alone would pass 2^53
    EXPECT_EQ(reasonOf(Form::stateDirect, stateWith("alice", "[]", "9007199254740992", goodRe), far), "t");
    EXPECT_EQ(reasonOf(Form::stateDirect, stateWith("alice", "[]", "9007199254740991", goodRe), far), "accepted");
}

TEST(ReactionForms, ElementsKeepGoodOnesAndSetOthersAside) {
    struct Case {
        const char* name;
        std::string e;
        std::vector<std::uint32_t> kept;
        std::vector<ReactionScalars> dropped;
    };
    // Unknown elements do not refuse the letter; they are set aside as their list of code points.
    // A heart with a selector is two code points and therefore not the known heart. Two equal
    // unknown elements are allowed, while two equal good ones are refused. For the empty string,
    // the expected value is one empty list, not the absence of any.
    const Case cases[] = {
        {"Empty", "[]", {}, {}},
        {"ThreeGood", "[\"" + thumb + "\",\"" + heart + "\",\"\\uD83D\\uDD25\"]", {0x1F44D, 0x2764, 0x1F525}, {}},
        {"WithSelector", "[\"" + heart + selector + "\"]", {}, {{0x2764, 0xFE0F}}},
        {"OutsideTheSet", "[\"\\u263A\",\"" + thumb + "\"]", {0x1F44D}, {{0x263A}}},
        {"TwoEqualDropped", "[\"ab\",\"ab\"]", {}, {{'a', 'b'}, {'a', 'b'}}},
        {"EmptyString", "[\"\"]", {}, {{}}},
        {"SkinTone", "[\"\\uD83D\\uDC4D\\uD83C\\uDFFB\"]", {}, {{0x1F44D, 0x1F3FB}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same elements are read once from a letter and once from a frame, and both must sort
        // them alike, since the two forms share the rule for emoji.
        const ReactionLetter read =
            ReactionForms::letter(bytes(letterWith("\"react\"", goodRe, "\"alice\"", c.e, "1")), "bob", "alice");
        EXPECT_EQ(read.e, c.kept);
        EXPECT_EQ(read.dropped, c.dropped);
        const ReactionLetter framed = ReactionForms::frame(bytes(frameWith("\"react\"", goodUUID, c.e)));
        EXPECT_EQ(framed.e, c.kept);
        EXPECT_EQ(framed.dropped, c.dropped);
    }
    // A missing value is reported as a normal refusal and must not be taken for an empty list.
    EXPECT_THROW(ReactionForms::elements(nullptr), ReactionRefusal);
}

TEST(ReactionForms, ReadsEachFormsFields) {
    EXPECT_EQ(ReactionForms::letter(bytes(letterBy("\"alice\"")), "bob", "alice"),
              (ReactionLetter{std::nullopt, re, "alice", {0x1F44D}, {}}));
    EXPECT_EQ(ReactionForms::group(bytes(groupWith("\"meta\"", "true", goodReact, "1"))),
              (ReactionLetter{std::nullopt, re, "carol", {0x1F44D}, {}}));
    // The copy is the one form here that fills the first field, with the login from "to". The
    // other fields come from the inner reaction, whose list is empty.
    EXPECT_EQ(ReactionForms::copy(bytes(copyWith("\"sent\"", "\"alice\"", goodInner)), "bob"),
              (ReactionLetter{"alice", re, "bob", {}, {}}));
    // A frame names no author, so that field stays unset, and the identifier keeps its hyphens
    // instead of being turned into the plain spelling.
    EXPECT_EQ(ReactionForms::frame(bytes(frameWith("\"react\"", goodUUID, goodE))),
              (ReactionLetter{std::nullopt, uuid, std::nullopt, {0x1F44D}, {}}));
    // The author comes from the key of the object. The time and the letter id are taken from
    // inside it.
    EXPECT_EQ(ReactionForms::state(bytes(stateWith("alice", "[\"" + heart + "\"]", "77", goodRe)), "bob",
                                   ReactionStateChat::direct("alice"), now),
              (ReactionKeptState{"alice", {0x2764}, 77, re, {}}));
}

TEST(ReactionForms, ALetterReadByAThirdAccountIsRefused) {
    const std::string text = letterBy("\"alice\"");
    EXPECT_EQ(reasonOf(Form::letter, text), "accepted");
    try {
        // The text is the one just accepted. Read by carol from dave, its author alice is neither
        // the reader nor the sender, so the same bytes are refused. Whether a letter is valid
        // depends on who reads it and who sent it.
        ReactionForms::letter(bytes(text), "carol", "dave");
        ADD_FAILURE() << "accepted";
    } catch (const ReactionRefusal& refusal) {
        EXPECT_EQ(refusal.reason(), "a");
    }
}

// A walker of the writer's output written for this test: it takes the exact
// shape {"key":value,...} with string values, one array of strings and the
// number 1, no white space and no escapes, and fails on anything else.
struct Walked {
    // Kept in the order written and with any repeats, so the test can check the exact order of the
    // members.
    std::vector<std::string> keys;
    std::vector<std::string> strings;  // values of the string members, in order
    std::vector<std::string> elements;  // the raw UTF-8 of each array item
    std::string number;
};

std::optional<Walked> walk(const Bytes& out) {
    const std::string text(out.begin(), out.end());
    std::size_t at = 0;
    // Moves forward only on a match. After a miss the position is unchanged, so the caller can try
    // another character at the same place.
    const auto eat = [&](char c) {
        if (at >= text.size() || text[at] != c) return false;
        ++at;
        return true;
    };
    const auto quoted = [&]() -> std::optional<std::string> {
        if (!eat('"')) return std::nullopt;
        const std::size_t end = text.find('"', at);
        if (end == std::string::npos) return std::nullopt;
        std::string inside = text.substr(at, end - at);
        // Stopping at the next quote is enough because of this check: an escaped quote would leave
        // its backslash inside the text and is refused here.
        if (inside.find('\\') != std::string::npos) return std::nullopt;
        at = end + 1;
        return inside;
    };
    Walked w;
    if (!eat('{')) return std::nullopt;
    // An object needs at least one member, and a comma must be followed by another key, so both an
    // empty object and a trailing comma fail at quoted().
    do {
        const std::optional<std::string> key = quoted();
        if (!key || !eat(':')) return std::nullopt;
        w.keys.push_back(*key);
        if (at < text.size() && text[at] == '"') {
            w.strings.push_back(*quoted());
        } else if (eat('[')) {
            // An empty array is handled apart, because the loop inside expects an item straight
            // away.
            if (!eat(']')) {
                do {
                    const std::optional<std::string> item = quoted();
                    if (!item) return std::nullopt;
                    w.elements.push_back(*item);
                } while (eat(','));
                if (!eat(']')) return std::nullopt;
            }
        } else {
            while (at < text.size() && text[at] >= '0' && text[at] <= '9') w.number += text[at++];
        }
    } while (eat(','));
    // The closing brace must be the last byte. This also catches a value of an unexpected kind: no
    // digits are taken for it, and the brace is then not found.
    if (!eat('}') || at != text.size()) return std::nullopt;
    return w;
}

TEST(ReactionForms, WriterBytesWalkAsTheFixedShape) {
    struct Case {
        const char* name;
        std::string a;
        std::vector<std::uint32_t> e;
        std::vector<std::string> raw;
    };
    // The raw column holds the expected UTF-8 bytes, so the writer is not compared with its own
    // encoding. The last row uses characters that are often followed by a selector; 0x2328 has to
    // appear as just the three bytes E2 8C A8.
    const Case cases[] = {
        {"Cleared", "alice", {}, {}},
        {"One", "bob", {0x1F44D}, {thumb}},
        {"TextDefaultHasNoSelector", "carol_1", {0x2764, 0x1F44D, 0x2328}, {heart, thumb, "\xE2\x8C\xA8"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes out = ClassicReactionRules::letter(re, c.a, c.e);
        const std::optional<Walked> w = walk(out);
        ASSERT_TRUE(w.has_value());
        EXPECT_EQ(w->keys, (std::vector<std::string>{"k", "re", "a", "e", "q"}));
        EXPECT_EQ(w->strings, (std::vector<std::string>{"react", re, c.a}));
        EXPECT_EQ(w->elements, c.raw);
        EXPECT_EQ(w->number, "1");
        EXPECT_EQ(std::string(out.begin(), out.end()).find(selector), std::string::npos);
        // And the strict reader takes it as the peer reads it.
        const ReactionLetter read = ReactionForms::letter(out, "zed", c.a);
        EXPECT_EQ(read.e, c.e);
        EXPECT_TRUE(read.dropped.empty());
    }
}

// Padding bytes from a fixed pattern, so each case pads the same way.
class PatternRandom final : public LetterRandom {
public:
    explicit PatternRandom(std::uint8_t seed) : next_(seed) {}
    void fill(std::span<std::uint8_t> out) override {
        // Each byte is the previous one times 37 plus 11, modulo 256. Seed 1 gives 48, then 48 *
        // 37 + 11 = 1787, which leaves 251. The state carries over from one call to the next, so
        // repeated fills continue the sequence.
        for (std::uint8_t& b : out) b = next_ = static_cast<std::uint8_t>(next_ * 37 + 11);
    }

private:
    std::uint8_t next_;
};

TEST(ReactionForms, APaddedLetterReadsBackTheSame) {
    struct Case {
        const char* name;
        std::string own;
        std::string peer;
        bool ownMessage;
        std::vector<std::uint32_t> e;
    };
    const Case cases[] = {
        {"OnPeersMessage", "alice", "bob", false, {0x1F44D}},
        {"OnOwnMessage", "alice", "bob", true, {0x2764, 0x1F525}},
        {"Cleared", "a_very_long_login_20", "bob", false, {}},
        {"Three", "zed", "yan", true, {0x1F602, 0x1F62E, 0x1F622}},
    };
    std::uint8_t seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The author of the message reacted to, not of the reaction: the sender's own login for an
        // own message, otherwise the peer's.
        const std::string a = c.ownMessage ? c.own : c.peer;
        const Bytes text = ClassicReactionRules::letter(re, a, c.e);
        PatternRandom random(seed++);
        const Bytes padded = Payload::padded(text, c.own, random);
        ASSERT_GT(padded.size(), text.size());
        // The sender's login counts towards the block size. For the login of 20 characters the
        // padded text is therefore 1004 bytes, 2028 bytes and so on, and 1019 is the first
        // possible size for alice.
        EXPECT_EQ((padded.size() + c.own.size()) % 1024, 0u);
        // From here the roles are turned round: the peer is the reader and the own login is the
        // sender. The pad has to pass the strict reader and change none of the fields.
        const ReactionLetter read = ReactionForms::letter(padded, c.peer, c.own);
        EXPECT_EQ(read.re, re);
        EXPECT_EQ(read.a, a);
        EXPECT_EQ(read.e, c.e);
        EXPECT_TRUE(read.dropped.empty());
        EXPECT_NO_THROW(ClassicReactionRules::checkOutgoing(padded, c.peer, c.own, re, a, c.e));
    }
}

TEST(ReactionForms, IsLogin) {
    struct Case {
        std::string text;
        bool login;
    };
    // A login has 3 to 20 characters, starts with a lower-case letter and goes on with lower-case
    // letters, digits or underscores. The alphabet up to t is 20 long and passes; with u it is 21
    // and fails. A letter outside ASCII fails as well.
    const Case cases[] = {
        {"abc", true}, {"a_9", true}, {"abcdefghijklmnopqrst", true}, {"ab", false},
        {"abcdefghijklmnopqrstu", false}, {"9ab", false}, {"_ab", false}, {"aBc", false},
        {"ab-c", false}, {"ab c", false}, {"ab\xC3\xA9", false}, {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ReactionForms::isLogin(c.text), c.login);
    }
}

}  // namespace
}  // namespace qel
