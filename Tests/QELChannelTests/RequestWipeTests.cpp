// Replaces the global operator new and delete to look into freed memory, so
// it runs in a program of its own: the secret members of a request (a device
// token's hex) leave no copy behind in the channel, written or not.

#include "ChannelTestSupport.h"
#include "FreedMemory.h"

#include "QELWire/Secret.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <string_view>

namespace qel {
namespace {

using testing::ManualClock;
using testing::Outcome;

// Longer than any string keeps inside itself.
const std::string token = "5f0e9a7c3b1d2e4f6a8c0b2d4e6f8a1c3e5f7b9d2a4c6e8f0b1d3f5a7c9e2b4d";

// Takes each write and holds it until the transport closes; every copy it
// gets is wiped however it ends, so that only the channel's own are watched.
class HoldingTransport final : public ChannelTransport {
public:
    asio::awaitable<std::optional<Bytes>> read() override {
        if (!incoming_.empty()) {
            Bytes next = std::move(incoming_.front());
            incoming_.pop_front();
            co_return next;
        }
        if (closed_) throw std::system_error(asio::error::operation_aborted);
        auto install = [this](Continuation<std::optional<Bytes>> c) { reading_ = std::move(c); };
        co_return co_await suspend<std::optional<Bytes>>(std::move(install));
    }
    asio::awaitable<void> write(Bytes bytes) override {
        WipeOnExit wipe{bytes};
        ++writes;
        if (std::string_view(textOf(bytes)).find(token) != std::string_view::npos) ++tokens;
        if (closed_) throw std::system_error(asio::error::broken_pipe);
        auto install = [this](Continuation<std::monostate> c) { writing_ = std::move(c); };
        co_await suspend<std::monostate>(std::move(install));
    }
    void close() override {
        closed_ = true;
        std::exchange(reading_, {}).fail(std::system_error(asio::error::operation_aborted));
        std::exchange(writing_, {}).fail(std::system_error(asio::error::operation_aborted));
    }
    void feed(std::string_view text) {
        if (reading_.pending()) return void(std::exchange(reading_, {}).resume(bytesOf(text)));
        incoming_.push_back(bytesOf(text));
    }
    // Completes the write it holds.
    void finishWrite() { std::exchange(writing_, {}).resume({}); }

    int writes = 0;
    int tokens = 0;  // writes that carried the token

private:
    std::deque<Bytes> incoming_;
    Continuation<std::optional<Bytes>> reading_;
    Continuation<std::monostate> writing_;
    bool closed_ = false;
};

struct RequestWipeTest : ::testing::Test {
    void SetUp() override {
        asio::co_spawn(
            io,
            [this]() -> asio::awaitable<void> {
                channel = co_await FrameChannel::start(io.get_executor(), transport, std::make_shared<ManualClock>(),
                                                       testing::defaultOptions());
            },
            asio::detached);
        settle();
        ASSERT_TRUE(channel);
    }
    void settle() {
        io.restart();
        while (io.poll() > 0) {
        }
    }
    std::shared_ptr<Outcome> launch(ChannelRequest request) {
        auto out = std::make_shared<Outcome>();
        asio::co_spawn(
            io,
            [ch = channel, out, request = std::move(request)]() mutable -> asio::awaitable<void> {
                try {
                    out->reply = co_await ch->request(std::move(request));
                } catch (const ChannelError& e) {
                    out->error = e;
                }
                out->done = true;
            },
            asio::detached);
        return out;
    }
    static ChannelRequest resume() {
        ChannelRequest::SecretFields secrets;
        secrets["device"] = PlainString(token.data(), token.size());
        return ChannelRequest("resume", {{"login", CanonicalValue("alice")}}, std::move(secrets));
    }

    asio::io_context io;
    std::shared_ptr<HoldingTransport> transport = std::make_shared<HoldingTransport>();
    std::shared_ptr<FrameChannel> channel;
};

TEST_F(RequestWipeTest, AWrittenRequestLeavesNoCopyOfItsSecret) {
    ChannelRequest request = resume();
    testing::FreedMemoryWatch watch(token);
    auto sent = launch(std::move(request));
    settle();
    EXPECT_EQ(transport->tokens, 1);
    transport->finishWrite();
    transport->feed(R"({"i":1,"ok":true})" "\n");
    settle();
    ASSERT_TRUE(sent->done);
    EXPECT_TRUE(sent->reply);
    EXPECT_EQ(watch.stop(), 0u);
    channel->close();
    settle();
}

// The reply to the first request comes while its write is still held, so
// the second request's bytes wait behind it; closing drops them wiped.
TEST_F(RequestWipeTest, ARequestLeftUnwrittenAtTheEndLeavesNoCopyOfItsSecret) {
    auto first = launch(ChannelRequest("a"));
    settle();
    ASSERT_EQ(transport->writes, 1);
    ChannelRequest request = resume();
    testing::FreedMemoryWatch watch(token);
    auto second = launch(std::move(request));
    settle();
    transport->feed(R"({"i":1,"ok":true})" "\n");
    settle();
    ASSERT_TRUE(first->done);
    EXPECT_FALSE(second->done);
    channel->close();
    settle();
    ASSERT_TRUE(second->done);
    EXPECT_EQ(second->error, ChannelError(ChannelError::Code::closed));
    EXPECT_EQ(transport->writes, 1);
    EXPECT_EQ(watch.stop(), 0u);
}

}  // namespace
}  // namespace qel
