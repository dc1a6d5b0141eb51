/*
 * Checks the Russian texts shown for groups: counted members, notices built from logins and
 * titles, role names, refusal reasons and the message picked for a caught exception. Tables of
 * cases are looped over and compared with the literal wording, so a change to the copy has to be
 * made here as well. The functions are called directly with plain values and no vault is involved.
 * The cases also pin the fallbacks, where an unknown word or exception gets a general text or
 * none.
 */
#include "QELClassicMessaging/Channels/ClassicChannelCopy.h"
#include "QELClassicMessaging/Groups/Vault/ClassicGroupCopy.h"

#include "QELClassicMessaging/ClassicMailboxError.h"
#include "QELClassicMessaging/Groups/Vault/ClassicGroupRefusal.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace qel {
namespace {

// The last two digits decide before the last one does. 21, 101 and 1001 end in 1 and take the
// singular, and 22 takes the form for 2 to 4. But 11, 12, 14, 111 and 112 take the same form as 0
// and 5, although they end in 1, 2 and 4.
TEST(GroupCopyMembers, PluralFollowsTheLastDigits) {
    struct Case {
        std::int64_t count;
        const char* word;
    };
    const Case cases[] = {
        {1, "участник"},    {21, "участник"},   {101, "участник"},  {2, "участника"},
        {3, "участника"},   {4, "участника"},   {22, "участника"},  {0, "участников"},
        {5, "участников"},  {11, "участников"}, {12, "участников"}, {14, "участников"},
        {111, "участников"}, {112, "участников"}, {1001, "участник"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(ClassicGroupLeadCopy::members(c.count), std::to_string(c.count) + " " + c.word);
    }
}

TEST(GroupCopyTexts, BuiltTextsInsertTheirValues) {
    struct Case {
        // Names the failing row in the trace, since the built text alone does not tell which
        // function made it.
        const char* name;
        std::string built;
        std::string expected;
    };
    // The texts are built while the table is initialised, before the first comparison runs. Logins
    // given as zed, amy, bob must come out as "@amy, @bob, @zed", so the wording does not depend
    // on the caller's order. An empty inviter passed to invited() drops the whole bracketed part,
    // not just the login inside it.
    const Case cases[] = {
        {"renamed", ClassicGroupCopy::renamed("bob", "Клуб"), "@bob переименовал(а) группу: «Клуб»"},
        {"notShown", ClassicGroupCopy::notShown("bob", "Клуб"),
         "Сообщение @bob в группе «Клуб» не показано: его автора нет в подписанном составе"},
        {"rosterRefused", ClassicGroupCopy::rosterRefused("Клуб", "bob", "почему"),
         "Состав группы «Клуб» от @bob отклонён: почему"},
        {"keyRefused", ClassicGroupCopy::keyRefused("Клуб", "bob", ClassicGroupCopy::noBinding),
         "Ключ группы «Клуб» от @bob отклонён: нет привязки к подписанному составу"},
        {"oldGroup", ClassicGroupCopy::oldGroup("bob", "Клуб"),
         "@bob приглашает в группу «Клуб», созданную старой версией QEL. Попросите владельца создать её заново"},
        {"crowdedBy", ClassicGroupCopy::crowdedBy("bob", "Клуб", 2),
         "Приглашение @bob в «Клуб» не сохранено: от @bob уже ждут ответа 2 приглашения — ответьте на прежние"},
        {"crowdedBy many", ClassicGroupCopy::crowdedBy("bob", "Клуб", 17),
         "Приглашение @bob в «Клуб» не сохранено: от @bob уже ждут ответа 17 приглашения — ответьте на прежние"},
        {"crowdedInvites", ClassicGroupCopy::crowdedInvites("bob", "Клуб"),
         "Приглашение @bob в «Клуб» не сохранено: слишком много приглашений ждут ответа — ответьте на прежние"},
        {"evicted", ClassicGroupCopy::evicted("bob", "Клуб", "carol"),
         "Приглашение @bob в «Клуб» убрано: приглашений слишком много — место отдано @carol"},
        {"invited", ClassicGroupCopy::invited("Клуб", "bob"), "Вас пригласили в группу «Клуб» (@bob)"},
        {"invited by nobody", ClassicGroupCopy::invited("Клуб", ""), "Вас пригласили в группу «Клуб»"},
        {"foreignEpoch", ClassicGroupCopy::foreignEpoch("Клуб", "bob"),
         "Сервер объявил ключ группы «Клуб» от @bob, которого нет в составе — ключ отклонён"},
        {"paused", ClassicGroupCopy::paused({"zed", "amy", "bob"}),
         "Отправка в группу приостановлена: ключи @amy, @bob, @zed в составе не совпадают со сверенными вами"},
        {"withheld", ClassicGroupLeadCopy::withheld({"zed", "amy"}, ClassicGroupLeadCopy::reason("changed")),
         "Ключ группы не отправлен @amy, @zed: ключи сменились — сверьте их"},
        {"keyNotDelivered", ClassicGroupLeadCopy::keyNotDelivered("amy", ClassicGroupLeadCopy::reason("mismatch")),
         "Ключ группы не доставлен @amy: ключи в составе не совпадают со сверенными вами"},
        {"notNamed", ClassicGroupLeadCopy::notNamed("amy"),
         "@amy нет в подписанном составе — сначала подтвердите ключи"},
        {"rosterBehind", ClassicGroupLeadCopy::rosterBehind("Клуб"), "Состав группы «Клуб» отстал — ждём ведущего"},
        {"epochMissing", ClassicGroupLeadCopy::epochMissing(7, "Клуб"),
         "Ключ эпохи 7 группы «Клуб» не получен — ждём ведущего"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.built, c.expected);
    }
}

TEST(GroupCopyTexts, NotesReasonsAndRoles) {
    EXPECT_EQ(ClassicGroupCopy::note("joined", "amy"), "@amy теперь в группе");
    EXPECT_EQ(ClassicGroupCopy::note("left", "amy"), "@amy вышел(а) из группы");
    // The event word is matched exactly, so "Joined" with a capital gives nothing, just like the
    // empty string. Callers have to expect nullopt and show no note.
    for (const char* other : {"removed", "deleted", "Joined", ""}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(ClassicGroupCopy::note(other, "amy"), std::nullopt);
    }
    EXPECT_EQ(ClassicGroupLeadCopy::reason("unconfirmed"), "ключи не подтверждены");
    // reason() is case-sensitive too, but it falls back to the text for "unconfirmed" instead of
    // returning nothing.
    EXPECT_EQ(ClassicGroupLeadCopy::reason("Changed"), "ключи не подтверждены");

    struct Role {
        // The role may be absent. Both nullopt and the miscased "OWNER" are shown as a plain
        // member, so an unrecognised role is not displayed as a higher one.
        std::optional<std::string> role;
        const char* shown;
    };
    for (const Role& c : {Role{"owner", "владелец"}, Role{"admin", "администратор"}, Role{"member", "участник"},
                          Role{"OWNER", "участник"}, Role{std::nullopt, "участник"}}) {
        SCOPED_TRACE(c.role.value_or("none"));
        EXPECT_EQ(ClassicGroupLeadCopy::role(c.role), c.shown);
    }
}

// These are the general texts for a roster refusal. GroupEditing::words starts from the same codes
// but words some of them differently for the person making an edit, so a text changed here may be
// expected there as well.
TEST(GroupCopyTexts, RosterWordsForEveryRefusal) {
    using Code = GroupRosterRefusal::Code;
    struct Case {
        Code code;
        const char* text;
    };
    const Case cases[] = {
        {Code::format, "Состав группы повреждён"},
        {Code::owner, "Владельца группы изменить нельзя"},
        {Code::author, "Состав группы подписал не владелец и не администратор группы"},
        {Code::rights, "Администратор меняет только рядовых участников; администраторов назначает владелец"},
        {Code::gone, "Состав подписал администратор, который вышел из группы"},
        {Code::limit, "В группе не больше 100 мест"},
        {Code::charter, "Два устава группы, не подтверждённых владельцем, сравнить нельзя"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ClassicGroupCopy::roster(c.code), c.text);
    }
}

// message() chooses by the kind of exception it receives. A group or channel refusal brings its
// own text, a disconnected mailbox gets the offline text, and other failures get the general one.
TEST(GroupCopyMessage, EachErrorKindHasItsText) {
    const ClassicGroupRefusal refusal("Особый отказ");
    EXPECT_EQ(ClassicGroupCopy::message(refusal), "Особый отказ");
    EXPECT_EQ(std::string(refusal.what()), "Особый отказ");
    EXPECT_EQ(ClassicGroupCopy::message(ClassicMailboxError(ClassicMailboxError::Code::disconnected)),
              ClassicGroupCopy::offline);
    EXPECT_EQ(ClassicGroupCopy::message(ClassicMailboxError(ClassicMailboxError::Code::invalid)),
              ClassicGroupCopy::failed);
    // The exception's own "x" must not reach the user; the general text replaces it.
    EXPECT_EQ(ClassicGroupCopy::message(std::runtime_error("x")), ClassicGroupCopy::failed);
    // A refusal of the channel features keeps its own text.
    EXPECT_EQ(ClassicGroupCopy::message(ClassicChannelRefusal("Канал занят")), "Канал занят");
    // Refusals compare by their text, which lets tests and callers compare them as values.
    EXPECT_EQ(ClassicGroupRefusal("a"), ClassicGroupRefusal("a"));
    EXPECT_FALSE(ClassicGroupRefusal("a") == ClassicGroupRefusal("b"));
}

}  // namespace
}  // namespace qel
