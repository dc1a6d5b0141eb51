// A backlog of 16 KB letters at least twice what the channel reads on
// (its reach), from senders the mailbox has never looked up, drains on one
// connection while what the program holds beyond what it held before the
// drain stays within the channel's bound, the mailbox's own bounds of the
// letters it keeps aside and a margin for the rest. Counts the heap
// (CountedMemory), so it runs in a program of its own.
#include "BacklogDrain.h"
#include "CountedMemory.h"

#include <iostream>

namespace qel::testing {
namespace {

// 100 senders of 85 letters of a number and 3,990 four-byte characters
// (16 KB each, about 140 MB), or 20 of 50 under the sanitizers. The senders
// are accounts the stand makes, sealing with personas of the test's own, so
// that a hundred cost no registrations; each first letter of theirs needs a
// lookup, and a reader that waited on those would let each read on past
// the last until the channel held its reach with a reply still behind it.
BacklogShape bigLetters() {
    using Senders = BacklogShape::Senders;
    return kSanitized ? BacklogShape{20, 50, 3990, Senders::personas} : BacklogShape{100, 85, 3990, Senders::personas};
}

// What the program may hold beyond the bounds below: the store's pages,
// the TLS records on their way, the test's own note of every request.
constexpr std::int64_t margin = 16 << 20;
// The most a buffered event holds (a header tree of a 4096-byte line and a
// 320 KiB body).
constexpr std::int64_t oneEvent = 1 << 20;

TEST(MailboxDrainStand, ABacklogPastTheChannelsReachDrainsOnOneConnectionWithinTheMemoryBound) {
    const BacklogShape shape = bigLetters();
    const auto letters = static_cast<std::int64_t>(shape.senders) * shape.each;
    const auto reach = static_cast<std::int64_t>(EventBuffer::reachBytes * linkEventBytes);
    if (!kSanitized) {
        ASSERT_GE(letters * static_cast<std::int64_t>(backlogText(0, shape.fill).size()), 2 * reach)
            << "the backlog is not twice the channel's reach";
    }
    const std::int64_t bound = reach + oneEvent + static_cast<std::int64_t>(ClassicMailbox::maxAsideBytes) +
                               static_cast<std::int64_t>(ClassicMailbox::maxDeferredBytes) + margin;
    std::int64_t before = 0;
    const BacklogOutcome out = driveBacklog(shape, [&] {
        before = liveHeapBytes();
        resetHeapPeak();
    });
    const std::int64_t grown = heapPeakBytes() - before;
    expectDrained(out);
    EXPECT_LE(grown, bound) << "the program grew by " << grown << " bytes during the drain";
    std::cout << "backlog of 16 KB letters: set up in " << out.setUp << " s; " << out.total << " letters drained in "
              << out.drainTime << " s on " << out.connections << " connection(s); the program grew by at most "
              << grown / 1024 / 1024 << " MiB (bound " << bound / 1024 / 1024 << " MiB); the user's send waited behind "
              << out.longestWaited << " other answers, " << out.longestSend << " s" << std::endl;
}

}  // namespace
}  // namespace qel::testing
