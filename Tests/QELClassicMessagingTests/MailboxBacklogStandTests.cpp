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

}  // namespace
}  // namespace qel::testing
