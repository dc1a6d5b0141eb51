#pragma once

#include "QELAccountTLS/Configuration.h"
#include "QELChannel/FrameChannel.h"
#include "QELChannel/Transport.h"
#include "QELMessaging/core/MessagingSeams.h"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qel {

// One opened pinned transport; the framed channel starts on it.
class TLSMessagingLink final : public MessagingLink {
public:
    TLSMessagingLink(asio::any_io_executor executor, std::shared_ptr<ChannelLink> link, int port,
                     ChannelOptions options);

    int port() const override { return port_; }
    asio::awaitable<AccountTLSPeer> verifiedPeer() override;
    // A failed session start closes the link and passes its error on. The
    // features of the session line come sorted by their bytes.
    asio::awaitable<StartedChannel> startChannel() override;
    void close() override { link_->close(); }

    // The names sorted by the bytes of their UTF-8 form.
    static std::vector<std::string> sortedFeatures(const std::set<std::string>& names);

private:
    asio::any_io_executor executor_;
    std::shared_ptr<ChannelLink> link_;
    int port_;
    ChannelOptions options_;
};

// Opens a pinned TLS transport to a target, its ports one at a time in
// order: a port that cannot be reached moves on to the next; any other
// failure ends the attempt at once.
class TLSChannelOpener final : public ChannelOpener {
public:
    using Dial = std::function<asio::awaitable<std::shared_ptr<ChannelLink>>(AccountTLSConfiguration)>;

    // Dials with the account TLS client unless another dial is given.
    TLSChannelOpener(asio::any_io_executor executor, AccountTLSTrust trust, ChannelOptions options, Dial dial = {});

    const ChannelOptions& options() const noexcept { return options_; }

    // AccountTLSError::connection without ports or when every port refused.
    asio::awaitable<std::shared_ptr<MessagingLink>> connect(MessagingTarget target) override;

private:
    asio::any_io_executor executor_;
    AccountTLSTrust trust_;
    ChannelOptions options_;
    Dial dial_;
};

}  // namespace qel
