/*
 * Runs CanvasWriter, CanvasReader and CanvasFrames against a scripted in-memory stream, a clock
 * moved by hand and a borrowed vault key. All coroutines live on one io_context that moves when a
 * test polls it, so an operation runs until it suspends and its shared Outcome can then be
 * inspected. Tests steer the writer by holding, releasing or failing writes, and the reader by
 * queueing chunks before or during a read. Nothing blocks: asking for the result of an operation
 * that is still suspended throws a logic_error instead.
 */
#include "QELAccountHello/GreetingError.h"
#include "QELAccountKeys/AccountKeys.h"
#include "QELAccountKeys/Vault.h"
#include "QELAccountKeys/VaultSession.h"
#include "QELActor/Actor.h"
#include "QELClassicMessaging/Canvas/CanvasError.h"
#include "QELClassicMessaging/Canvas/CanvasRelay.h"
#include "QELWire/WireError.h"

#include "ManualClock.h"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace qel {
namespace {

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A stream whose reads come from a script and whose writes can be held,
// failed or recorded.
class ScriptedStream : public ChannelTransport {
public:
    // Queued chunks come first, even after close. Then a closed stream reports its end, and
    // otherwise the read parks until push or close resumes it.
    asio::awaitable<std::optional<Bytes>> read() override {
        if (!chunks_.empty()) {
            std::optional<Bytes> next = std::move(chunks_.front());
            chunks_.pop_front();
            co_return next;
        }
        if (closed_) co_return std::nullopt;
        ++reads_;
        // There is room for one parked read; a second one at the same time would overwrite the
        // first continuation.
        auto install = [this](Continuation<std::optional<Bytes>> c) { reader_ = c; };
        auto waiting = suspend<std::optional<Bytes>>(std::move(install));
        co_return co_await std::move(waiting);
    }
    asio::awaitable<void> write(Bytes bytes) override {
        if (closed_) throw std::runtime_error("closed");
        // The flag is consulted when a write starts, so it does not touch a write already held. It
        // clears itself and so fails exactly one write.
        if (failNext_) {
            failNext_ = false;
            throw std::runtime_error("write failed");
        }
        if (hold_) {
            auto install = [this](Continuation<std::monostate> c) { held_.push_back(c); };
            auto waiting = suspend<std::monostate>(std::move(install));
            co_await std::move(waiting);
            // The stream may have been closed while this write was suspended, and a closed stream
            // must not record it.
            if (closed_) throw std::runtime_error("closed");
        }
        written.push_back(std::move(bytes));
    }
    void close() override {
        closed_ = true;
        ++closes;
        // Held writes are failed and a parked read gets the end of the stream, so no coroutine
        // stays suspended on this stream.
        for (auto& c : held_) c.fail(std::runtime_error("closed"));
        held_.clear();
        if (reader_.pending()) reader_.resume(std::nullopt);
    }

    void push(Bytes chunk) {
        if (reader_.pending()) {
            auto c = reader_;
            c.resume(std::move(chunk));
            return;
        }
        chunks_.push_back(std::move(chunk));
    }
    // Queues the end behind the chunks already pushed. It does not wake a read that is already
    // parked, so call it before that read starts.
    void end() { chunks_.push_back(std::nullopt); }
    void hold(bool on) { hold_ = on; }
    void failNext() { failNext_ = true; }
    // Lets the oldest held write go on and leaves hold_ as it is: while holding is on, the next
    // write to start is held in turn.
    void releaseOne() {
        if (held_.empty()) return;
        auto c = held_.front();
        // Taken off the list before it is resumed, so that a write started in answer finds the
        // list already up to date.
        held_.erase(held_.begin());
        c.resume({});
    }
    std::size_t heldCount() const { return held_.size(); }
    // Reads that had to wait for a chunk.
    int waitingReads() const { return reads_; }
    bool readPending() const { return reader_.pending(); }

