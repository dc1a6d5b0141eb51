#pragma once

#include "QELAccountHello/AccountSessionStart.h"
#include "QELActor/ChannelClock.h"
#include "QELAccountTLS/Connection.h"
#include "QELAccountTLS/Trust.h"
#include "QELWire/Bytes.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace qel {

// The byte pipe under a channel.
class ChannelTransport {
public:
    virtual ~ChannelTransport() = default;
    // The next bytes that arrived, in pieces of any size; nothing at the end.
    virtual asio::awaitable<std::optional<Bytes>> read() = 0;
    // Returns when the bytes are written.
    virtual asio::awaitable<void> write(Bytes bytes) = 0;
    // Ends the connection; safe from any thread and more than once.
    virtual void close() = 0;
};

// A transport that can also write under an authorisation.
class ScopedChannelTransport : public ChannelTransport {
public:
    using ChannelTransport::write;
    // Writes only while `authorization` holds; its refusal is the write's error.
    virtual asio::awaitable<void> write(Bytes bytes, std::shared_ptr<TLSWriteAuthorization> authorization) = 0;
};

// A started session, ready for a channel.
struct ChannelSessionStart {
    ChannelSessionStart(const AccountGreeting& greeting, std::shared_ptr<ChannelTransport> carrier)
        : greetingLine(greeting.json),
          features(greeting.features),
          mailAvailable(greeting.mailAvailable),
          transport(std::move(carrier)) {}

    Bytes greetingLine;
    std::set<std::string> features;
    bool mailAvailable;
    std::shared_ptr<ChannelTransport> transport;
};

// A connected link to a server that can prove its peer and start a session.
class ChannelLink {
public:
    virtual ~ChannelLink() = default;
    virtual asio::awaitable<AccountTLSPeer> verifiedPeer() = 0;
    virtual asio::awaitable<ChannelSessionStart> openSession() = 0;
    virtual void close() = 0;
};

// A started TLS session as a channel's transport.
class TLSSessionTransport : public ScopedChannelTransport {
public:
    explicit TLSSessionTransport(std::shared_ptr<AccountTLSSession> session) : session_(std::move(session)) {}

    asio::awaitable<std::optional<Bytes>> read() override { return session_->read(); }
    asio::awaitable<void> write(Bytes bytes) override { return session_->write(std::move(bytes)); }
    asio::awaitable<void> write(Bytes bytes, std::shared_ptr<TLSWriteAuthorization> authorization) override {
        return session_->write(std::move(bytes), std::move(authorization));
    }
    void close() override { session_->close(); }

    const std::shared_ptr<AccountTLSSession>& session() const { return session_; }

private:
    std::shared_ptr<AccountTLSSession> session_;
};

// A pinned TLS connection as a channel link.
class TLSConnectionLink : public ChannelLink {
public:
    explicit TLSConnectionLink(std::shared_ptr<AccountTLSConnection> connection) : connection_(std::move(connection)) {}

    asio::awaitable<AccountTLSPeer> verifiedPeer() override { return connection_->verifiedPeer(); }
    // Starts the session; the start's errors pass through unchanged.
    asio::awaitable<ChannelSessionStart> openSession() override;
    void close() override { connection_->close(); }

private:
    std::shared_ptr<AccountTLSConnection> connection_;
};

}  // namespace qel
