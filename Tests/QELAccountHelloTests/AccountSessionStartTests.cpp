/*
 * Checks how a session is opened over a byte pipe: one request line goes out, one greeting line is
 * read back, and the verdict on it decides whether later writes pass. MemoryPipe plays the other
 * end and logs the calls, codeOf() turns a refusal into its code, and a table of greeting lines
 * runs through one parameterised test. The other tests cover the request, broken streams, pipe
 * errors and the write gate. An AccountSessionStart opens only once, and after a failure both
 * open() and writes are refused with invalidState.
 */
#include "QELAccountHello/AccountSessionStart.h"
#include "QELAccountHello/GreetingError.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace qel {
namespace {

// Not a GreetingError, so codeOf() does not catch it and a test can tell the pipe's own error from
// a verdict on the greeting.
struct PipeFailure : std::runtime_error {
    PipeFailure() : std::runtime_error("pipe failed") {}
};

// A pipe over a fixed byte string that records every call.
class MemoryPipe final : public SessionBytePipe {
public:
    explicit MemoryPipe(std::string incoming) : incoming_(bytesOf(incoming)) {}

    void write(ByteView bytes) override {
        // Logged before the failure check, so calls shows attempts while writes holds only what
        // went through.
        calls.push_back('w');
        if (failWrites) {
            throw PipeFailure();
        }
        writes.emplace_back(bytes.begin(), bytes.end());
    }

    std::optional<std::uint8_t> readByte() override {
        calls.push_back('r');
        // Checked before the end of the data and without moving position_, so the same byte can be
        // read once the test clears the fault.
        if (failReadAt && *failReadAt == position_) {
            throw PipeFailure();
        }
        if (position_ == incoming_.size()) {
            // No value means the stream has ended; if the greeting has no line feed by then,
            // open() reports truncated.
            return std::nullopt;
        }
        return incoming_[position_++];
    }

    // What the next reader of the pipe would still get, which shows whether open() read ahead.
    std::string unread() const {
        return std::string(incoming_.begin() + static_cast<std::ptrdiff_t>(position_), incoming_.end());
    }
    std::size_t bytesRead() const { return position_; }

    std::vector<Bytes> writes;
    std::string calls;
    bool failWrites = false;
    std::optional<std::size_t> failReadAt;

private:
    Bytes incoming_;
    std::size_t position_ = 0;
};

// Returns the code of the GreetingError that the action throws. An exception of another type
// passes through to the test.
GreetingError::Code codeOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const GreetingError& error) {
        return error.code();
    }
    ADD_FAILURE() << "no GreetingError";
    // Only there to return something: the failure recorded above fails the test even where
    // invalidJSON was expected.
    return GreetingError::Code::invalidJSON;
}

// A greeting line of exactly `size` bytes.
std::string paddedGreeting(std::size_t size) {
    const std::string head = "{\"v\":2,\"status\":\"ok\",\"pad\":\"";
    const std::string tail = "\"}";
    // Head and tail take 28 + 2 bytes, so a size of 4096 gets 4066 bytes of padding. A size below
    // 30 would wrap the unsigned subtraction to a huge length.
    return head + std::string(size - head.size() - tail.size(), 'p') + tail;
}

std::string featureList(std::size_t count) {
    std::string list;
    for (std::size_t i = 0; i < count; ++i) {
        // The names all differ, so 17 of them stay 17 and are not merged as repeats. A count of 2
        // gives ["f0","f1"].
        list += (i == 0 ? "\"f" : ",\"f") + std::to_string(i) + "\"";
    }
    return "[" + list + "]";
}

// Takes raw JSON, so a case can also put a string or an object where the list belongs.
std::string withFeatures(const std::string& features) {
    return "{\"v\":2,\"status\":\"ok\",\"features\":" + features + "}";
}

using Features = std::set<std::string>;
// What open() must return for an accepted line. Empty features can also mean that a faulty list
// was dropped as a whole.
struct Accepted {
    bool mail;
    Features features;
};
using Outcome = std::variant<Accepted, GreetingError::Code>;

struct GreetingCase {
    const char* name;
    std::string line;  // without its line feed
    // Chooses the path through the test: Accepted means that open() returns, a code means that it
    // throws a GreetingError with that code.
    Outcome outcome;
};

// CTest and failure messages show the case by its name, not its bytes.
void PrintTo(const GreetingCase& c, std::ostream* os) { *os << c.name; }

