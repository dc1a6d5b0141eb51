#pragma once

#include "Link.h"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/buffer.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace qel::stand {

// A connection that opened with a meeting line instead of the session line,
// as the relay drives it. Everything here runs on the connection's strand.
class MeetingStream {
public:
    virtual ~MeetingStream() = default;
    // The next bytes from the client; throws std::system_error at its end.
    virtual asio::awaitable<std::size_t> readSome(asio::mutable_buffer into) = 0;
    // Queues bytes behind what is queued; false once the connection ended.
    virtual bool push(std::string bytes) = 0;
    // Ends the connection when `seconds` have passed, or never (none).
    virtual void endAfter(std::optional<double> seconds) = 0;
};

// Where meeting connections go: the call relay.
class MeetingPlace {
public:
    virtual ~MeetingPlace() = default;
    // Runs one meeting connection on its strand from its first line (without
    // the line feed) to its end; `early` holds the bytes that came behind
    // the line. When it returns, what it queued is flushed and the
    // connection ends.
    virtual asio::awaitable<void> meet(std::shared_ptr<Link> link, asio::any_io_executor strand, MeetingStream& stream,
                                       std::string line, std::string early) = 0;
};

}  // namespace qel::stand
