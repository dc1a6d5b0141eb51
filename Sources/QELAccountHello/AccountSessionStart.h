#pragma once

#include "QELWire/Bytes.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace qel {

// The blocking byte pipe a session start runs over. Both calls may block and
// may throw; their errors reach the caller of the session start unchanged.
class SessionBytePipe {
public:
    virtual ~SessionBytePipe() = default;
    // Hands all of `bytes` to the connection.
    virtual void write(ByteView bytes) = 0;
    // The next byte, or nothing at the end of the stream.
    virtual std::optional<std::uint8_t> readByte() = 0;
};

// An accepted greeting.
struct AccountGreeting {
    Bytes json;                      // the greeting line as received, without its line feed
    bool mailAvailable = false;
    std::set<std::string> features;  // announced feature names

    friend bool operator==(const AccountGreeting&, const AccountGreeting&) = default;
};

// The start of every account-server connection: writes the fixed session
// line, reads and judges the server's greeting line, and then lets writes
// through only while the start stands. Not safe for concurrent use; never
// blocks except inside the pipe. Throws GreetingError, or whatever the pipe
// throws.
class AccountSessionStart {
public:
    static constexpr std::size_t maximumGreetingBytes = 4096;
    // The fixed client line, written once per connection (not re-encoded).
    static constexpr std::string_view sessionLine = "{\"v\":2,\"op\":\"session\"}\n";

    // Nothing is written or read. `pipe` must outlive this object.
    explicit AccountSessionStart(SessionBytePipe& pipe) noexcept : pipe_(pipe) {}
    AccountSessionStart(const AccountSessionStart&) = delete;
    AccountSessionStart& operator=(const AccountSessionStart&) = delete;

    // Writes the session line, reads the greeting line byte by byte up to its
    // line feed (never past it) and judges it. Allowed once; any failure
    // leaves the start closed for good.
    AccountGreeting open();

    // Writes `data` through the pipe; only after a successful open() and
    // while no write has failed.
    void writeAfterGreeting(ByteView data);

private:
    enum class State { fresh, ready, closed };

    State state_ = State::fresh;
    SessionBytePipe& pipe_;
};

}  // namespace qel
