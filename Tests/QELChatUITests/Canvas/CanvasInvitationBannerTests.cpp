// The conversation's canvas banner over a scripted mailbox: its title per
// invitation and room, the 2 s polling while shown, and silence on a
// failing read.

#include "QELChatUI/Canvas/ClassicCanvasInvitationBanner.h"

#include "FakeCanvasMailbox.h"
#include "FakeClientClock.h"
#include "QtWait.h"
#include "QELClassicMessaging/Canvas/CanvasError.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace qel {
namespace {

using test::FakeCanvasMailbox;
using test::FakeCanvasRoom;
using Invitation = SharedCanvasMailbox::Invitation;

// The fake mailbox, clock and banner are built anew for each row, so no title or poll carries
// over. The invitation decides whether the banner shows, the room only which text it takes: the
// contact's "s1" with a room open gives the return title, while the same room without an
// invitation gives nothing.
TEST(CanvasBanner, TitleByInvitationAndRoom) {
    struct Case {
        const char* name;
        std::optional<Invitation> invitation;
        bool room;
        bool failing;
        const char* title;  // "" for hidden
    };
    const Case cases[] = {
        {"nothing", std::nullopt, false, false, ""},
        {"the contact's invitation", Invitation{"s1", false}, false, false, "Приглашение на холст · Присоединиться"},
        {"the own invitation", Invitation{"s1", true}, false, false, "Вернуться на общий холст"},
        {"the contact's invitation with a room open", Invitation{"s1", false}, true, false,
         "Вернуться на общий холст"},
        {"a room without an invitation", std::nullopt, true, false, ""},
        {"a failing read", Invitation{"s1", false}, false, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto box = std::make_shared<FakeCanvasMailbox>();
        auto clock = std::make_shared<test::FakeClock>();
        box->invitation = c.invitation;
        if (c.room) box->current = std::make_shared<FakeCanvasRoom>("r1", "s1");
        if (c.failing) box->invitationFailure = std::make_exception_ptr(CanvasError(CanvasError::Code::malformed));
        ClassicCanvasInvitationBanner banner(box, "olga", clock);
        // Building the banner must not touch the mailbox; the first read belongs to appear().
        EXPECT_TRUE(box->log.empty());
        banner.appear();
        test::drainEvents();
        EXPECT_EQ(banner.title(), c.title);
        EXPECT_EQ(banner.shown(), *c.title != '\0');
        // One round is two reads in this order, and the failing row expects both too: a failed
        // invitation read does not skip the look for a room.
        EXPECT_EQ(box->log, (std::vector<std::string>{"invitation olga", "current olga"}));
        ASSERT_FALSE(clock->requested.empty());
        // The clock counts in nanoseconds, so this is the 2 s wait asked for after the first
        // round.
        EXPECT_EQ(clock->requested.back(), 2'000'000'000u);
    }
}

// One banner lives through the whole course here. The fake clock moves by tick() alone, so
// draining events without a tick shows that a change in the mailbox goes unnoticed until the next
// poll.
TEST(CanvasBanner, FollowsTheMailboxOnePollAtATime) {
    auto box = std::make_shared<FakeCanvasMailbox>();
    auto clock = std::make_shared<test::FakeClock>();
    ClassicCanvasInvitationBanner banner(box, "olga", clock);
    QSignalSpy opened(&banner, &ClassicCanvasInvitationBanner::opened);
    banner.appear();
    test::drainEvents();
    EXPECT_FALSE(banner.shown());
    banner.open();
    EXPECT_EQ(opened.count(), 0) << "nothing to open while hidden";

    box->invitation = Invitation{"s1", false};
    test::drainEvents();
    EXPECT_FALSE(banner.shown()) << "read again only on the next poll";
    clock->tick();
    test::drainEvents();
    EXPECT_EQ(banner.title(), "Приглашение на холст · Присоединиться");
    banner.open();
    EXPECT_EQ(opened.count(), 1);

    // Declined or closed: hidden after the next round.
    box->invitation.reset();
    clock->tick();
    test::drainEvents();
    EXPECT_FALSE(banner.shown());

    // Hidden from screen: no more reads; appearing again reads at once.
    box->invitation = Invitation{"s2", true};
    banner.disappear();
    // The count so far; the tick below must add nothing to it, since disappear() has stopped the
    // polling.
    const std::size_t reads = box->log.size();
    clock->tick();
    test::drainEvents();
    EXPECT_EQ(box->log.size(), reads);
    EXPECT_FALSE(banner.polling());
    banner.appear();
    banner.appear();  // a second appearance replaces the first task
    test::drainEvents();
    EXPECT_EQ(banner.title(), "Вернуться на общий холст");
    // One round adds two log entries, so two appearances with both tasks alive would have added
    // four.
    EXPECT_EQ(box->log.size(), reads + 2);
}

}  // namespace
}  // namespace qel
