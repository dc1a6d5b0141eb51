#pragma once

#include "QELAccountTLS/Configuration.h"
#include "QELActor/ChannelClock.h"
#include "QELChannel/FrameChannel.h"
#include "QELChannel/Transport.h"
#include "QELWire/Canonical.h"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace qel {

// An open link to the classic server after its greeting: the framed channel,
// the server's feature words and the limits it announced. A plain value;
// closing its channel ends the connection.
struct ClassicLink {
    std::shared_ptr<ServersChannel> channel;
    std::set<std::string> features;
    std::int64_t attachmentChunk = 1048576;
    std::int64_t attachmentLimit = 33554432;
    std::optional<std::int64_t> advertisedTTSChars;
    std::optional<std::string> build;

    // Connects with pinned TLS, runs the session start and accepts the
    // greeting; a failure after the connection exists closes it first and
    // passes the same error on.
    static asio::awaitable<ClassicLink> open(asio::any_io_executor executor, AccountTLSConfiguration configuration,
                                             std::shared_ptr<ChannelClock> clock = nullptr);
    // Accepts a started session's greeting (ClassicAccountError unsupported
    // for a greeting the account cannot use) and starts the channel on its
    // transport (256 events, 4 MiB of events, 15 s deadlines).
    static asio::awaitable<ClassicLink> open(asio::any_io_executor executor, ChannelSessionStart start,
                                             std::shared_ptr<ChannelClock> clock = nullptr);

    // Sends an entering request ("login", "resume", "register") with the
    // caller's fields, its secret ones (a device token's hex) and the
    // version and cloud offers; no body either way. Channel errors pass
    // unchanged; a reply with a body is invalidReply.
    asio::awaitable<Reply> entering(std::string op, CanonicalValue::Object fields, bool offerCloud, bool offerProof,
                                    ChannelRequest::SecretFields secrets = {}) const;
};

}  // namespace qel