std::vector<GreetingCase> greetingCases() {
    using Code = GreetingError::Code;
    // f0 to f15, the names that featureList(16) writes. Both sides of the comparison are sets, so
    // the order in the list plays no part.
    std::set<std::string> sixteen;
    for (int i = 0; i < 16; ++i) {
        sixteen.insert("f" + std::to_string(i));
    }
    // Faults have three outcomes. An odd mail value reads as false, and one bad feature empties
    // the whole list, yet the greeting stands. A version other than a plain 2, or a status other
    // than the string ok, gives unsupportedGreeting; 2.0 and 2e0 do not count as 2. Text that is
    // not one well-formed object, a repeated key or too deep nesting gives invalidJSON. With the
    // outer object, 63 arrays make 64 levels and pass, while 64 make 65 and fail.
    return {
        {"mail and one feature", "{\"v\":2,\"status\":\"ok\",\"mail\":true,\"features\":[\"x-1\"]}",
         Accepted{true, {"x-1"}}},
        {"bare greeting", "{\"v\":2,\"status\":\"ok\"}", Accepted{false, {}}},
        {"members in another order with whitespace", " { \"status\" : \"ok\" ,\t\"mail\" : true , \"v\" : 2 } ",
         Accepted{true, {}}},
        {"mail false", "{\"v\":2,\"status\":\"ok\",\"mail\":false}", Accepted{false, {}}},
        {"mail as a string", "{\"v\":2,\"status\":\"ok\",\"mail\":\"true\"}", Accepted{false, {}}},
        {"mail as a number", "{\"v\":2,\"status\":\"ok\",\"mail\":1}", Accepted{false, {}}},
        {"mail null", "{\"v\":2,\"status\":\"ok\",\"mail\":null}", Accepted{false, {}}},
        {"unknown members ignored", "{\"v\":2,\"status\":\"ok\",\"limits\":{\"blob\":4194304},\"motd\":[1,{}]}",
         Accepted{false, {}}},
        {"escaped key and value", "{\"\\u0076\":2,\"status\":\"o\\u006b\",\"features\":[\"\\u0078-1\"]}",
         Accepted{false, {"x-1"}}},
        {"repeated feature counts once", withFeatures("[\"mail\",\"x-2\",\"mail\"]"), Accepted{false, {"mail", "x-2"}}},
        {"sixteen features", withFeatures(featureList(16)), Accepted{false, sixteen}},
        {"seventeen features", withFeatures(featureList(17)), Accepted{false, {}}},
        {"upper-case feature drops all", withFeatures("[\"x-1\",\"Mail\"]"), Accepted{false, {}}},
        {"32-byte feature", withFeatures("[\"" + std::string(32, 'a') + "\"]"), Accepted{false, {std::string(32, 'a')}}},
        {"33-byte feature drops all", withFeatures("[\"x-1\",\"" + std::string(33, 'a') + "\"]"), Accepted{false, {}}},
        {"empty feature name", withFeatures("[\"\"]"), Accepted{false, {}}},
        {"underscore in a feature", withFeatures("[\"a_b\"]"), Accepted{false, {}}},
        {"non-ASCII feature", withFeatures("[\"caf\xc3\xa9\"]"), Accepted{false, {}}},
        {"number among features", withFeatures("[\"x-1\",2]"), Accepted{false, {}}},
        {"features as a string", withFeatures("\"x-1\""), Accepted{false, {}}},
        {"features as an object", withFeatures("{\"x-1\":true}"), Accepted{false, {}}},
        {"empty feature list", withFeatures("[]"), Accepted{false, {}}},
        {"carriage return before the line feed", "{\"v\":2,\"status\":\"ok\"}\r", Accepted{false, {}}},
        {"line of 4096 bytes", paddedGreeting(4096), Accepted{false, {}}},
        {"63 nested arrays", "{\"v\":2,\"status\":\"ok\",\"x\":" + std::string(63, '[') + std::string(63, ']') + "}",
         Accepted{false, {}}},
        {"canonically equivalent extra keys", "{\"v\":2,\"status\":\"ok\",\"\xc3\xa9\":1,\"e\xcc\x81\":2}",
         Accepted{false, {}}},
        {"version 3", "{\"v\":3,\"status\":\"ok\"}", Code::unsupportedGreeting},
        {"version 2.0", "{\"v\":2.0,\"status\":\"ok\"}", Code::unsupportedGreeting},
        {"version 2e0", "{\"v\":2e0,\"status\":\"ok\"}", Code::unsupportedGreeting},
        {"version -2", "{\"v\":-2,\"status\":\"ok\"}", Code::unsupportedGreeting},
        {"version as a string", "{\"v\":\"2\",\"status\":\"ok\"}", Code::unsupportedGreeting},
        {"version missing", "{\"status\":\"ok\"}", Code::unsupportedGreeting},
        {"version null", "{\"v\":null,\"status\":\"ok\"}", Code::unsupportedGreeting},
        {"status missing", "{\"v\":2}", Code::unsupportedGreeting},
        {"status upper case", "{\"v\":2,\"status\":\"OK\"}", Code::unsupportedGreeting},
        {"status with a space", "{\"v\":2,\"status\":\"ok \"}", Code::unsupportedGreeting},
        {"status true", "{\"v\":2,\"status\":true}", Code::unsupportedGreeting},
        {"status error", "{\"v\":2,\"status\":\"error\",\"code\":\"busy\"}", Code::unsupportedGreeting},
        {"nested version only", "{\"x\":{\"v\":2,\"status\":\"ok\"}}", Code::unsupportedGreeting},
        {"empty line", "", Code::invalidJSON},
        {"plain text", "hello", Code::invalidJSON},
        {"top-level array", "[{\"v\":2,\"status\":\"ok\"}]", Code::invalidJSON},
        {"text after the object", "{\"v\":2,\"status\":\"ok\"} x", Code::invalidJSON},
        {"repeated version", "{\"v\":2,\"status\":\"ok\",\"v\":2}", Code::invalidJSON},
        {"invalid UTF-8 in an ignored member", "{\"v\":2,\"status\":\"ok\",\"x\":\"\xc0\xaf\"}", Code::invalidJSON},
        {"64 nested arrays", "{\"v\":2,\"status\":\"ok\",\"x\":" + std::string(64, '[') + std::string(64, ']') + "}",
         Code::invalidJSON},
        {"lone surrogate", "{\"v\":2,\"status\":\"ok\",\"x\":\"\\udfff\"}", Code::invalidJSON},
    };
}

