// Replaces the global operator new and delete to look into freed memory, so
// it runs in a program of its own: a canvas room's secret leaves no copy
// behind in released memory on the mailbox's paths that carry it — an
// invitation received from the peer, entered and declined, and a room hosted (its
// secret made, booked and sent) and closed.
#include "CanvasMailFixture.h"
#include "FreedMemory.h"

#include <gtest/gtest.h>

namespace qel::test {
namespace {

using testing::FreedMemoryWatch;

// The secret in hex and raw, as the watch looks for it.
std::vector<std::string> spellings(const std::string& hex) { return {hex, std::string(textOf(Hex::decode(hex)))}; }

void expectNoneLeft(const std::vector<std::size_t>& counts) {
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_EQ(counts[0], 0u) << "the room secret in hex left in freed memory";
    EXPECT_EQ(counts[1], 0u) << "the raw room secret left in freed memory";
}

std::string keyOf(const CanvasInviteBook::Row& row) {
    return row.key ? std::string(row.key->data(), row.key->size()) : std::string();
}

class CanvasMailWipe : public CanvasMailTest {};

TEST_F(CanvasMailWipe, AnInvitationReceivedEnteredAndDeclinedLeavesNoFreedSecret) {
    Bytes raw(32);
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(i * 41 + 9);
    const std::string key = Hex::encode(raw);
    const std::vector<std::string> patterns = spellings(key);
    const ServerEvent letter = canvasLetter(R"({"k":"canvas","q":1,"f":["canvas-1"],"op":"open","sid":")" + sidOf(1) +
                                                R"(","key":")" + key + R"(","srv":"self","base":null})",
                                            startMS - 1000);
    {
        SCOPED_TRACE("received");
        FreedMemoryWatch watch(patterns);
        run(mailbox->receive(letter));
        expectNoneLeft(watch.stopEach());
    }
    ASSERT_TRUE(book() && book()->find(sidOf(1)));
    EXPECT_EQ(keyOf(*book()->find(sidOf(1))), key);
    {
        SCOPED_TRACE("entered");
        FreedMemoryWatch watch(patterns);
        const std::shared_ptr<ClassicCanvasRoom> room = runOne(mailbox->openCanvas(bob.login, sidOf(1)));
        expectNoneLeft(watch.stopEach());
        ASSERT_TRUE(room);
        EXPECT_EQ(room->sid(), sidOf(1));
    }
    {
        SCOPED_TRACE("left and declined");
        FreedMemoryWatch watch(patterns);
        run(mailbox->closeCanvas(bob.login, sidOf(1), true));
        expectNoneLeft(watch.stopEach());
    }
    EXPECT_FALSE(book()->find(sidOf(1))->key.has_value());
}

TEST_F(CanvasMailWipe, ARoomHostedAndClosedLeavesNoFreedSecret) {
    std::shared_ptr<ClassicCanvasRoom> room;
    std::string key;
    {
        // The secret is made inside: the blocks given back are held until
        // it is known.
        const std::vector<std::string> placeholder{"no secret is known before it is made"};
        FreedMemoryWatch watch(placeholder, true);
        room = host();
        watch.stop();
        ASSERT_TRUE(room);
        const auto stored = book();
        ASSERT_TRUE(stored && stored->find(room->sid()));
        key = keyOf(*stored->find(room->sid()));
        ASSERT_EQ(key.size(), 64u);
        EXPECT_TRUE(watch.heldAll());
        for (const std::string& spelling : spellings(key)) EXPECT_EQ(watch.heldWith(spelling), 0u);
    }
    const std::vector<std::string> patterns = spellings(key);
    {
        SCOPED_TRACE("closed");
        FreedMemoryWatch watch(patterns);
        run(mailbox->closeCanvas(bob.login, room->sid(), false));
        expectNoneLeft(watch.stopEach());
    }
    EXPECT_FALSE(book()->find(room->sid())->key.has_value());
    EXPECT_EQ(sentLetters().size(), 2u);  // the opening and the close
}

}  // namespace
}  // namespace qel::test
