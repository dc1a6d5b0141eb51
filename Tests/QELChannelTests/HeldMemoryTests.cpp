// Counts the memory the program holds (CountedMemory), so it runs in a
// program of its own: what a server's events make the channel hold stays
// within the bound the channel states, however the header lines are shaped.

#include "ChannelTestSupport.h"
#include "CountedMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace qel {
namespace {

using testing::ManualClock;
using testing::Outcome;

std::int64_t live() { return testing::liveHeapBytes(); }

// An event header line of at most 4095 bytes: `head`, then `unit` again and
// again (comma-separated) as long as it fits, then `tail`.
std::string filledLine(const std::string& head, const std::string& unit, const std::string& tail) {
    std::string line = head + unit;
    while (line.size() + 1 + unit.size() + tail.size() <= FrameLimits::maxLine - 1) line += "," + unit;
    return line + tail;
}

std::string listLine(const std::string& unit) { return filledLine(R"({"e":"flood","a":[)", unit, "]}"); }

// The event a header line and `body` bytes behind it become in the channel:
// read by the strict reader, copied out of the header as the channel
// delivers it, or moved out of it.
ServerEvent eventOf(const std::string& line, std::size_t body, bool moved) {
    FrameHeader header(bytesOf(line));
    std::optional<Bytes> bytes;
    if (body > 0) bytes = Bytes(body, 'b');
    if (moved) return ServerEvent{std::move(header.name), std::move(header.line), std::move(header.fields), std::move(bytes)};
    return ServerEvent{header.name, header.line, header.fields, std::move(bytes)};
}

// What holding the event costs: every block it owns, and its own place.
std::int64_t measuredHeld(const std::string& line, std::size_t body, bool moved) {
    const std::int64_t before = live();
    std::optional<ServerEvent> event(eventOf(line, body, moved));
    return live() - before + static_cast<std::int64_t>(sizeof(ServerEvent));
}

struct ShapeCase {
    const char* name;
    std::string line;
    std::size_t body;  // bytes behind the line
};

void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

std::vector<ShapeCase> shapes() {
    std::string deep = R"({"e":"deep","a":)";
    for (int k = 0; k < 30; ++k) deep += "[";
    for (int k = 0; k < 30; ++k) deep += "]";
    deep += "}";
    std::string members = R"({"e":"members")";
    for (int k = 0; members.size() + 12 < FrameLimits::maxLine; ++k) members += ",\"k" + std::to_string(k) + "\":0";
    members += "}";
    return {
        {"emptyLists", listLine("[]"), 0},
        {"oneMemberObjects", listLine(R"({"":0})"), 0},
        {"emptyObjects", listLine("{}"), 0},
        {"numbers", listLine("0"), 0},
        {"longNumbers", listLine("12345678901234567890"), 0},
        {"longStrings", listLine("\"" + std::string(40, 'x') + "\""), 0},
        {"escapedStrings", listLine(R"("\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9")"), 0},
        {"longKeys", listLine("{\"" + std::string(30, 'k') + "\":null}"), 0},
        {"nestedLists", filledLine(R"({"e":"flood","a":[)", "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]", "]}"), 0},
        {"deepOnce", deep, 0},
        {"manyMembers", members, 0},
        {"letter",
         R"({"blob":1200,"e":"letter","from":"alice.example","id":"0f3a9c1e5b7d2f4a6c8e0b1d3f5a7c9e","seq":4711,"to":"bob"})",
         1200},
        {"serverOut", R"({"blob":327680,"e":"server_out"})", 327680},
    };
}

class HeldMemoryShapeTest : public ::testing::TestWithParam<ShapeCase> {};

// An event counts for at least what holding it costs, in the shape the
// channel buffers it and in the shape a reader's tree has before a copy.
TEST_P(HeldMemoryShapeTest, AnEventCountsForAtLeastWhatItHolds) {
    const ShapeCase& c = GetParam();
    ASSERT_LE(c.line.size(), FrameLimits::maxLine);
    for (const bool moved : {false, true}) {
        SCOPED_TRACE(moved ? "moved out of the header" : "copied out of the header");
        const std::int64_t held = measuredHeld(c.line, c.body, moved);
        const ServerEvent event = eventOf(c.line, c.body, moved);
        EXPECT_GE(static_cast<std::int64_t>(event.heldBytes()), held) << c.line.size() << "-byte line";
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, HeldMemoryShapeTest, ::testing::ValuesIn(shapes()),
                         [](const ::testing::TestParamInfo<ShapeCase>& p) { return std::string(p.param.name); });

// A server that writes the same line without end, two at a time as the
// channel reads; nothing flows until the test opens the tap.
class FloodTransport final : public ChannelTransport {
public:
    explicit FloodTransport(const std::string& line) {
        for (int k = 0; k < 2; ++k) {
            const Bytes bytes = bytesOf(line + "\n");
            chunk_.insert(chunk_.end(), bytes.begin(), bytes.end());
        }
    }
    asio::awaitable<std::optional<Bytes>> read() override {
        ++reads;
        if (closed_) throw std::system_error(asio::error::operation_aborted);
        if (flowing_) co_return std::optional<Bytes>(chunk_);
        auto install = [this](Continuation<std::optional<Bytes>> c) { pending_ = std::move(c); };
        co_return co_await suspend<std::optional<Bytes>>(std::move(install));
    }
    asio::awaitable<void> write(Bytes) override { co_return; }
    void close() override {
        closed_ = true;
        std::exchange(pending_, {}).fail(std::system_error(asio::error::operation_aborted));
    }
    void flow() {
        flowing_ = true;
        std::exchange(pending_, {}).resume(std::optional<Bytes>(chunk_));
    }
    std::size_t chunkSize() const { return chunk_.size(); }
    bool closed() const { return closed_; }

    int reads = 0;

private:
    Bytes chunk_;
    bool flowing_ = false;
    bool closed_ = false;
    Continuation<std::optional<Bytes>> pending_;
};

struct FloodCase {
    const char* name;
    std::string unit;    // what the flood's lines are lists of
    bool replyAwaited;   // a request stays unanswered all along
};

void PrintTo(const FloodCase& c, std::ostream* os) { *os << c.name; }

class HeldMemoryFloodTest : public ::testing::TestWithParam<FloodCase> {};

// A server floods event lines whose trees are many times their size while
// nobody takes an event. The channel stops reading once its buffer holds
// the byte bound (16 times it while a reply is awaited) and one event, and
// stays up; what the program holds then is within that and the bytes read
// but not yet framed.
TEST_P(HeldMemoryFloodTest, TheChannelHoldsNoMoreThanItsBoundInMemory) {
    const FloodCase& c = GetParam();
    constexpr int maxEvents = 16;
    constexpr int maxBytes = 65536;
    const std::string line = listLine(c.unit);
    // One flood event, measured on its own.
    const std::int64_t oneEvent = measuredHeld(line, 0, false);
    ASSERT_GT(oneEvent, 16 * static_cast<std::int64_t>(line.size())) << "the lines are not a flood";

    asio::io_context io;
    auto settle = [&io] {
        io.restart();
        while (io.poll() > 0) {
        }
    };
    auto transport = std::make_shared<FloodTransport>(line);
    std::shared_ptr<FrameChannel> channel;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            channel = co_await FrameChannel::start(io.get_executor(), transport, std::make_shared<ManualClock>(),
                                                   ChannelOptions{maxEvents, maxBytes, 15, 15, 15});
        },
        asio::detached);
    settle();
    ASSERT_TRUE(channel);
    auto lookup = std::make_shared<Outcome>();
    if (c.replyAwaited) {
        asio::co_spawn(
            io,
            [channel, lookup]() -> asio::awaitable<void> {
                try {
                    lookup->reply = co_await channel->request(ChannelRequest("keys_get"));
                } catch (...) {
                }
                lookup->done = true;
            },
            asio::detached);
        settle();
    }