class GreetingOutcome : public testing::TestWithParam<GreetingCase> {};

TEST_P(GreetingOutcome, JudgesTheLine) {
    const GreetingCase& c = GetParam();
    // Follows the greeting on the same stream, so taking even one byte too many would show in
    // unread().
    const std::string next = "{\"i\":1,\"ok\":true}\n";
    MemoryPipe pipe(c.line + "\n" + next);
    AccountSessionStart start(pipe);

    if (const Accepted* accepted = std::get_if<Accepted>(&c.outcome)) {
        const AccountGreeting greeting = start.open();
        // The line comes back byte for byte without its line feed; a carriage return before the
        // line feed is kept.
        EXPECT_EQ(greeting.json, bytesOf(c.line));
        EXPECT_EQ(greeting.mailAvailable, accepted->mail);
        EXPECT_EQ(greeting.features, accepted->features);
        EXPECT_EQ(codeOf([&] { start.open(); }), GreetingError::Code::invalidState);
    } else {
        const GreetingError::Code expected = std::get<GreetingError::Code>(c.outcome);
        EXPECT_EQ(codeOf([&] { start.open(); }), expected);
        // The verdict is given once. After it the object is closed, and the original code is not
        // repeated.
        EXPECT_EQ(codeOf([&] { start.open(); }), GreetingError::Code::invalidState);
        EXPECT_EQ(codeOf([&] { start.writeAfterGreeting(bytesOf("x")); }), GreetingError::Code::invalidState);
    }
    // Whatever the verdict, nothing after the line feed was taken.
    EXPECT_EQ(pipe.unread(), next);
    // The session line alone: the refused second open() sent nothing, nor did the refused write
    // after a bad greeting.
    EXPECT_EQ(pipe.writes.size(), 1U);
}

