/*
 * Checks the message composer's rules as plain functions, with no view, mailbox or event loop
 * behind them. The tests pass a state of five flags and a text, and compare the gate, the button
 * or editor answer, or the counter label that comes back. Where several refusals apply at once,
 * the order of the guards decides which is reported, so the tables pin that order as well as the
 * single results. The last two tests cover the reply and edit strips and the identities of sheets.
 */
#include "Records.h"

#include "QELChatUI/Conversation/ConversationComposerRules.h"

#include <gtest/gtest.h>

namespace qel {
namespace {

using test::incoming;
using test::outgoing;

// Builds long drafts from a piece of several bytes, which the fill constructor of std::string
// cannot do as it repeats a single char. Zero times gives an empty string.
std::string repeat(const std::string& piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// The cases sit on both sides of each threshold: 3599 has no label and 3600 has one, 4000 is still
// within the limit and 4001 is over it.
TEST(ComposerCount, ShownFromThirtySixHundredWithTheWarningAboveTheLimit) {
    struct Case {
        std::size_t scalars;
        // No value means that no counter is shown at all, which differs from an empty label.
        std::optional<std::string> label;
        bool over;
    };
    for (const Case& c : {Case{0, std::nullopt, false}, Case{3599, std::nullopt, false}, Case{3600, "3600/4000", false},
                          Case{4000, "4000/4000", false}, Case{4001, "Сократите сообщение · 4001/4000", true}}) {
        SCOPED_TRACE(c.scalars);
        EXPECT_EQ(ComposerCount::label(c.scalars), c.label);
        EXPECT_EQ(ComposerCount::over(c.scalars), c.over);
    }
}

// The flags are positional: draft read, scene active, sending, key changed, reconnecting. The
// first two must be true and the other three false for a send to pass, so reordering the fields
// would silently change what the tables below test.
constexpr ConversationComposerState ready{true, true, false, false, false};

// A case named "before" also sets up later refusals, so only the order of the checks can produce
// its gate. For example, 4001 spaces are both too long and blank, and the length is reported.
TEST(ComposerSend, GuardsInTheirOrder) {
    using Gate = ConversationSendGate;
    struct Case {
        const char* name;
        ConversationComposerState state;
        std::string draft;
        Gate gate;
    };
    // Length is counted in Unicode scalars, not bytes or visible emoji. The thumb with a skin tone
    // is 2 scalars, so 2000 of them make exactly 4000 and pass; the family is 3 people and 2
    // joiners, so 801 of them make 4005 and are refused.
    const Case cases[] = {
        {"open", ready, "hello", Gate::open},
        {"spacesAroundAreSent", ready, "  hi \n", Gate::open},
        {"notRead", {false, true, false, false, false}, "hello", Gate::draftNotRead},
        {"notReadBeforeInactive", {false, false, true, true, true}, "", Gate::draftNotRead},
        {"inactiveBeforeSending", {true, false, true, true, true}, "", Gate::sceneInactive},
        {"sendingBeforeKey", {true, true, true, true, true}, "", Gate::sending},
        {"keyBeforeReconnecting", {true, true, false, true, true}, "", Gate::keyChanged},
        {"reconnectingBeforeLength", {true, true, false, false, true}, std::string(4001, 'a'), Gate::reconnecting},
        {"lengthBeforeBlank", ready, std::string(4001, ' '), Gate::tooLong},
        {"blank", ready, " \n\t\u2028", Gate::blank},
        {"empty", ready, "", Gate::blank},
        {"exactlyFourThousand", ready, std::string(4000, 'a'), Gate::open},
        {"fourThousandOne", ready, std::string(4001, 'a'), Gate::tooLong},
        // An emoji of several scalars counts as several.
        {"modifierEmojiCountsTwice", ready, repeat("👍🏽", 2000), Gate::open},
        {"familyEmojiOverTheLimit", ready, repeat("👩‍👩‍👧", 801), Gate::tooLong},
    };
    for (const Case& c : cases) {
        // All cases share one assertion, so the trace is what names the failing one.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sendGate(c.state, c.draft), c.gate);
    }
}

TEST(ComposerSend, ButtonFollowsTheGuardsButNotTheScene) {
    // The same inactive scene makes sendGate refuse, yet the button stays enabled. The second
    // argument says whether an edit is in progress.
    EXPECT_TRUE(sendEnabled({true, false, false, false, false}, false, "x"));
    EXPECT_FALSE(sendEnabled({false, true, false, false, false}, false, "x"));
    EXPECT_FALSE(sendEnabled({true, true, true, false, false}, false, "x"));
    EXPECT_FALSE(sendEnabled(ready, false, std::string(4001, 'a')));
    // Editing does not wait for the stored draft.
    EXPECT_TRUE(sendEnabled({false, true, false, false, false}, true, "x"));
    // An edit lifts only the wait for the stored draft; a changed key still disables the button.
    EXPECT_FALSE(sendEnabled({false, true, false, true, false}, true, "x"));
    // The editor stays open during a send and in an inactive scene, so typing can go on.
    EXPECT_TRUE(editorEnabled({true, false, true, false, false}, false));
    EXPECT_FALSE(editorEnabled({false, true, false, false, false}, false));
    EXPECT_TRUE(editorEnabled({false, true, false, false, false}, true));
    // Reconnecting locks the editor even with the draft read and an edit in progress.
    EXPECT_FALSE(editorEnabled({true, true, false, false, true}, true));
}

TEST(ComposerEdit, GuardsThenUnchangedTextClosesTheEdit) {
    using Gate = ConversationEditGate;
    const StoredMessage own = outgoing(1, "old text");
    struct Case {
        const char* name;
        ConversationComposerState state;
        std::optional<ClassicEditDraft> editing;
        Gate gate;
    };
    StoredMessage textless = outgoing(2);
    // With no stored text there is nothing for the edit to equal, so "x" counts as a change and
    // the gate is open.
    textless.content->text.reset();
    const Case cases[] = {
        {"noEdit", ready, std::nullopt, Gate::noEdit},
        {"changed", ready, ClassicEditDraft{own, "new text"}, Gate::open},
        {"unchanged", ready, ClassicEditDraft{own, "old text"}, Gate::unchanged},
        {"trailingSpaceIsAChange", ready, ClassicEditDraft{own, "old text "}, Gate::open},
        {"inactive", {true, false, false, false, false}, ClassicEditDraft{own, "new"}, Gate::sceneInactive},
        {"sending", {true, true, true, false, false}, ClassicEditDraft{own, "new"}, Gate::sending},
        {"keyChanged", {true, true, false, true, false}, ClassicEditDraft{own, "new"}, Gate::keyChanged},
        {"reconnecting", {true, true, false, false, true}, ClassicEditDraft{own, "new"}, Gate::reconnecting},
        // An unchanged text under a guard is refused by the guard, so the
        // edit does not close where nothing may be saved.
        {"unchangedInactive", {true, false, false, false, false}, ClassicEditDraft{own, "old text"}, Gate::sceneInactive},
        {"unchangedSending", {true, true, true, false, false}, ClassicEditDraft{own, "old text"}, Gate::sending},
        {"unchangedKeyChanged", {true, true, false, true, false}, ClassicEditDraft{own, "old text"}, Gate::keyChanged},
        {"unchangedReconnecting", {true, true, false, false, true}, ClassicEditDraft{own, "old text"},
         Gate::reconnecting},
        {"blank", ready, ClassicEditDraft{own, "  "}, Gate::blank},
        {"tooLong", ready, ClassicEditDraft{own, std::string(4001, 'a')}, Gate::tooLong},
        {"recordWithoutText", ready, ClassicEditDraft{textless, "x"}, Gate::open},
        // The stored draft plays no part in editing.
        {"draftNotRead", {false, true, false, false, false}, ClassicEditDraft{own, "new"}, Gate::open},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(editGate(c.state, c.editing), c.gate);
    }
}

TEST(ComposerBanner, ReplyAndEditStrips) {
    // The callback captures this counter by reference, so the count shows that the banner keeps
    // the caller's function and runs it when cancelled.
    int cancelled = 0;
    const ConversationComposerBanner theirs =
        ConversationComposerBanner::reply(incoming(1, "\n  их   текст"), "bob", [&] { ++cancelled; });
    EXPECT_EQ(theirs.title, "Ответ · @bob");
    // The excerpt drops the leading line break and spaces and joins the inner run of three spaces
    // into one.
    EXPECT_EQ(theirs.detail, "их текст");
    EXPECT_EQ(theirs.cancelLabel, "Отменить ответ");
    theirs.cancel();
    EXPECT_EQ(cancelled, 1);
    // For the user's own message the title ignores the peer's name. The empty callback is fine
    // here because cancel is not called.
    EXPECT_EQ(ConversationComposerBanner::reply(outgoing(2, "моё"), "bob", {}).title, "Ответ · Вы");
    const ConversationComposerBanner edit = ConversationComposerBanner::edit(outgoing(3, "правка"), {});
    EXPECT_EQ(edit.title, "Изменение сообщения");
    EXPECT_EQ(edit.detail, "правка");
    EXPECT_EQ(edit.cancelLabel, "Отменить изменение");
}

TEST(ConversationSheet, IdentityDecidesReplacement) {
    const UUID a{{1}};
    const UUID b{{2}};
    EXPECT_EQ(ConversationSheet::library(a).identity(), a.text());
    // Library and camera sheets for one id share an identity, so the identity alone cannot tell
    // which of the two is shown.
    EXPECT_EQ(ConversationSheet::camera(a).identity(), ConversationSheet::library(a).identity());
    EXPECT_NE(ConversationSheet::library(a).identity(), ConversationSheet::library(b).identity());
    EXPECT_EQ(ConversationSheet::shared().identity(), "shared");
}

}  // namespace
}  // namespace qel
