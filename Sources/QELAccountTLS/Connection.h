#pragma once

#include "QELAccountHello/AccountSessionStart.h"
#include "QELAccountTLS/Configuration.h"
#include "QELAccountTLS/Trust.h"
#include "QELWire/Bytes.h"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>

namespace qel {

class AccountTLSSession;

// The negotiated version ("TLS1.2" or "TLS1.3") and the leaf's pin text.
struct AccountTLSPeer {
    std::string negotiatedTLS;
    std::string leafSPKIPin;
    friend bool operator==(const AccountTLSPeer&, const AccountTLSPeer&) = default;
};

// The result of checkGreeting(): the same two facts.
struct AccountTLSCheckResult {
    std::string negotiatedTLS;
    std::string leafSPKIPin;
    friend bool operator==(const AccountTLSCheckResult&, const AccountTLSCheckResult&) = default;
};

// One pinned TLS-over-TCP connection to one server. Its state lives on its
// own strand; every operation hops onto it. Every failure and every close
// ends the connection through one path, and the first error is reported to
// every later operation. All errors are AccountTLSError.
class AccountTLSConnection : public std::enable_shared_from_this<AccountTLSConnection> {
public:
    static constexpr std::size_t maxChunk = 4096;

    // Connects, verifies the server inside the handshake and returns once TLS
    // is ready, all within connectTimeout. The caller must close it. A
    // handshake that ends on the protocol version (no version both sides
    // speak) fails with protocolFailure, not connection.
    static asio::awaitable<std::shared_ptr<AccountTLSConnection>> connect(asio::any_io_executor executor,
                                                                          AccountTLSConfiguration configuration);

    ~AccountTLSConnection();
    AccountTLSConnection(const AccountTLSConnection&) = delete;
    AccountTLSConnection& operator=(const AccountTLSConnection&) = delete;

    const AccountTLSConfiguration& configuration() const;

    asio::awaitable<AccountTLSPeer> verifiedPeer();
    // Writes the session line and reads the greeting within ioTimeout.
    asio::awaitable<std::shared_ptr<AccountTLSSession>> startSession();
    // The same exchange, keeping nothing for streaming.
    asio::awaitable<AccountTLSCheckResult> checkGreeting();
    // Raw streaming without a session start; the remote IP address, if any.
    asio::awaitable<std::optional<std::string>> beginMeeting();
    // The next chunk of 1...4096 bytes, or nothing at the end of the stream.
    asio::awaitable<std::optional<Bytes>> sessionRead();
    // Returns once the bytes are handed to the network; with an authorisation
    // only while it holds.
    asio::awaitable<void> sessionWrite(Bytes bytes, std::shared_ptr<TLSWriteAuthorization> authorization = nullptr);
    // Ends the connection with `cancelled`. Any thread, any number of times.
    void close();

    struct Impl;

private:
    explicit AccountTLSConnection(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};

// A started session: the accepted greeting, the peer and the streaming
// connection it holds.
class AccountTLSSession {
public:
    AccountTLSSession(AccountGreeting greeting, AccountTLSPeer peer, std::shared_ptr<AccountTLSConnection> connection)
        : greeting_(std::move(greeting)), peer_(std::move(peer)), connection_(std::move(connection)) {}

    const AccountGreeting& greeting() const { return greeting_; }
    const AccountTLSPeer& peer() const { return peer_; }
    const std::shared_ptr<AccountTLSConnection>& connection() const { return connection_; }

    asio::awaitable<std::optional<Bytes>> read() { return connection_->sessionRead(); }
    asio::awaitable<void> write(Bytes bytes) { return connection_->sessionWrite(std::move(bytes)); }
    asio::awaitable<void> write(Bytes bytes, std::shared_ptr<TLSWriteAuthorization> authorization) {
        return connection_->sessionWrite(std::move(bytes), std::move(authorization));
    }
    void close() { connection_->close(); }

private:
    AccountGreeting greeting_;
    AccountTLSPeer peer_;
    std::shared_ptr<AccountTLSConnection> connection_;
};

}  // namespace qel
