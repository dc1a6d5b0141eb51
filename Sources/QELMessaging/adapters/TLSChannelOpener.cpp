/*
 * Dials the ports of a target in turn and wraps the first connection that opens as a messaging
 * link. On that link startChannel() opens the session and then starts a frame channel over the
 * transport the session yields. The `dial` function is the only way connections are made here, so
 * a caller can replace it without changing the port logic.
 */
#include "QELMessaging/adapters/TLSChannelOpener.h"

#include "QELAccountTLS/AccountTLSError.h"
#include "QELAccountTLS/Connection.h"
#include "QELActor/ChannelClock.h"

#include <algorithm>
#include <exception>
#include <optional>

namespace qel {

TLSMessagingLink::TLSMessagingLink(asio::any_io_executor executor, std::shared_ptr<ChannelLink> link, int port,
                                   ChannelOptions options)
    : executor_(std::move(executor)), link_(std::move(link)), port_(port), options_(options) {}

asio::awaitable<AccountTLSPeer> TLSMessagingLink::verifiedPeer() {
    auto op = link_->verifiedPeer();
    co_return co_await std::move(op);
}

std::vector<std::string> TLSMessagingLink::sortedFeatures(const std::set<std::string>& names) {
    std::vector<std::string> sorted(names.begin(), names.end());
    // std::string compares as unsigned bytes, which is the order of UTF-8.
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

asio::awaitable<StartedChannel> TLSMessagingLink::startChannel() {
    std::optional<ChannelSessionStart> start;
    std::exception_ptr failure;
    try {
        auto op = link_->openSession();
        start.emplace(co_await std::move(op));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The connection is closed before the error goes on, so a session that failed to open
        // leaves no open link behind.
        link_->close();
        std::rethrow_exception(failure);
    }
    std::vector<std::string> features = sortedFeatures(start->features);
    auto op = FrameChannel::start(executor_, start->transport, std::make_shared<SystemChannelClock>(), options_);
    std::shared_ptr<FrameChannel> channel = co_await std::move(op);
    co_return StartedChannel{std::move(channel), std::move(features)};
}

TLSChannelOpener::TLSChannelOpener(asio::any_io_executor executor, AccountTLSTrust trust, ChannelOptions options,
                                   Dial dial)
    : executor_(std::move(executor)), trust_(std::move(trust)), options_(options), dial_(std::move(dial)) {
    // Without a dial function, an account TLS connection is made and wrapped as a ChannelLink. The
    // closure holds its own copy of the executor but lives in this object, which therefore has to
    // outlive a running connect().
    if (!dial_) {
        dial_ = [executor = executor_](AccountTLSConfiguration configuration)
            -> asio::awaitable<std::shared_ptr<ChannelLink>> {
            auto op = AccountTLSConnection::connect(executor, std::move(configuration));
            std::shared_ptr<AccountTLSConnection> connection = co_await std::move(op);
            co_return std::make_shared<TLSConnectionLink>(std::move(connection));
        };
    }
}

asio::awaitable<std::shared_ptr<MessagingLink>> TLSChannelOpener::connect(MessagingTarget target) {
    // Ports are tried one after another in the target's order, never in parallel.
    for (int port : target.ports) {
        std::shared_ptr<ChannelLink> link;
        try {
            // Built inside the try block, so an AccountTLSError from the configuration is sorted
            // by the same rule as one from dialling.
            AccountTLSConfiguration configuration(target.host, port, trust_, target.pins, options_.connectTimeout,
                                                  options_.greetingTimeout, std::nullopt, false, false);
            auto op = dial_(std::move(configuration));
            link = co_await std::move(op);
        } catch (const AccountTLSError& error) {
            // Only a failure to connect leads to the next port. With ports 443 and 8443, a refused
            // 443 moves on to 8443, while an error with another code on 443 ends the attempt at
            // once and 8443 is not tried.
            if (error.code() != AccountTLSError::Code::connection) throw;
            continue;
        }
        // The link remembers the port that answered, which may not be the first in the list.
        co_return std::make_shared<TLSMessagingLink>(executor_, std::move(link), port, options_);
    }
    // Reached when no port could be connected, and also when the target has no ports.
    throw AccountTLSError(AccountTLSError::Code::connection);
}

}  // namespace qel