    const std::int64_t before = live();
    transport->flow();
    settle();
    const std::int64_t held = live() - before;
    const int readsWhenHeld = transport->reads;
    settle();

    EXPECT_EQ(transport->reads, readsWhenHeld) << "the channel reads on";
    EXPECT_FALSE(transport->closed());
    EXPECT_FALSE(lookup->done);
    EXPECT_FALSE(channel->events()->belowBounds());
    const std::int64_t bound = (c.replyAwaited ? 16 : 1) * static_cast<std::int64_t>(maxBytes);
    const auto chunk = static_cast<std::int64_t>(transport->chunkSize());
    EXPECT_LE(held, bound + oneEvent + 2 * chunk)
        << "bound " << bound << ", one event " << oneEvent << ", chunk " << chunk;

    channel->close();
    settle();
}

INSTANTIATE_TEST_SUITE_P(
    Floods, HeldMemoryFloodTest,
    ::testing::Values(FloodCase{"emptyListsWhileAReplyIsAwaited", "[]", true},
                      FloodCase{"oneMemberObjectsWhileAReplyIsAwaited", R"({"":0})", true},
                      FloodCase{"emptyListsWithNothingAwaited", "[]", false},
                      FloodCase{"oneMemberObjectsWithNothingAwaited", R"({"":0})", false}),
    [](const ::testing::TestParamInfo<FloodCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace qel