std::string caseName(const testing::TestParamInfo<GreetingCase>& param) {
    std::string name;
    for (const char* p = param.param.name; *p != '\0'; ++p) {
        const char c = *p;
        const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        // GoogleTest needs test names that are unique and free of spaces and punctuation. "version
        // 2.0" becomes version_2_0, so two case names that differ only in punctuation would
        // collide.
        name += word ? c : '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Lines, GreetingOutcome, testing::ValuesIn(greetingCases()), caseName);

TEST(AccountSessionStartOpen, WritesTheSessionLineOnceBeforeReading) {
    MemoryPipe pipe("{\"v\":2,\"status\":\"ok\"}\n");
    AccountSessionStart start(pipe);
    // Building the object does not touch the pipe; open() makes the first call.
    EXPECT_TRUE(pipe.calls.empty());
    start.open();
    ASSERT_EQ(pipe.writes.size(), 1U);
    const Bytes expected = bytesOf("{\"v\":2,\"op\":\"session\"}\n");
    EXPECT_EQ(expected.size(), 23U);
    EXPECT_EQ(pipe.writes[0], expected);
    ASSERT_FALSE(pipe.calls.empty());
    EXPECT_EQ(pipe.calls[0], 'w');
    // After the first call there are only reads, so the request goes out in a single write ahead
    // of the greeting.
    EXPECT_EQ(pipe.calls.find('w', 1), std::string::npos);
}

TEST(AccountSessionStartOpen, ReportsLineFaultsAsTheyArrive) {
    struct Stream {
        const char* name;
        std::string incoming;
        GreetingError::Code code;
        std::size_t bytesRead;
    };
    // A line may have 4096 bytes before its line feed. If byte 4097 is anything else the verdict
    // is settled, so reading stops there, even on a stream that never sends a line feed.
    const std::string tooLong = paddedGreeting(4097);
    const Stream cases[] = {
        {"empty stream", "", GreetingError::Code::truncated, 0},
        {"ends after 10 bytes", "{\"v\":2,\"st", GreetingError::Code::truncated, 10},
        {"ends just before the line feed", "{\"v\":2,\"status\":\"ok\"}", GreetingError::Code::truncated, 21},
        {"4097 bytes with more to come", tooLong + "\n" + std::string(100, 'x'), GreetingError::Code::lineTooLong,
         4097},
        {"endless line without a line feed", std::string(10000, ' '), GreetingError::Code::lineTooLong, 4097},
    };
    for (const Stream& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryPipe pipe(c.incoming);
        AccountSessionStart start(pipe);
        EXPECT_EQ(codeOf([&] { start.open(); }), c.code);
        // A truncated line is read to the end of the data: a complete object of 21 bytes is still
        // not a line without its line feed.
        EXPECT_EQ(pipe.bytesRead(), c.bytesRead);
        EXPECT_EQ(codeOf([&] { start.writeAfterGreeting(bytesOf("x")); }), GreetingError::Code::invalidState);
        EXPECT_EQ(pipe.writes.size(), 1U);
    }
}

TEST(AccountSessionStartOpen, PassesPipeErrorsThroughAndCloses) {
    struct Fault {
        const char* name;
        bool failWrites;
        std::optional<std::size_t> failReadAt;
    };
    const Fault cases[] = {
        {"write fails", true, std::nullopt},
        {"first read fails", false, 0},
        {"read fails mid-line", false, 5},
    };
    for (const Fault& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryPipe pipe("{\"v\":2,\"status\":\"ok\"}\n");
        pipe.failWrites = c.failWrites;
        pipe.failReadAt = c.failReadAt;
        AccountSessionStart start(pipe);
        EXPECT_THROW(start.open(), PipeFailure);
        // With the pipe working again, the refusals below can come only from the state that the
        // failure left in the object.
        pipe.failWrites = false;
        pipe.failReadAt.reset();
        EXPECT_EQ(codeOf([&] { start.open(); }), GreetingError::Code::invalidState);
        EXPECT_EQ(codeOf([&] { start.writeAfterGreeting(bytesOf("x")); }), GreetingError::Code::invalidState);
        // Only the session line went out, and nothing after the failure.
        EXPECT_EQ(pipe.writes.size(), c.failWrites ? 0U : 1U);
        if (c.failWrites) {
            // When the request could not be sent, no greeting is waited for.
            EXPECT_EQ(pipe.bytesRead(), 0U);
        }
    }
}

TEST(AccountSessionStartWrite, LetsWritesThroughOnlyWhileReady) {
    MemoryPipe pipe("{\"v\":2,\"status\":\"ok\"}\n");
    AccountSessionStart start(pipe);
    EXPECT_EQ(codeOf([&] { start.writeAfterGreeting(bytesOf("early")); }), GreetingError::Code::invalidState);
    // The early write was refused before it reached the pipe, so it cannot get ahead of the
    // session line.
    EXPECT_TRUE(pipe.calls.empty());

    start.open();
    // A refused second open leaves the started session as it was.
    EXPECT_EQ(codeOf([&] { start.open(); }), GreetingError::Code::invalidState);
    start.writeAfterGreeting(bytesOf("one\n"));
    start.writeAfterGreeting(bytesOf("two\n"));
    // The session line and the two writes, each passed on as its own call and unchanged.
    ASSERT_EQ(pipe.writes.size(), 3U);
    EXPECT_EQ(pipe.writes[1], bytesOf("one\n"));
    EXPECT_EQ(pipe.writes[2], bytesOf("two\n"));

    pipe.failWrites = true;
    EXPECT_THROW(start.writeAfterGreeting(bytesOf("three\n")), PipeFailure);
    pipe.failWrites = false;
    // One failed write closes the session for good, although the pipe would accept this one: the
    // count of writes stays at three.
    EXPECT_EQ(codeOf([&] { start.writeAfterGreeting(bytesOf("four\n")); }), GreetingError::Code::invalidState);
    EXPECT_EQ(codeOf([&] { start.open(); }), GreetingError::Code::invalidState);
    EXPECT_EQ(pipe.writes.size(), 3U);
}

}  // namespace
}  // namespace qel
