// A mailbox that comes back to a backlog of thousands of short letters
// from senders it has never looked up, written by the stand all at once.
#include "BacklogDrain.h"

#include <iostream>

namespace qel::testing {
namespace {

// 50 senders of 100 letters (5,000 letters, many times the 256 events the
// channel holds before it stops reading, so that each key lookup's reply
// lies far behind its bounds and is found only because the channel reads on
// to its reach while a reply is awaited; the reach, 16,384 events, holds
// this backlog whole), or 10 of 60 under the sanitizers, where each
// registration and each letter takes several times as long.
BacklogShape shortLetters() { return kSanitized ? BacklogShape{10, 60, 0} : BacklogShape{50, 100, 0}; }

TEST(MailboxBacklogStand, ABigBacklogDrainsOnOneConnectionAndAUserLetterGoesOutDuringIt) {
    const BacklogShape shape = shortLetters();
    const auto letters = static_cast<std::size_t>(shape.senders) * static_cast<std::size_t>(shape.each);
    ASSERT_GT(letters, 2 * linkEvents) << "the backlog is no more than the channel holds anyway";
    ASSERT_LE(letters, EventBuffer::reachCount * linkEvents) << "the backlog is more than the channel reads on";
    const BacklogOutcome out = driveBacklog(shape);
    expectDrained(out);
    std::cout << "backlog: set up in " << out.setUp << " s; " << out.total << " letters drained in " << out.drainTime
              << " s on " << out.connections << " connection(s); the user's send waited behind " << out.longestWaited
              << " other answers, " << out.longestSend << " s" << std::endl;
}

// A backlog of 16 KB letters twice the channel's reach, as in the drain's
// memory test, with a twist that sends a sender's later letters the
// ordinary way after the lane has checked them: every bundle ages in the
// middle of the drain (bob's clock moves on past the time one serves), or
// the stand serves no keys for some senders, so that their lane lookups
// fail before most of their letters come. Those later letters are looked
// up again through the lane, or meet the failure, and the drain finishes
// on the one connection with every letter once and in order.
struct Twist {
    const char* name;
    int unpublished;
    bool ageMidway;
};

void PrintTo(const Twist& twist, std::ostream* os) { *os << twist.name; }

class MailboxBacklogTwist : public ::testing::TestWithParam<Twist> {};

TEST_P(MailboxBacklogTwist, TheDrainFinishesOnOneConnection) {
    using Senders = BacklogShape::Senders;
    BacklogShape shape = kSanitized ? BacklogShape{20, 50, 3990, Senders::personas}
                                    : BacklogShape{100, 85, 3990, Senders::personas};
    shape.unpublished = GetParam().unpublished;
    const std::size_t total = static_cast<std::size_t>(shape.senders) * static_cast<std::size_t>(shape.each);
    if (GetParam().ageMidway) shape.ageAfterAcks = total / 3;
    if (!kSanitized) {
        const auto reach = static_cast<std::size_t>(EventBuffer::reachBytes * linkEventBytes);
        ASSERT_GE(total * backlogText(0, shape.fill).size(), 2 * reach) << "the backlog is not twice the channel's reach";
    }
    const BacklogOutcome out = driveBacklog(shape);
    expectDrained(out);
    std::cout << GetParam().name << ": " << out.total << " letters drained in " << out.drainTime << " s on "
              << out.connections << " connection(s)" << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Twists, MailboxBacklogTwist,
                         ::testing::Values(Twist{"BundlesAgeMidway", 0, true}, Twist{"LookupsFail", 3, false}),
                         [](const ::testing::TestParamInfo<Twist>& named) { return std::string(named.param.name); });

}  // namespace
}  // namespace qel::testing
