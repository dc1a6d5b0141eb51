#pragma once

#include "QELActor/ChannelClock.h"
#include "QELClassicAccount/Link/ClassicLink.h"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <string>

namespace qel {

// Where the classic server is: its host name and its one SPKI pin are
// settings of the deployment, read once at start from QEL_CLASSIC_HOST and
// QEL_CLASSIC_PIN; there is no built-in pin. The port is 7443.
struct ClassicServerSettings {
    static constexpr int port = 7443;

    std::string host;
    std::string pin;
    int serverPort = port;

    // The settings of this process, read on first use.
    static const ClassicServerSettings& current();
    // The host name up to its first dot.
    std::string firstHostLabel() const;
};

// Opens a fresh link to a classic server.
using ClassicConnect = std::function<asio::awaitable<ClassicLink>()>;

// The classic connect: pinned TLS under the system's trust store (OpenSSL's
// default store, which SSL_CERT_FILE may extend), 15 s connect and I/O
// timeouts, TLS 1.2 or 1.3; then the session start and the greeting.
// Without a host or a pin every connection fails with address.
ClassicConnect classicConnect(asio::any_io_executor executor, ClassicServerSettings settings,
                              std::shared_ptr<ChannelClock> clock = nullptr);

}  // namespace qel
