/*
 * Checks both directions of the wire format: RequestReader, which turns a byte stream into
 * requests, and the functions that write reply, refusal and event frames. A frame is one line of
 * JSON, followed by as many raw bytes as its "blob" member says. The reader is fed pieces and then
 * asked for requests until it has none, and once broken it stays so.
 */
#include "Frames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qel::stand {
namespace {

constexpr std::size_t kMaxBody = 4 * 1024 * 1024;

// The two lists run in step, one entry per request. An absent body and an empty one are kept
// apart, as a promise of zero bytes still counts as a body.
struct Cut {
    std::vector<std::string> ops;
    std::vector<std::optional<std::string>> bodies;
    bool broken = false;
};

// Feeds `bytes` in pieces of `piece` bytes and takes every whole request.
Cut cut(const std::string& bytes, std::size_t piece) {
    RequestReader reader(kMaxBody);
    Cut out;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        reader.feed(std::string_view(bytes).substr(at, piece));
        // One piece can complete several requests, so next() is called until it gives nothing.
        while (auto request = reader.next()) {
            out.ops.push_back(request->op);
            out.bodies.push_back(request->body);
        }
    }
    out.broken = reader.broken();
    return out;
}

// The header promises 4 MiB, the most allowed, but the reader must not set that memory aside on
// the promise alone. After 10000 bytes have come it still holds less than 64 KiB.
TEST(RequestReaderTest, APromisedBodyCostsOnlyTheBytesThatCame) {
    RequestReader reader(kMaxBody);
    reader.feed("{\"blob\":4194304,\"i\":1,\"t\":\"ping\"}\n");
    EXPECT_FALSE(reader.next());
    EXPECT_TRUE(reader.midFrame());
    EXPECT_LT(reader.held(), 4096u);
    const std::string some(10000, 'b');
    reader.feed(some);
    EXPECT_FALSE(reader.next());
    EXPECT_LT(reader.held(), 64u * 1024);
    EXPECT_FALSE(reader.broken());
}

TEST(RequestReaderTest, PiecesOfAnySizeGiveTheSameRequests) {
    std::string body(70000, '\0');
    // Since 31 is odd, the pattern runs through all 256 byte values, line feeds included (k = 182
    // gives 10). The body therefore has to be taken by its length, not by looking for a line end.
    for (std::size_t k = 0; k < body.size(); ++k) body[k] = static_cast<char>(k * 31);
    const std::string bytes = "{\"i\":1,\"t\":\"ping\"}\n{\"blob\":70000,\"i\":2,\"t\":\"test_echo\"}\n" + body +
                              "{\"blob\":0,\"i\":3,\"t\":\"x\"}\n{\"i\":4,\"t\":\"ping\"}\n";
    const Cut whole = cut(bytes, bytes.size());
    ASSERT_EQ(whole.ops, (std::vector<std::string>{"ping", "test_echo", "x", "ping"}));
    EXPECT_EQ(whole.bodies[0], std::nullopt);
    EXPECT_EQ(whole.bodies[1], body);
    EXPECT_EQ(whole.bodies[2], std::string());
    // Pieces of one byte split the stream at every possible place; the larger ones split the body
    // and put the end of one frame together with the start of the next.
    for (const std::size_t piece : {1u, 2u, 7u, 4096u, 16384u}) {
        SCOPED_TRACE(piece);
        const Cut split = cut(bytes, piece);
        EXPECT_EQ(split.ops, whole.ops);
        EXPECT_EQ(split.bodies, whole.bodies);
        EXPECT_FALSE(split.broken);
    }
    // A frame cut short is held, not taken.
    RequestReader reader(kMaxBody);
    // Without its last line feed the fourth request is incomplete, so three are taken and the rest
    // waits.
    reader.feed(bytes.substr(0, bytes.size() - 1));
    int taken = 0;
    while (reader.next()) ++taken;
    EXPECT_EQ(taken, 3);
    EXPECT_TRUE(reader.midFrame());
}

TEST(RequestReaderTest, FramingThatIsNotARequestBreaksTheReader) {
    // The text around the padding is 27 characters, 14 before and 13 after, which brings the line
    // to exactly kMaxLine.
    const std::string padded = "{\"i\":1,\"pad\":\"" + std::string(kMaxLine - 27, 'p') + "\",\"t\":\"ping\"}";
    ASSERT_EQ(padded.size(), kMaxLine);
    // The cases sit on both sides of each bound. The line that is one over gets a space inside the
    // braces, so it is still valid JSON and its length alone is at fault.
    const struct {
        const char* name;
        std::string bytes;
        bool broken;
    } cases[] = {
        {"longest_line", padded + "\n", false},
        {"line_one_over", padded.substr(0, 1) + " " + padded.substr(1) + "\n", true},
        {"no_line_feed_within_the_limit", std::string(kMaxLine + 1, ' '), true},
        {"not_json", "{\"i\":1,\"t\":\"ping\"\n", true},
        {"array", "[1,2]\n", true},
        {"no_number", "{\"t\":\"ping\"}\n", true},
        {"negative_number", "{\"i\":-1,\"t\":\"ping\"}\n", true},
        {"fractional_number", "{\"i\":1.5,\"t\":\"ping\"}\n", true},
        {"number_as_text", "{\"i\":\"1\",\"t\":\"ping\"}\n", true},
        {"no_operation", "{\"i\":1}\n", true},
        {"operation_not_text", "{\"i\":1,\"t\":5}\n", true},
        {"negative_body", "{\"blob\":-1,\"i\":1,\"t\":\"ping\"}\n", true},
        {"body_as_text", "{\"blob\":\"5\",\"i\":1,\"t\":\"ping\"}\n", true},
        {"body_over_the_bound", "{\"blob\":4194305,\"i\":1,\"t\":\"ping\"}\n", true},
        {"body_at_the_bound", "{\"blob\":4194304,\"i\":1,\"t\":\"ping\"}\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RequestReader reader(kMaxBody);
        reader.feed(c.bytes);
        while (reader.next()) {
        }
        // A body at the bound leaves the reader waiting for bytes, which is not the same as
        // broken.
        EXPECT_EQ(reader.broken(), c.broken);
        if (c.broken) {
            // Nothing more is taken from a broken stream.
            reader.feed("{\"i\":9,\"t\":\"ping\"}\n");
            EXPECT_FALSE(reader.next());
            // A broken reader also lets go of what it had buffered.
            EXPECT_LT(reader.held(), 1024u);
        }
    }
}

// The members come out in alphabetical order whatever order they were added in, so frames can be
// compared as text. The "blob" member is the length of the body, and is left out when there is
// none.
TEST(FrameWritersTest, FramesHaveSortedMembersAndTheirBodies) {
    EXPECT_EQ(replyFrame(7), "{\"i\":7,\"ok\":true}\n");
    EXPECT_EQ(replyFrame(7, {{"a", 1}}), "{\"a\":1,\"i\":7,\"ok\":true}\n");
    EXPECT_EQ(refusalFrame(3, "unknown_op"), "{\"code\":\"unknown_op\",\"i\":3,\"ok\":false}\n");
    EXPECT_EQ(bodyReplyFrame(2, "abc"), "{\"blob\":3,\"i\":2,\"ok\":true}\nabc");
    EXPECT_EQ(eventFrame("note", {{"n", 0}}, std::string_view("xy")), "{\"blob\":2,\"e\":\"note\",\"n\":0}\nxy");
    EXPECT_EQ(eventFrame("hello"), "{\"e\":\"hello\"}\n");
}

}  // namespace
}  // namespace qel::stand
