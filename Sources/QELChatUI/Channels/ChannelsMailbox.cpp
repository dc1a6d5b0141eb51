/*
 * Passes each channel operation on to the session's ClassicMailbox and hands back its result, so
 * that the channels page can depend on the ChannelsMailbox interface alone. Nothing is cached,
 * checked or translated here, and what the mailbox throws reaches the awaiting caller unchanged.
 */
#include "QELChatUI/Channels/ChannelsMailbox.h"

#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"

#include <utility>

namespace qel {

// The mailbox must not be null, as the methods use it without a check. It is co-owned, so it lives
// at least as long as this adapter.
ClassicChannelsMailbox::ClassicChannelsMailbox(std::shared_ptr<ClassicMailbox> mailbox)
    : mailbox_(std::move(mailbox)) {}

asio::awaitable<std::vector<ClassicChannelSubscription>> ClassicChannelsMailbox::channelSubscriptions() {
    auto op = mailbox_->channelSubscriptions();
    co_return co_await std::move(op);
}

// Arguments are taken by value and so live in the coroutine's frame. The adapter itself is reached
// through this and must outlive the start of the operation, when mailbox_ is read.
asio::awaitable<ClassicChannelInfo> ClassicChannelsMailbox::lookupChannel(std::string typed) {
    auto op = mailbox_->lookupChannel(std::move(typed));
    co_return co_await std::move(op);
}

asio::awaitable<ClassicChannelFeed> ClassicChannelsMailbox::subscribeChannel(std::string name) {
    auto op = mailbox_->subscribeChannel(std::move(name));
    co_return co_await std::move(op);
}

asio::awaitable<void> ClassicChannelsMailbox::unsubscribeChannel(std::string name) {
    auto op = mailbox_->unsubscribeChannel(std::move(name));
    co_await std::move(op);
}

asio::awaitable<ClassicChannelFeed> ClassicChannelsMailbox::channelFeed(std::string name, bool refresh) {
    auto op = mailbox_->channelFeed(std::move(name), refresh);
    co_return co_await std::move(op);
}

asio::awaitable<ClassicChannelFeed> ClassicChannelsMailbox::postToChannel(std::string name, std::string text) {
    auto op = mailbox_->postToChannel(std::move(name), std::move(text));
    co_return co_await std::move(op);
}

asio::awaitable<void> ClassicChannelsMailbox::syncChannels() {
    auto op = mailbox_->syncChannels();
    co_await std::move(op);
}

asio::awaitable<std::optional<ClassicChannelFeed>> ClassicChannelsMailbox::channelCached(std::string name) {
    auto op = mailbox_->channelCached(std::move(name));
    co_return co_await std::move(op);
}

asio::awaitable<std::optional<std::string>> ClassicChannelsMailbox::takeChannelNotice() {
    auto op = mailbox_->takeChannelNotice();
    co_return co_await std::move(op);
}

asio::awaitable<bool> ClassicChannelsMailbox::channelMayWrite(std::string name) {
    auto op = mailbox_->channelMayWrite(std::move(name));
    co_return co_await std::move(op);
}

}  // namespace qel
