/*
 * Runs a session start twice over a pipe held in memory. The first run must accept a greeting; the
 * second must refuse a version 3 line and then refuse a write as well. The pipe records each
 * written block and keeps the unread input, so the steps can check both what was sent and how far
 * reading went. The maker supplies the session under test, and run() without arguments passes the
 * real one.
 */
#include "QELAccountHello/OfflineIOS01Check.h"

#include "QELAccountHello/GreetingError.h"

#include <deque>
#include <string_view>
#include <vector>

namespace qel {

namespace {

constexpr std::string_view sessionLine = "{\"v\":2,\"op\":\"session\"}\n";
constexpr std::string_view greeting = "{\"v\":2,\"status\":\"ok\",\"mail\":true,\"features\":[\"typing-1\"]}";
constexpr std::string_view versionThree = "{\"v\":3,\"status\":\"ok\"}\n";
constexpr std::string_view ping = "{\"t\":\"ping\"}\n";

// The input still to be read and every block written, in order.
class MemoryStream final : public SessionBytePipe {
public:
    explicit MemoryStream(std::string_view input) : bytes(input.begin(), input.end()) {}
    void write(ByteView block) override { writes.emplace_back(block.begin(), block.end()); }
    std::optional<std::uint8_t> readByte() override {
        if (bytes.empty()) return std::nullopt;
        const std::uint8_t first = bytes.front();
        bytes.pop_front();
        return first;
    }

    std::deque<std::uint8_t> bytes;
    std::vector<Bytes> writes;
};

class RealSession final : public OfflineIOS01Check::Session {
public:
    explicit RealSession(SessionBytePipe& pipe) : start_(pipe) {}
    AccountGreeting open() override { return start_.open(); }
    void writeAfterGreeting(ByteView data) override { start_.writeAfterGreeting(data); }

private:
    AccountSessionStart start_;
};

// The count matters as well as the bytes: a line sent twice or split over two writes fails.
bool onlySessionLine(const MemoryStream& stream) {
    return stream.writes.size() == 1 && stream.writes.front() == bytesOf(sessionLine);
}

}  // namespace

const char* OfflineIOS01Check::Failure::what() const noexcept {
    switch (code_) {
        case Code::hello:
            return "Не совпали 23 байта HELLO.";
        case Code::greeting:
            return "Не совпал ответ локального IOS01.";
        case Code::acceptedUnsupportedVersion:
            return "IOS01 принял неподдерживаемую версию.";
        case Code::operationAfterRejection:
            // Falls to the final return, which also gives a text for a value outside the enum.
            break;
    }
    return "IOS01 разрешил запись после отказа.";
}

void OfflineIOS01Check::run() {
    run([](SessionBytePipe& pipe) { return std::make_unique<RealSession>(pipe); });
}

void OfflineIOS01Check::run(const Maker& make) {
    // The line feed is added here because the returned json is compared without it.
    MemoryStream first(std::string(greeting) + "\n");
    const AccountGreeting answer = make(first)->open();
    if (!onlySessionLine(first)) throw Failure(Failure::Code::hello);
    if (answer.json != bytesOf(greeting) || !answer.mailAvailable ||
        answer.features != std::set<std::string>{"typing-1"} || !first.bytes.empty()) {
        throw Failure(Failure::Code::greeting);
    }

    MemoryStream second(versionThree);
    const std::unique_ptr<Session> refused = make(second);
    try {
        refused->open();
        // Failure is not a GreetingError, so the handler below lets it through.
        throw Failure(Failure::Code::acceptedUnsupportedVersion);
    } catch (const GreetingError& e) {
        if (e.code() != GreetingError::Code::unsupportedGreeting) throw;
    }
    const Bytes line = bytesOf(ping);
    try {
        refused->writeAfterGreeting(line);
    } catch (const GreetingError& e) {
        if (e.code() != GreetingError::Code::invalidState) throw;
        // A refusal that comes after the ping has reached the pipe still fails, since two blocks
        // are then recorded.
        if (!onlySessionLine(second)) throw Failure(Failure::Code::operationAfterRejection);
        return;
    }
    throw Failure(Failure::Code::operationAfterRejection);
}

}  // namespace qel
