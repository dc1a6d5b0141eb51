#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace qel::stand {

class Hub;

// Who a connection signed in as: set by the party that checks logins.
struct Session {
    std::string login;
    std::string device;
    friend bool operator==(const Session&, const Session&) = default;
};

// One client connection as the parties see it. send, close and drained may
// be used from any thread; the session slot only on the hub's strand (where
// every handler runs), and it is set through Hub::signIn and Hub::signOut so
// that the hub can find a login's connections.
class Link {
public:
    virtual ~Link() = default;
    Link() = default;
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // A number no other connection of this run has.
    virtual std::uint64_t id() const = 0;
    // Queues one whole frame (an event) after everything queued before. A
    // connection whose queue would pass its write bound is closed instead.
    // False when the connection has already ended.
    virtual bool send(std::string frame) = 0;
    // Resumes once the connection's writer has taken everything queued (the
    // socket is draining); false once the connection has ended. A party that
    // streams (letters as the client reads them) waits for it before each
    // frame and so never meets the write bound.
    virtual asio::awaitable<bool> drained() = 0;
    // Ends the connection now; what is queued is dropped.
    virtual void close() = 0;
    // Whether the connection has not ended yet.
    virtual bool open() const = 0;

    // The session slot; empty until a party signs the connection in.
    const std::optional<Session>& session() const { return session_; }

private:
    friend class Hub;
    std::optional<Session> session_;
};

}  // namespace qel::stand
