/*
 * Opens a connection by sending one fixed line, collecting the reply up to its line feed and
 * decoding it into an AccountGreeting. Version and status must match or the start is refused,
 * while mail and features fall back to false and empty. The state is closed before the pipe is
 * touched and becomes ready only on success, so open() has to succeed before writeAfterGreeting()
 * is called.
 */
#include "QELAccountHello/AccountSessionStart.h"

#include "QELAccountHello/GreetingError.h"
#include "QELAccountHello/GreetingJSON.h"
#include "QELAccountHello/StrictJSON.h"

namespace qel {

namespace {

constexpr std::size_t maximumFeatures = 16;
constexpr std::size_t maximumFeatureBytes = 32;

[[noreturn]] void fail(GreetingError::Code code) { throw GreetingError(code); }

bool isFeatureName(const std::string& name) {
    if (name.empty() || name.size() > maximumFeatureBytes) {
        return false;
    }
    for (const char c : name) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        if (!allowed) {
            return false;
        }
    }
    return true;
}

// The whole list counts, or none of it does.
std::set<std::string> featureNames(const GreetingJSON::Value* member) {
    // A missing member, or one that is not an array, gives an empty set and does not refuse the
    // greeting. The limit counts list elements before repeats merge, so 17 copies of one name
    // yield no features.
    const GreetingJSON::Value::Array* list = member == nullptr ? nullptr : member->arrayValue();
    if (list == nullptr || list->size() > maximumFeatures) {
        return {};
    }
    std::set<std::string> names;
    for (const GreetingJSON::Value& element : *list) {
        const std::string* name = element.stringValue();
        if (name == nullptr || !isFeatureName(*name)) {
            return {};
        }
        names.insert(*name);
    }
    return names;
}

AccountGreeting decodeGreeting(Bytes line) {
    const GreetingJSON::Object members = GreetingJSON(line, StrictJSON::greetingDepth).objectDocument();

    const GreetingJSON::Value* version = members.find("v");
    const std::string* versionText = version == nullptr ? nullptr : version->numberText();
    // Compared as text and not by numeric value, so a number text of 2.0 would not match.
    if (versionText == nullptr || *versionText != "2") {
        fail(GreetingError::Code::unsupportedGreeting);
    }
    const GreetingJSON::Value* status = members.find("status");
    const std::string* statusText = status == nullptr ? nullptr : status->stringValue();
    if (statusText == nullptr || *statusText != "ok") {
        fail(GreetingError::Code::unsupportedGreeting);
    }
    const GreetingJSON::Value* mail = members.find("mail");

    AccountGreeting greeting;
    greeting.mailAvailable = mail != nullptr && mail->boolValue() == true;
    greeting.features = featureNames(members.find("features"));
    // Moved last, once nothing below reads the line any more.
    greeting.json = std::move(line);
    return greeting;
}

}  // namespace

AccountGreeting AccountSessionStart::open() {
    if (state_ != State::fresh) {
        fail(GreetingError::Code::invalidState);
    }
    // Closed first, so that a throw from the pipe, the length check or the decoder leaves the
    // start unusable without any cleanup.
    state_ = State::closed;

    pipe_.write(bytesOf(sessionLine));

    Bytes line;
    line.reserve(256);
    for (;;) {
        const std::optional<std::uint8_t> byte = pipe_.readByte();
        if (!byte) {
            fail(GreetingError::Code::truncated);
        }
        if (*byte == '\n') {
            break;
        }
        // Tested after the line feed check: 4096 bytes and then a line feed pass, but a 4097th
        // byte other than a line feed is refused.
        if (line.size() >= maximumGreetingBytes) {
            fail(GreetingError::Code::lineTooLong);
        }
        line.push_back(*byte);
    }

    AccountGreeting greeting = decodeGreeting(std::move(line));
    state_ = State::ready;
    return greeting;
}

void AccountSessionStart::writeAfterGreeting(ByteView data) {
    if (state_ != State::ready) {
        fail(GreetingError::Code::invalidState);
    }
    // Closed while the write runs; if the pipe throws, the line that restores ready is skipped.
    state_ = State::closed;
    pipe_.write(data);
    state_ = State::ready;
}

}  // namespace qel

