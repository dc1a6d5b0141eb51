// Replaces the global operator new and delete to look into freed memory, so
// it runs in a program of its own: the relay's pairing secret handed to a
// meeting leaves no copy behind in released memory, whether its line is
// written or refused before a byte goes out.

#include "../Wire/WireTestSupport.h"

#include "FreedMemory.h"

#include "QELClassicAccount/Calls/Meeting/ClassicVoiceMeeting.h"
#include "QELClassicAccount/ClassicAccountError.h"
#include "QELWire/Binary.h"
#include "QELWire/WireError.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include <deque>
#include <string>
#include <vector>

namespace qel {
namespace {

using testing::drive;
using testing::spawn;

// A relay stream that keeps every written line until the test ends (as the
// session's writer would wipe it) and plays the relay's scripted replies.
class KeptStream final : public ChannelTransport {
public:
    // Each call hands out the oldest queued reply. An empty queue answers nullopt, the end of the
    // stream, so a case without a reply can't leave the meeting waiting.
    asio::awaitable<std::optional<Bytes>> read() override {
        if (replies.empty()) co_return std::nullopt;
        Bytes next = std::move(replies.front());
        replies.pop_front();
        co_return next;
    }
    asio::awaitable<void> write(Bytes bytes) override {
        // The line rightly contains the secret. Moving it in makes no second buffer here that
        // would be released while the watch is counting.
        lines.push_back(std::move(bytes));
        co_return;
    }
    void close() override {}

    std::deque<Bytes> replies;
    std::vector<Bytes> lines;
};

// A null error throws nothing and gives false, and so does an exception of another type, which the
// second handler swallows.
template <class E>
bool failsWith(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const E&) {
        return true;
    } catch (...) {
    }
    return false;
}

TEST(MeetingWipe, ThePairingSecretLeavesNoFreedCopy) {
    const std::string pair(64, 'a');
    Bytes raw(32);
    // The factor 29 is odd, so the 32 bytes all differ: 3, 32, 61 and so on, wrapping at 256.
    // Unrelated memory is then very unlikely to match, and the hex form starts with "0320".
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(i * 29 + 3);
    const std::string secret = Hex::encode(raw);
    // Still 64 characters long, so this secret is refused for its last digit and not for its
    // length.
    const std::string notHex = secret.substr(0, 63) + "g";
    const std::string waiting = "{\"status\":\"waiting\",\"v\":1}\n";
    const std::string refused = "{\"status\":\"error\",\"v\":1}\n";
    enum class Ends { written, refusedBeforeWriting, invalidReply };
    const struct {
        const char* name;
        std::string pair;
        // A reference to one of the two strings above, so the table itself makes no copies of the
        // secret.
        const std::string& secret;
        bool server;
        std::string reply;
        Ends ends;
    } cases[] = {
        {"a pair in upper case", std::string(64, 'A'), secret, true, waiting, Ends::refusedBeforeWriting},
        {"a pair too short", std::string(62, 'a'), secret, false, "", Ends::refusedBeforeWriting},
        {"a secret that is not hex", pair, notHex, true, waiting, Ends::refusedBeforeWriting},
        {"the waiting side answered", pair, secret, true, waiting, Ends::written},
        {"the connecting side refused", pair, secret, false, refused, Ends::invalidReply},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        asio::io_context io;
        auto stream = std::make_shared<KeptStream>();
        if (!c.reply.empty()) stream->replies.emplace_back(c.reply.begin(), c.reply.end());
        auto meeting = std::make_shared<ClassicVoiceMeeting>(io.get_executor(), stream, std::string("203.0.113.5"));
        // The order here fixes the indexes of the counts below: 0 for the text handed to the
        // meeting, 1 for the 32 bytes it decodes to.
        const std::vector<std::string> patterns{c.secret, std::string(textOf(raw))};
        std::shared_ptr<testing::Outcome<bool>> entered;
        {
            // The watch opens after the set-up and is stopped before the first expectation, so it
            // covers just the run of enter.
            testing::FreedMemoryWatch watch(patterns);
            entered = spawn(io, meeting->enter(c.pair, c.secret, c.server));
            drive(io);
            const std::vector<std::size_t> counts = watch.stopEach();
            EXPECT_EQ(counts[0], 0u) << "the secret left in freed memory";
            EXPECT_EQ(counts[1], 0u) << "the raw secret left in freed memory";
        }
        ASSERT_TRUE(entered->done);
        switch (c.ends) {
        case Ends::written:
            EXPECT_TRUE(entered->value);
            break;
        case Ends::refusedBeforeWriting:
            EXPECT_TRUE(failsWith<WireError>(entered->error));
            // No kept line shows that the refusal came before anything was written.
            EXPECT_TRUE(stream->lines.empty());
            break;
        case Ends::invalidReply:
            EXPECT_TRUE(failsWith<ClassicAccountError>(entered->error));
            break;
        }
        // Finding the secret in the single written line proves that it went through the meeting,
        // so the zero counts above mean something.
        if (c.ends != Ends::refusedBeforeWriting) {
            ASSERT_EQ(stream->lines.size(), 1u);
            EXPECT_NE(std::string(textOf(stream->lines[0])).find("\"token\":\"" + secret + "\""), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace qel
