/*
 * Checks the rules behind the delete menu without a window or a client: ClassicDeleteMenu's
 * functions take state as arguments and return what to offer, show or say. Tables pair inputs with
 * results for the records that can be deleted, the changes between two polls, and the refusal
 * line. The remaining tests fix the exact Russian texts and the menu entries. State that is not
 * known yet is passed as an empty optional and is a case of its own, not the same as a state with
 * all flags off.
 */
#include "QELChatUI/Actions/ClassicDeleteMenu.h"

#include "QELClassicMessaging/Actions/Delete/ClassicDeleteCopy.h"

#include "../Conversation/Records.h"

#include <gtest/gtest.h>

namespace qel {
namespace {

using test::incoming;
using test::outgoing;

// The record is taken by value, so the caller gets a changed copy and the rest of the record stays
// as the helper built it.
StoredMessage withStatus(StoredMessage r, MessageStatus status) {
    r.status = status;
    return r;
}

TEST(DeleteMenu, OffersDeleteOnReceivedAndSentTextOrFile) {
    StoredMessage bare = outgoing(9);
    // The record keeps its direction and status and loses only its content, so the refusal below
    // can come from nothing else.
    bare.content.reset();
    // Direction, kind and status all have a say. Text and files qualify when received, sent or
    // delivered; a queued or failed record does not, nor does a note or a kind such as "voice".
    const struct {
        const char* name;
        StoredMessage record;
        bool offered;
    } cases[] = {
        {"received text", incoming(1), true},
        {"received file", test::record(2, RecordDirection::incoming, "a.pdf", "file"), true},
        {"sent", outgoing(3), true},
        {"delivered", withStatus(outgoing(4), MessageStatus::delivered), true},
        {"queued", withStatus(outgoing(5), MessageStatus::queued), false},
        {"failed", withStatus(outgoing(6), MessageStatus::failed), false},
        {"note", test::record(7, RecordDirection::note, "n"), false},
        {"other kind", test::record(8, RecordDirection::incoming, "x", "voice"), false},
        {"no content", bare, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClassicDeleteMenu::offers(c.record), c.offered);
    }
}

TEST(DeleteMenu, DeletionChangeComparesWithinOneSession) {
    std::array<std::uint8_t, 16> one{};
    one[0] = 1;
    std::array<std::uint8_t, 16> two{};
    two[0] = 2;
    // A mark is a session id with two counters, own deletions and the peer's. The result says
    // whether anything rose and whether the peer's counter did. From {3, 4}, {4, 4} gives {true,
    // false} and {3, 5} gives {true, true}. A first poll has nothing to compare with and reports
    // no change. In another session the old counters mean nothing, so {0, 1} is measured from zero
    // and counts as a deletion by the peer, although 1 is less than 4.
    const struct {
        const char* name;
        std::optional<ClassicDeletionMark> from;
        ClassicDeletionMark to;
        ClassicDeleteMenu::DeletionChange expected;
    } cases[] = {
        {"first poll", std::nullopt, {one, {3, 4}}, {false, false}},
        {"unchanged", ClassicDeletionMark{one, {3, 4}}, {one, {3, 4}}, {false, false}},
        {"own rose", ClassicDeletionMark{one, {3, 4}}, {one, {4, 4}}, {true, false}},
        {"peer rose", ClassicDeletionMark{one, {3, 4}}, {one, {3, 5}}, {true, true}},
        {"new session counts from zero", ClassicDeletionMark{one, {3, 4}}, {two, {0, 1}}, {true, true}},
        {"new session at zero", ClassicDeletionMark{one, {3, 4}}, {two, {0, 0}}, {false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClassicDeleteMenu::deletionChange(c.from, c.to), c.expected);
    }
}

TEST(DeleteMenu, ConsentEventsAndStatusLine) {
    using S = ClassicDeleteState;
    // A note needs the peer's flag, the second, to change between two known states while mine, the
    // first, is on. So a first poll says nothing even with both on, and neither does a change of
    // my own flag.
    const struct {
        const char* name;
        std::optional<S> from;
        S to;
        std::optional<std::string> note;
    } events[] = {
        {"first poll", std::nullopt, S{true, true, false, false}, std::nullopt},
        {"withdrawn", S{true, true, false, false}, S{true, false, false, false},
         "@bob отключил(а) удаление сообщений в этом чате"},
        {"allowed while mine", S{true, false, false, false}, S{true, true, false, false},
         "@bob разрешил(а) удаление сообщений в этом чате"},
        {"theirs on, mine off", S{false, false, false, false}, S{false, true, true, false}, std::nullopt},
        {"mine only changed", S{false, true, false, false}, S{true, true, false, false}, std::nullopt},
    };
    for (const auto& c : events) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClassicDeleteMenu::event(c.from, c.to, "bob"), c.note);
    }
    EXPECT_EQ(ClassicDeleteMenu::status(std::nullopt, "bob"), std::nullopt);
    // With one side's consent on, the line speaks about the peer: he has allowed it, or he has not
    // yet. With both of these flags off there is no line, whatever the last two flags hold.
    EXPECT_EQ(ClassicDeleteMenu::status(S{false, true, false, false}, "bob"),
              "@bob разрешил(а) удаление сообщений в этом чате");
    EXPECT_EQ(ClassicDeleteMenu::status(S{true, false, false, false}, "bob"),
              "Собеседник ещё не разрешил удаление сообщений в этом чате");
    EXPECT_EQ(ClassicDeleteMenu::status(S{false, false, true, true}, "bob"), std::nullopt);
}

TEST(DeleteMenu, TextsOfTheQuestionAndBanner) {
    // The purpose changes just the opening words. On the buttons below, editing and removing share
    // "continue", while turning the consent on has a text of its own.
    EXPECT_EQ(ClassicDeleteMenu::questionMessage(ClassicContactPurpose::turnOn, "bob"),
              "Чтобы включить удаление, добавьте @bob в контакты. Ключ при этом не считается проверенным.");
    EXPECT_EQ(ClassicDeleteMenu::questionMessage(ClassicContactPurpose::edit, "bob"),
              "Чтобы изменить сообщение, добавьте @bob в контакты. Ключ при этом не считается проверенным.");
    EXPECT_EQ(ClassicDeleteMenu::questionMessage(ClassicContactPurpose::remove, "bob"),
              "Чтобы удалить сообщение, добавьте @bob в контакты. Ключ при этом не считается проверенным.");
    EXPECT_EQ(ClassicDeleteMenu::questionAction(ClassicContactPurpose::turnOn), "Добавить и включить");
    EXPECT_EQ(ClassicDeleteMenu::questionAction(ClassicContactPurpose::edit), "Добавить и продолжить");
    EXPECT_EQ(ClassicDeleteMenu::questionAction(ClassicContactPurpose::remove), "Добавить и продолжить");
    EXPECT_EQ(ClassicDeleteMenu::offerText("a"), "@a предлагает разрешить удаление сообщений в этом чате");
    EXPECT_EQ(ClassicDeleteMenu::deletedNote("a"), "@a удалил(а) сообщение");
    // Checked with ASSERT because the next lines index the list. The flag tells agreeing from
    // declining, and agreeing comes first.
    ASSERT_EQ(ClassicDeleteMenu::bannerActions.size(), 2u);
    EXPECT_EQ(ClassicDeleteMenu::bannerActions[0], (ClassicDeleteBannerAction{"Согласиться", true}));
    EXPECT_EQ(ClassicDeleteMenu::bannerActions[1], (ClassicDeleteBannerAction{"Отказаться", false}));
    EXPECT_EQ(ClassicDeleteMenu::ask, "Удалить только у себя или у всех?");
    EXPECT_EQ(ClassicDeleteMenu::consentLabel, "Разрешить удаление сообщений в этом чате");
    EXPECT_EQ(ClassicDeleteMenu::forbid, "Запретить удаление сообщений в этом чате");
    EXPECT_EQ(ClassicDeleteMenu::choiceTitle(ClassicDeleteChoice::onlyMine), "Только у себя");
    EXPECT_EQ(ClassicDeleteMenu::choiceTitle(ClassicDeleteChoice::everyone), "У всех");
}

TEST(DeleteMenu, MenuItemsFollowTheBoundChat) {
    const std::optional<std::string> bob = "bob";
    // Enabled needs the first flag set, the second clear, and a bound chat equal to the one shown.
    // The four lines after this break one of these at a time.
    EXPECT_TRUE(ClassicDeleteMenu::menuEnabled(true, false, bob, "bob"));
    EXPECT_FALSE(ClassicDeleteMenu::menuEnabled(false, false, bob, "bob"));
    EXPECT_FALSE(ClassicDeleteMenu::menuEnabled(true, true, bob, "bob"));
    EXPECT_FALSE(ClassicDeleteMenu::menuEnabled(true, false, bob, "carol"));
    EXPECT_FALSE(ClassicDeleteMenu::menuEnabled(true, false, std::nullopt, "bob"));
    // Opacity does not take the second flag, so a menu disabled by that flag alone is not dimmed.
    EXPECT_EQ(ClassicDeleteMenu::menuOpacity(true, bob, "bob"), 1.0);
    EXPECT_EQ(ClassicDeleteMenu::menuOpacity(true, bob, "carol"), 0.5);
    EXPECT_EQ(ClassicDeleteMenu::menuOpacity(false, bob, "bob"), 0.5);

    // An unknown contact gives no entry at all, neither "add" nor "added", so the menu claims
    // nothing it does not know.
    EXPECT_EQ(ClassicDeleteMenu::contactItem(std::nullopt), ClassicDeleteMenu::ContactItem::none);
    EXPECT_EQ(ClassicDeleteMenu::contactItem(ClassicContactState{true, false, false, false}),
              ClassicDeleteMenu::ContactItem::added);
    EXPECT_EQ(ClassicDeleteMenu::contactItem(ClassicContactState{false, false, true, false}),
              ClassicDeleteMenu::ContactItem::add);

    // The second argument matters only while the consent is unknown: it picks between the one-way
    // switch-off and the plain label. Once a state is known the toggle is shown, even with the
    // flag set.
    EXPECT_EQ(ClassicDeleteMenu::consentItem(std::nullopt, true), ClassicDeleteMenu::ConsentItem::switchOff);
    EXPECT_EQ(ClassicDeleteMenu::consentItem(std::nullopt, false), ClassicDeleteMenu::ConsentItem::label);
    EXPECT_EQ(ClassicDeleteMenu::consentItem(ClassicDeleteState{}, true), ClassicDeleteMenu::ConsentItem::toggle);
}

TEST(DeleteMenu, RefusalLineAndMutualHint) {
    const std::string notFriend(ClassicDeleteCopy::notFriend);
    // The advice is joined to the refusal by a line break, so one string carries both lines.
    const std::string hinted = notFriend + "\nДобавить: «⋮» → «Добавить в контакты»";
    const ClassicContactState stranger{false, true, false, false};
    const ClassicContactState friendly{true, false, false, false};
    // The advice follows only the "not a contact" refusal, and an unknown contact counts as a
    // stranger. Any other refusal keeps its text, and consent that is on hides the line
    // altogether.
    const struct {
        const char* name;
        std::optional<std::string> refusal;
        std::optional<ClassicDeleteState> state;
        std::optional<ClassicContactState> contact;
        std::optional<std::string> line;
    } cases[] = {
        {"none", std::nullopt, std::nullopt, stranger, std::nullopt},
        {"not a contact, no state", notFriend, std::nullopt, stranger, hinted},
        {"not a contact, contact unknown", notFriend, ClassicDeleteState{}, std::nullopt, hinted},
        {"already a contact", notFriend, ClassicDeleteState{}, friendly, notFriend},
        {"consent on hides it", notFriend, ClassicDeleteState{true, false, false, false}, stranger, std::nullopt},
        {"other refusal keeps its text", std::string(ClassicDeleteCopy::oldPeer), std::nullopt, stranger,
         std::string(ClassicDeleteCopy::oldPeer)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClassicDeleteMenu::refusalLine(c.refusal, c.state, c.contact), c.line);
    }
    // The hint is for someone already added, with the last two flags both clear. Either of those
    // flags alone removes it, as does a stranger or an unknown contact.
    EXPECT_EQ(ClassicDeleteMenu::mutualHint(friendly, "bob"),
              "@bob тоже должен добавить вас в контакты, иначе удаление у него не сработает.");
    EXPECT_EQ(ClassicDeleteMenu::mutualHint(ClassicContactState{true, false, false, true}, "bob"), std::nullopt);
    EXPECT_EQ(ClassicDeleteMenu::mutualHint(ClassicContactState{true, false, true, false}, "bob"), std::nullopt);
    EXPECT_EQ(ClassicDeleteMenu::mutualHint(stranger, "bob"), std::nullopt);
    EXPECT_EQ(ClassicDeleteMenu::mutualHint(std::nullopt, "bob"), std::nullopt);
}

TEST(DeleteMenu, QuestionOffersEveryoneOnlyForOwnRecords) {
    // A received record can be deleted only on this side, and the reason is filled in even though
    // no refusal was passed.
    const ClassicDeleteAsk in = ClassicDeleteMenu::question(incoming(1), std::nullopt);
    EXPECT_EQ(in.choices, std::vector<ClassicDeleteChoice>{ClassicDeleteChoice::onlyMine});
    EXPECT_EQ(in.reason, "Удалить у всех можно только своё сообщение");

    const ClassicDeleteAsk own = ClassicDeleteMenu::question(outgoing(2), std::nullopt);
    // The order is part of the result: the choice for this side alone comes first. The record
    // travels with the question, so the answer can be applied to it.
    EXPECT_EQ(own.choices, (std::vector<ClassicDeleteChoice>{ClassicDeleteChoice::onlyMine,
                                                              ClassicDeleteChoice::everyone}));
    EXPECT_EQ(own.reason, std::nullopt);
    EXPECT_EQ(own.record, outgoing(2));

    // A refusal takes "everyone" away even for an own record, and its text becomes the reason
    // shown.
    const ClassicDeleteAsk refused =
        ClassicDeleteMenu::question(outgoing(3), std::string(ClassicDeleteCopy::theirsOff));
    EXPECT_EQ(refused.choices, std::vector<ClassicDeleteChoice>{ClassicDeleteChoice::onlyMine});
    EXPECT_EQ(refused.reason, std::string(ClassicDeleteCopy::theirsOff));
}

}  // namespace
}  // namespace qel
