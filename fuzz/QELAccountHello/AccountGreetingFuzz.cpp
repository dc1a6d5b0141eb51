// Runs a session start against outside bytes as the server's side of the
// pipe. The start may read up to the first line feed and no further, refuses
// only with GreetingError, and an accepted greeting obeys the feature rules.
#include "QELAccountHello/AccountSessionStart.h"
#include "QELAccountHello/GreetingError.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
}

// Stands in for the server: it hands out the input byte by byte and counts what the session start
// does, so the checks can read the counters after each call. It borrows `data`, which has to
// outlive the pipe.
class FixedPipe final : public qel::SessionBytePipe {
public:
    FixedPipe(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    void write(qel::ByteView bytes) override {
        ++writes;
        // Each write replaces the one before, so `written` holds only the latest; `writes` is what
        // reveals an extra one.
        written.assign(bytes.begin(), bytes.end());
    }
    std::optional<std::uint8_t> readByte() override {
        // The end of the input reads as nullopt without moving `position`, which therefore counts
        // exactly the bytes handed out.
        if (position == size_) return std::nullopt;
        return data_[position++];
    }

    std::size_t position = 0;
    int writes = 0;
    qel::Bytes written;

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

bool isFeatureName(const std::string& name) {
    return !name.empty() && name.size() <= 32 && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using Code = qel::GreetingError::Code;
    // With no line feed in the input this points at its end, so `lineLength` becomes the whole
    // size and `complete` is false.
    const std::uint8_t* const lineFeed = std::find(data, data + size, std::uint8_t{'\n'});
    const std::size_t lineLength = static_cast<std::size_t>(lineFeed - data);
    const bool complete = lineFeed != data + size;
    const std::size_t limit = qel::AccountSessionStart::maximumGreetingBytes;

    FixedPipe pipe(data, size);
    qel::AccountSessionStart start(pipe);
    std::optional<qel::AccountGreeting> greeting;
    std::optional<Code> refusal;
    try {
        greeting = start.open();
    } catch (const qel::GreetingError& error) {
        refusal = error.code();
    }
    if (pipe.writes != 1 || pipe.written != qel::bytesOf(qel::AccountSessionStart::sessionLine)) {
        broken("session line not written exactly once");
    }

    // Tested before `complete`, because an overlong line is refused whether or not a line feed
    // follows. A line of exactly `limit` bytes may still pass; the excess shows only once one more
    // byte is taken. With a limit of 10, an 11-byte line must stop at position 11.
    if (lineLength > limit) {
        if (refusal != Code::lineTooLong || pipe.position != limit + 1) broken("long line not stopped at its limit");
    } else if (!complete) {
        if (refusal != Code::truncated || pipe.position != size) broken("unfinished line not truncated");
    } else {
        // The extra one is the line feed itself: for "ab\n" followed by more bytes, the position
        // must be 3.
        if (pipe.position != lineLength + 1) broken("read past the line feed");
        if (refusal && refusal != Code::invalidJSON && refusal != Code::unsupportedGreeting) {
            broken("complete line refused for its length");
        }
    }

    if (greeting) {
        if (greeting->json != qel::Bytes(data, lineFeed)) broken("greeting line differs from what was sent");
        if (greeting->features.size() > 16) broken("too many features");
        for (const std::string& name : greeting->features) {
            if (!isFeatureName(name)) broken("bad feature name kept");
        }
        start.writeAfterGreeting(qel::bytesOf("{}\n"));
        if (pipe.writes != 2) broken("write after greeting not passed on");
    } else {
        // `broken` aborts instead of throwing, so the catch below cannot swallow a failed
        // property.
        try {
            start.writeAfterGreeting(qel::bytesOf("{}\n"));
            broken("write allowed after a refused greeting");
        } catch (const qel::GreetingError& error) {
            if (error.code() != Code::invalidState) broken("wrong refusal of a late write");
        }
    }
    // Runs after acceptance and refusal alike: a start can be opened once, whatever came of it.
    try {
        start.open();
        broken("second open allowed");
    } catch (const qel::GreetingError& error) {
        if (error.code() != Code::invalidState) broken("wrong refusal of a second open");
    }
    return 0;
}
