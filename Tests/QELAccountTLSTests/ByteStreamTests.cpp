/*
 * Drives TLSByteStream without a network by standing in for the connection through its hooks. A
 * read with nothing buffered calls the receive hook, which answers through deliver; a write hands
 * its bytes to the send hook and waits for the completion. Every stream has one absolute deadline
 * fixed at creation, so a wait that gets no answer ends as a timeout.
 */
#include "QELAccountTLS/ByteStream.h"

#include <gtest/gtest.h>

#include <thread>

namespace qel {
namespace {

using Code = AccountTLSError::Code;
using namespace std::chrono_literals;

// The budget covers the whole life of the stream, not each call.
std::shared_ptr<TLSByteStream> streamFor(std::chrono::milliseconds budget = 2000ms) {
    return TLSByteStream::make(TLSByteStream::Clock::now() + budget);
}

// A stream whose receive hook hands over the next of the given deliveries.
struct Delivery {
    Delivery(std::optional<Bytes> b, bool e = false, std::optional<Code> err = std::nullopt)
        : bytes(std::move(b)), eof(e), error(err) {}
    std::optional<Bytes> bytes;
    bool eof;
    std::optional<Code> error;
};

std::shared_ptr<TLSByteStream> scripted(std::vector<Delivery> script, int* asked = nullptr) {
    auto stream = streamFor();
    // The script is shared, so copies of the hook all advance the same queue.
    auto queue = std::make_shared<std::vector<Delivery>>(std::move(script));
    // The stream holds the hook, so a strong pointer inside it would form a cycle and neither
    // would be freed.
    std::weak_ptr<TLSByteStream> weak = stream;
    stream->setReceive([weak, queue, asked] {
        if (asked) ++*asked;
        // Once the script is used up the hook stays silent, and a read then waits until the
        // deadline.
        if (queue->empty()) return;
        Delivery d = queue->front();
        queue->erase(queue->begin());
        if (auto s = weak.lock()) s->deliver(d.bytes, d.eof, d.error);
    });
    return stream;
}

Code failureOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const AccountTLSError& e) {
        return e.code();
    }
    ADD_FAILURE() << "no error";
    // Reached only after the failure is recorded; no test expects this code, so it cannot pass for
    // a real result.
    return Code::configuration;
}

TEST(TLSByteStreamTest, FullChunkIsReadByteByByteAndOversizedChunkFailsTheNextRead) {
    // 4096 bytes is the largest accepted delivery and 4097 is refused. The second is requested
    // only once the first has been read out.
    auto stream = scripted({{Bytes(4096, 'a')}, {Bytes(4097, 'b')}});
    for (int k = 0; k < 4096; ++k) ASSERT_EQ(stream->readByte(), std::uint8_t{'a'});
    EXPECT_EQ(failureOf([&] { stream->readByte(); }), Code::connection);
}

TEST(TLSByteStreamTest, BufferedBytesComeBeforeTheEndOrTheError) {
    auto ended = scripted({{bytesOf("xy"), true}});
    EXPECT_EQ(ended->readByte(), std::uint8_t{'x'});
    EXPECT_EQ(ended->readByte(), std::uint8_t{'y'});
    // The end is reported after both bytes and again on each later read.
    EXPECT_EQ(ended->readByte(), std::nullopt);
    EXPECT_EQ(ended->readByte(), std::nullopt);

    auto failed = scripted({{bytesOf("z"), false, Code::connection}});
    EXPECT_EQ(failed->readByte(), std::uint8_t{'z'});
    EXPECT_EQ(failureOf([&] { failed->readByte(); }), Code::connection);
}

TEST(TLSByteStreamTest, EmptyDeliveryAsksAgain) {
    int asked = 0;
    // An empty delivery without the end flag is not the end of the stream, so the read asks a
    // second time.
    auto stream = scripted({{Bytes{}}, {bytesOf("q")}}, &asked);
    EXPECT_EQ(stream->readByte(), std::uint8_t{'q'});
    EXPECT_EQ(asked, 2);
}