    std::vector<Bytes> written;
    int closes = 0;

private:
    std::deque<std::optional<Bytes>> chunks_;
    Continuation<std::optional<Bytes>> reader_;
    std::vector<Continuation<std::monostate>> held_;
    bool closed_ = false;
    bool hold_ = false;
    bool failNext_ = false;
    int reads_ = 0;
};

// The outcome of one operation started on the context.
template <class T>
struct Outcome {
    // Stays false while the operation is suspended. Once it is true, either error is set or value
    // is filled.
    bool done = false;
    std::exception_ptr error;
    std::optional<T> value;
};

class Relay : public ::testing::Test {
protected:
    // Starts the work and runs it as far as it can go at once. The outcome is shared with the
    // completion handler, which may run long after this returns.
    template <class T>
    std::shared_ptr<Outcome<T>> start(asio::awaitable<T> work) {
        auto outcome = std::make_shared<Outcome<T>>();
        asio::co_spawn(io, std::move(work), [outcome](std::exception_ptr e, T value) {
            outcome->done = true;
            outcome->error = e;
            if (!e) outcome->value = std::move(value);
        });
        poll();
        return outcome;
    }
    std::shared_ptr<Outcome<bool>> startSend(Bytes data) {
        // The lambda captures nothing and takes its data by value, because parameters are kept in
        // the coroutine frame while captures would die with the lambda. It returns a bool since
        // Outcome cannot hold void.
        auto work = [](std::shared_ptr<CanvasWriter> to, Bytes bytes) -> asio::awaitable<bool> {
            auto op = to->send(std::move(bytes));
            co_await std::move(op);
            co_return true;
        };
        return start(work(writer, std::move(data)));
    }
    void poll() {
        // A poll that runs out of work stops the context, and without the restart later polls
        // would return without running anything.
        io.restart();
        io.poll();
    }
    // Gives the value or rethrows what the operation threw. An unfinished operation throws
    // logic_error, which keeps "still suspended" apart from a failure of the code under test.
    template <class T>
    T result(const std::shared_ptr<Outcome<T>>& outcome) {
        poll();
        if (!outcome->done) throw std::logic_error("still waiting");
        if (outcome->error) std::rethrow_exception(outcome->error);
        return *outcome->value;
    }
    // Returns nullopt when the operation succeeded. Other exception types pass through, the
    // logic_error of an unfinished operation included.
    template <class T>
    std::optional<CanvasError::Code> canvasError(const std::shared_ptr<Outcome<T>>& outcome) {
        try {
            result(outcome);
        } catch (const CanvasError& e) {
            return e.code();
        }
        return std::nullopt;
    }
    std::size_t waiting() {
        auto work = [](std::shared_ptr<CanvasWriter> of) -> asio::awaitable<std::size_t> {
            auto op = of->waiting();
            co_return co_await std::move(op);
        };
        return result(start(work(writer)));
    }
    void TearDown() override {
        // Whatever still waits is released: reads end, held writes fail.
        stream->close();
        poll();
    }

