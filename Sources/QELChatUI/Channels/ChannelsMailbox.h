#pragma once

// What the channels page asks of the session's mailbox. Every operation
// hops to the mailbox's strand; errors are those of the mailbox's channel
// operations (a ClassicChannelRefusal carries its own user text).

#include "QELClassicMessaging/Channels/ChannelValues.h"

#include <asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qel {

class ClassicMailbox;

class ChannelsMailbox {
public:
    virtual ~ChannelsMailbox() = default;
    virtual asio::awaitable<std::vector<ClassicChannelSubscription>> channelSubscriptions() = 0;
    // The name as typed: the mailbox normalises and checks it.
    virtual asio::awaitable<ClassicChannelInfo> lookupChannel(std::string typed) = 0;
    virtual asio::awaitable<ClassicChannelFeed> subscribeChannel(std::string name) = 0;
    virtual asio::awaitable<void> unsubscribeChannel(std::string name) = 0;
    virtual asio::awaitable<ClassicChannelFeed> channelFeed(std::string name, bool refresh) = 0;
    virtual asio::awaitable<ClassicChannelFeed> postToChannel(std::string name, std::string text) = 0;
    // Queues the mailbox's channel sync work and returns.
    virtual asio::awaitable<void> syncChannels() = 0;
    virtual asio::awaitable<std::optional<ClassicChannelFeed>> channelCached(std::string name) = 0;
    // The pending channel notice, handed out once.
    virtual asio::awaitable<std::optional<std::string>> takeChannelNotice() = 0;
    // False on any trouble.
    virtual asio::awaitable<bool> channelMayWrite(std::string name) = 0;
};

// The session's mailbox itself.
class ClassicChannelsMailbox final : public ChannelsMailbox {
public:
    explicit ClassicChannelsMailbox(std::shared_ptr<ClassicMailbox> mailbox);

    asio::awaitable<std::vector<ClassicChannelSubscription>> channelSubscriptions() override;
    asio::awaitable<ClassicChannelInfo> lookupChannel(std::string typed) override;
    asio::awaitable<ClassicChannelFeed> subscribeChannel(std::string name) override;
    asio::awaitable<void> unsubscribeChannel(std::string name) override;
    asio::awaitable<ClassicChannelFeed> channelFeed(std::string name, bool refresh) override;
    asio::awaitable<ClassicChannelFeed> postToChannel(std::string name, std::string text) override;
    asio::awaitable<void> syncChannels() override;
    asio::awaitable<std::optional<ClassicChannelFeed>> channelCached(std::string name) override;
    asio::awaitable<std::optional<std::string>> takeChannelNotice() override;
    asio::awaitable<bool> channelMayWrite(std::string name) override;

private:
    std::shared_ptr<ClassicMailbox> mailbox_;
};

}  // namespace qel