TEST(TLSByteStreamTest, UnaskedDeliveryIsIgnored) {
    auto stream = streamFor(50ms);
    // No read is waiting, so the bytes are dropped rather than buffered. The 50 ms budget keeps
    // the timeout below short.
    stream->deliver(bytesOf("late"), false, std::nullopt);
    EXPECT_EQ(stream->takeRemainder().bytes, Bytes{});
    EXPECT_EQ(failureOf([&] { stream->readByte(); }), Code::timeout);
}

TEST(TLSByteStreamTest, PassedDeadlineAsksOnceThenTimesOutForEveryOperation) {
    int asked = 0;
    auto stream = TLSByteStream::make(TLSByteStream::Clock::now() - 1ms);
    stream->setReceive([&asked] { ++asked; });
    EXPECT_EQ(failureOf([&] { stream->readByte(); }), Code::timeout);
    // Even with the deadline already passed, the first read calls the hook once before it gives
    // up.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(failureOf([&] { stream->readByte(); }), Code::timeout);
    EXPECT_EQ(failureOf([&] { stream->write(bytesOf("x")); }), Code::timeout);
    EXPECT_TRUE(stream->takeRemainder().failed);
}

TEST(TLSByteStreamTest, OneWritePerStream) {
    auto stream = streamFor();
    int sends = 0;
    stream->setSend([&sends](Bytes, TLSByteStream::Completion done) {
        ++sends;
        // Completes before the hook returns, so write must accept an answer that arrives before it
        // starts waiting.
        done(std::nullopt);
    });
    stream->write(bytesOf("line"));
    EXPECT_EQ(failureOf([&] { stream->write(bytesOf("again")); }), Code::connection);
    // The second write is refused without reaching the send hook.
    EXPECT_EQ(sends, 1);
}

TEST(TLSByteStreamTest, WriteWaitsForCompletionFromAnotherThreadAndTakesItsError) {
    auto stream = streamFor();
    std::thread producer;
    stream->setSend([&producer](Bytes bytes, TLSByteStream::Completion done) {
        EXPECT_EQ(textOf(bytes), "hello");
        // The thread takes its own copy of the completion because the hook returns first. It is
        // stored outside so it can be joined after the write.
        producer = std::thread([done] {
            std::this_thread::sleep_for(5ms);
            done(Code::connection);
        });
    });
    EXPECT_EQ(failureOf([&] { stream->write(bytesOf("hello")); }), Code::connection);
    producer.join();
}

TEST(TLSByteStreamTest, FailureFromTheConnectionWakesABlockedReader) {
    // The budget is far longer than the 10 ms delay, so the reader must be woken by fail and not
    // by its deadline.
    auto stream = streamFor(10s);
    std::thread closer([stream] {
        std::this_thread::sleep_for(10ms);
        stream->fail(Code::cancelled);
    });
    EXPECT_EQ(failureOf([&] { stream->readByte(); }), Code::cancelled);
    closer.join();
}

TEST(TLSByteStreamTest, RemainderHoldsExactlyTheUnreadBytes) {
    // Both lines arrive in one delivery. Reading to the first newline uses 8 bytes, and the other
    // 10 stay buffered.
    auto stream = scripted({{bytesOf("{\"v\":2}\n{\"e\":\"x\"}\n"), true}});
    while (stream->readByte() != std::uint8_t{'\n'}) {
    }
    const auto rest = stream->takeRemainder();
    EXPECT_EQ(textOf(rest.bytes), "{\"e\":\"x\"}\n");
    // The end flag came with the bytes and is passed on here, although no read has reached the
    // end.
    EXPECT_TRUE(rest.eof);
    EXPECT_FALSE(rest.failed);
    EXPECT_TRUE(stream->takeRemainder().bytes.empty());
}

}  // namespace
}  // namespace qel