    // The members below are built in this order and destroyed in reverse: the context outlives
    // what runs on it, and the vault and key exist before the permit that needs them.
    asio::io_context io;
    std::shared_ptr<ScriptedStream> stream = std::make_shared<ScriptedStream>();
    std::shared_ptr<testing::ManualClock> clock = std::make_shared<testing::ManualClock>(5'000'000'000);
    AccountKey key = AccountKey::generate();
    VaultSession vault{"alice"};
    std::shared_ptr<VaultBorrow> permit = [this] {
        // The vault has to be open under this key before the key can be borrowed from it.
        vault.open(key, Vault::seal(bytesOf("{}"), key, "alice", 1), 1);
        return vault.borrow(key);
    }();
    std::shared_ptr<CanvasWriter> writer = CanvasWriter::make(io.get_executor(), stream, permit, clock);
    CanvasReader reader{stream};
};

// The fixed text takes 8 bytes, 6 before the padding and 2 after, so 4095 gives 4087 x's. A length
// below 8 would wrap around.
std::string answer(std::size_t length) {
    // {"v":"xxx…"} padded to `length` bytes.
    return "{\"v\":\"" + std::string(length - 8, 'x') + "\"}";
}

// The newline does not count as part of the answer but does make the line longer: 4095 plus
// newline is 4096 bytes and passes, one more is malformed. Pieces of 5000 deliver the line in one
// chunk, pieces of 1000 in five.
TEST_F(Relay, AnswerLineLengthWhetherInOneChunkOrMany) {
    for (std::size_t piece : {std::size_t{5000}, std::size_t{1}, std::size_t{1000}}) {
        for (std::size_t length : {std::size_t{4095}, std::size_t{4096}}) {
            SCOPED_TRACE(std::to_string(piece) + " " + std::to_string(length));
            auto s = std::make_shared<ScriptedStream>();
            CanvasReader r(s);
            const Bytes line = bytesOf(answer(length) + "\n");
            for (std::size_t at = 0; at < line.size(); at += piece) {
                s->push(Bytes(line.begin() + static_cast<std::ptrdiff_t>(at),
                              line.begin() + static_cast<std::ptrdiff_t>(std::min(line.size(), at + piece))));
            }
            auto got = start(r.line());
            if (length == 4095) {
                EXPECT_EQ(result(got).size(), 1u);
            } else {
                EXPECT_EQ(canvasError(got), CanvasError::Code::malformed);
            }
            // TearDown closes only the fixture's stream, so this local one is closed here while
            // its reader still exists.
            s->close();
            poll();
        }
    }
}

TEST_F(Relay, LineThenFramesFromTheSameChunk) {
    Bytes chunk = bytesOf("{\"status\":\"joined\",\"v\":2}\n");
    // Two frames, each with type, slot, a four-byte big-endian length and the body: one of type 2
    // with two bytes, one of type 3 with none. The reader must keep what follows the newline for
    // the later calls.
    const Bytes frames = {2, 3, 0, 0, 0, 2, 0xAA, 0xBB, 3, 4, 0, 0, 0, 0};
    chunk.insert(chunk.end(), frames.begin(), frames.end());
    stream->push(chunk);
    const StrictJSONObject line = result(start(reader.line()));
    EXPECT_EQ(*line.find("status")->stringValue(), "joined");
    const CanvasReader::Frame entered = result(start(reader.frame(8, 1)));
    EXPECT_EQ(entered.header.type, 2);
    EXPECT_EQ(entered.header.slot, 3);
    EXPECT_EQ(entered.body, (Bytes{0xAA, 0xBB}));
    // A leave frame's empty body comes without another read.
    const CanvasReader::Frame left = result(start(reader.frame(8, 1)));
    EXPECT_EQ(left.header.type, 3);
    EXPECT_TRUE(left.body.empty());
    EXPECT_EQ(stream->waitingReads(), 0);
}

// Nine chunks of one byte, six for the header and three for the body. The read must stay
// unfinished until the last of them has arrived.
TEST_F(Relay, HeaderSplitAcrossChunksIsAssembled) {
    const Bytes frame = {1, 2, 0, 0, 0, 3, 7, 8, 9};
    auto got = start(reader.frame(8, 1));
    for (std::uint8_t byte : frame) {
        EXPECT_FALSE(got->done);
        stream->push(Bytes{byte});
        poll();
    }
    EXPECT_EQ(result(got).body, (Bytes{7, 8, 9}));
}

// Two limits are at work: 65,536 bytes for one chunk and 131,072 for what is buffered. In the last
// case the third chunk would bring the buffer to 131,073.
TEST_F(Relay, ChunkBounds) {
    stream->push(Bytes(65536, 1));
    EXPECT_EQ(result(start(reader.bytes(65536))).size(), 65536u);

    struct Case {
        std::string name;
        std::vector<std::optional<Bytes>> chunks;
    };
    const std::vector<Case> cases = {
        {"over 65536", {Bytes(65537, 1)}},
        {"empty", {Bytes{}}},
        {"end", {std::nullopt}},
        {"buffer over 131072", {Bytes(65536, 1), Bytes(65536, 1), Bytes(1, 1)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = std::make_shared<ScriptedStream>();
        for (const auto& chunk : c.chunks) {
            if (chunk) {
                s->push(*chunk);
            } else {
                s->end();
            }
        }
        CanvasReader r(s);
        // 200,000 is more than any case supplies, so the reader keeps asking until a limit or the
        // end stops it.
        EXPECT_EQ(canvasError(start(r.bytes(200000))), CanvasError::Code::interrupted);
    }
    // Exactly two full chunks fit.
    auto s = std::make_shared<ScriptedStream>();
    s->push(Bytes(65536, 1));
    s->push(Bytes(65536, 2));
    CanvasReader r(s);
    EXPECT_EQ(result(start(r.bytes(131072))).size(), 131072u);
}

// The line is complete and within its length, but holds an array. The parser's GreetingError must
// arrive as it is, not turned into a CanvasError.
TEST_F(Relay, LineThatIsNoObjectPassesTheReadersError) {
    stream->push(bytesOf("[1]\n"));
    auto got = start(reader.line());
    poll();
    EXPECT_THROW(result(got), GreetingError);
}

TEST_F(Relay, FrameHeaderRefusals) {
    struct Case {
        Bytes header;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {{1, 0, 0, 0, 0, 0}, false},     // slot 0
        {{1, 9, 0, 0, 0, 0}, false},     // above the limit of 8
        {{1, 4, 0, 0, 0, 0}, false},     // the room's own slot
        {{1, 8, 0, 1, 0, 1}, false},     // 65,537 bytes
        {{1, 8, 0, 1, 0, 0}, true},      // 65,536 bytes
        {{9, 1, 0, 0, 0, 0}, true},      // the type is the room's to judge
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.header));
        if (c.accepted) {
            EXPECT_NO_THROW(CanvasFrames::header(c.header, 8, 4));
        } else {
            EXPECT_THROW(CanvasFrames::header(c.header, 8, 4), CanvasError);
        }
    }
    // An outgoing header has five bytes, the destination and a big-endian length, and no type. A
    // body of 300 gives 305 bytes in all, with 300 split as 1 * 256 + 44.
    EXPECT_EQ(CanvasFrames::outgoing(0, Bytes{5, 6}), (Bytes{0, 0, 0, 0, 2, 5, 6}));
    EXPECT_EQ(CanvasFrames::outgoing(3, Bytes(300, 1)).size(), 305u);
    EXPECT_EQ(CanvasFrames::outgoing(3, Bytes(300, 1))[3], 1);
    EXPECT_EQ(CanvasFrames::outgoing(3, Bytes(300, 1))[4], 44);
}

TEST_F(Relay, WritesInOrderOneAtATime) {
    stream->hold(true);
    std::vector<std::shared_ptr<Outcome<bool>>> sends;
    for (std::uint8_t i = 0; i < 5; ++i) sends.push_back(startSend(Bytes{i}));
    // One write is in the stream while four sends queue in the writer; the count below includes
    // the one being written.
    EXPECT_EQ(stream->heldCount(), 1u);
    EXPECT_EQ(waiting(), 5u);
    for (std::uint8_t i = 0; i < 5; ++i) {
        stream->releaseOne();
        poll();
        EXPECT_EQ(stream->written.back(), Bytes{i});
        EXPECT_TRUE(result(sends[i]));
    }
    EXPECT_EQ(waiting(), 0u);
}

// The held write counts towards the 48. The refusal comes at once and must neither disturb the
// queue nor let the refused bytes out.
TEST_F(Relay, FortyNinthSendRefusedWhileFortyEightContinue) {
    stream->hold(true);
    std::vector<std::shared_ptr<Outcome<bool>>> sends;
    for (std::uint8_t i = 0; i < 48; ++i) sends.push_back(startSend(Bytes{i}));
    const auto extra = startSend(Bytes{99});
    EXPECT_EQ(canvasError(extra), CanvasError::Code::capacity);
    EXPECT_EQ(waiting(), 48u);
    for (int i = 0; i < 48; ++i) {
        stream->releaseOne();
        poll();
    }
    for (const auto& s : sends) EXPECT_TRUE(result(s));
    ASSERT_EQ(stream->written.size(), 48u);
    for (std::uint8_t i = 0; i < 48; ++i) EXPECT_EQ(stream->written[i], Bytes{i});
}

TEST_F(Relay, FailedWriteFailsEverySendQueuedBehindIt) {
    stream->hold(true);
    const auto first = startSend(Bytes{1});
    // The first write is already held and stays so. Turning holding off lets the second reach the
    // stream as soon as the first is released, where it meets the failure.
    stream->hold(false);
    stream->failNext();
    const auto second = startSend(Bytes{2});
    const auto third = startSend(Bytes{3});
    const auto fourth = startSend(Bytes{4});
    stream->releaseOne();
    poll();
    EXPECT_TRUE(result(first));
    for (const auto& s : {second, third, fourth}) {
        try {
            result(s);
            ADD_FAILURE() << "sent";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "write failed");
        }
    }
    // The failure applied to one write only, so the third and fourth would show up here had they
    // been tried.
    EXPECT_EQ(stream->written, (std::vector<Bytes>{Bytes{1}}));
    // The chain ran dry: the next send writes again.
    EXPECT_TRUE(result(startSend(Bytes{5})));
    EXPECT_EQ(stream->written.back(), Bytes{5});
}

TEST_F(Relay, StalledWriteClosesTheStreamAfterFifteenSeconds) {
    stream->hold(true);
    const auto stalled = startSend(Bytes{1});
    const auto behind = startSend(Bytes{2});
    // One nanosecond short of the limit. The clock started at 5 seconds and now shows
    // 19,999,999,999, so a limit counted from zero instead of from the start of the write would
    // already have struck.
    clock->advance(14'999'999'999);
    poll();
    EXPECT_FALSE(stalled->done);
    EXPECT_EQ(stream->closes, 0);
    clock->advance(1);
    poll();
    EXPECT_EQ(canvasError(stalled), CanvasError::Code::interrupted);
    EXPECT_EQ(canvasError(behind), CanvasError::Code::interrupted);
    EXPECT_EQ(stream->closes, 1);
    EXPECT_TRUE(stream->written.empty());
}

TEST_F(Relay, PendingReadEndsWhenAStalledWriteClosesTheStream) {
    // Started first, so that the read is parked in the stream when the writer closes it.
    auto reading = start(reader.bytes(6));
    stream->hold(true);
    const auto stalled = startSend(Bytes{1});
    clock->advance(CanvasWriter::writeLimit);
    poll();
    EXPECT_EQ(canvasError(stalled), CanvasError::Code::interrupted);
    EXPECT_EQ(canvasError(reading), CanvasError::Code::interrupted);
}

// The send before the lock shows that the permit worked. Afterwards the error is the WireError of
// the borrow, and the second body must not reach the stream.
TEST_F(Relay, LockedAccountWritesNothing) {
    EXPECT_TRUE(result(startSend(Bytes{1})));
    vault.endBorrowing();
    const auto locked = startSend(Bytes{2});
    try {
        result(locked);
        ADD_FAILURE() << "sent";
    } catch (const WireError& e) {
        EXPECT_EQ(e.code(), WireError::Code::locked);
    }
    EXPECT_EQ(stream->written, (std::vector<Bytes>{Bytes{1}}));
}

}  // namespace
}  // namespace qel
