#pragma once

#include "QELAccountTLS/Configuration.h"
#include "QELChannel/Transport.h"
#include "QELClassicAccount/Link/ClassicServer.h"
#include "QELClassicAccount/Calls/Meeting/ClassicVoiceRelayRoute.h"
#include "QELWire/Bytes.h"
#include "QELWire/SecretText.h"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/strand.hpp>

#include <memory>
#include <optional>
#include <string>

namespace qel {

// One side of a call's meeting on the server's relay: a TLS connection of
// its own to the relay, the phone's line naming the call, the relay's
// replies and then a plain byte transport to the peer. The callee waits
// ("wait", the tunnel's TLS server); the caller connects ("connect", the
// client). An actor on its own strand; close() is not.
class ClassicVoiceMeeting : public ChannelTransport, public std::enable_shared_from_this<ClassicVoiceMeeting> {
public:
    static constexpr std::size_t maxRead = 4096;

    // The relay connection's settings: the account link's host, port and
    // pin under the system's trust, 15 s connect and I/O time-outs, no
    // application protocols, TLS 1.2 or 1.3, proxies not avoided.
    static AccountTLSConfiguration configuration(const ClassicServerSettings& server);

    // Connects to the relay with `configuration` and switches the
    // connection to raw streaming.
    static asio::awaitable<std::shared_ptr<ClassicVoiceMeeting>> open(asio::any_io_executor executor,
                                                                      AccountTLSConfiguration configuration);

    // `remote` is the relay's IP address the stream reached, if known.
    ClassicVoiceMeeting(asio::any_io_executor executor, std::shared_ptr<ChannelTransport> stream,
                        std::optional<std::string> remote);

    // Sends the phone's line; the waiting side also takes "waiting", the
    // connecting side the pairing.
    // The secret is wiped on every way out, the line once written.
    asio::awaitable<void> enter(std::string pair, SecretText secret, bool server);
    // Takes the pairing reply and its UDP grant.
    asio::awaitable<void> paired(bool server);
    // The UDP grant of the pairing reply, if it carried a valid one.
    std::shared_ptr<ClassicVoiceRelayRoute> relay() const;

    asio::awaitable<std::optional<Bytes>> read() override;
    asio::awaitable<void> write(Bytes bytes) override;
    void close() override;

private:
    asio::awaitable<StrictJSONObject> control();

    asio::strand<asio::any_io_executor> strand_;
    std::shared_ptr<ChannelTransport> stream_;
    std::optional<std::string> remote_;
    Bytes remainder_;
    std::shared_ptr<ClassicVoiceRelayRoute> relay_;
};

}  // namespace qel
