/*
 * Brings up a link in two stages and sends the requests that enter an account over it. The first
 * open makes the TLS connection and session, then hands the session's greeting and transport to
 * the second, which checks the greeting, starts the frame channel and fills in the link. entering
 * relies on the features and build stored there, so it needs a link that open has returned.
 */
#include "QELClassicAccount/Link/ClassicLink.h"

#include "QELAccountTLS/Connection.h"
#include "QELClassicAccount/ClassicAccountError.h"
#include "QELClassicAccount/Link/ClassicGreeting.h"
#include "QELClassicAccount/QELBuild.h"

#include <asio/this_coro.hpp>

#include <exception>
#include <system_error>
#include <utility>

namespace qel {

asio::awaitable<ClassicLink> ClassicLink::open(asio::any_io_executor executor,
                                               AccountTLSConfiguration configuration,
                                               std::shared_ptr<ChannelClock> clock) {
    // This stays outside the try: if connecting fails there is no connection to close.
    auto connecting = AccountTLSConnection::connect(executor, std::move(configuration));
    std::shared_ptr<AccountTLSConnection> connection = co_await std::move(connecting);
    std::exception_ptr failure;
    try {
        auto starting = connection->startSession();
        std::shared_ptr<AccountTLSSession> session = co_await std::move(starting);
        auto transport = std::make_shared<TLSSessionTransport>(session);
        ChannelSessionStart start(session->greeting(), transport);
        auto opening = open(executor, std::move(start), std::move(clock));
        co_return co_await std::move(opening);
    } catch (...) {
        failure = std::current_exception();
    }
    // Any failure after connecting arrives here, including a refused greeting from the other
    // overload, which closes nothing itself. The held error is rethrown unchanged after the close.
    connection->close();
    std::rethrow_exception(failure);
}

asio::awaitable<ClassicLink> ClassicLink::open(asio::any_io_executor executor, ChannelSessionStart start,
                                               std::shared_ptr<ChannelClock> clock) {
    const StrictJSONObject greeting = ClassicGreeting::checkFeatures(start.greetingLine, start.features);
    const asio::cancellation_state cancellation = co_await asio::this_coro::cancellation_state;
    // An open cancelled by now stops before a channel is started on the transport.
    if (cancellation.cancelled() != asio::cancellation_type::none) {
        throw std::system_error(asio::error::operation_aborted);
    }
    // The limits are read before the channel starts, so a malformed "chunk" or "blob" also fails
    // with no channel running.
    const ClassicGreeting::Limits limits = ClassicGreeting::readLimits(greeting);
    if (!clock) clock = std::make_shared<SystemChannelClock>();
    const ChannelOptions options{256, 4194304, 15, 15, 15};
    auto starting = FrameChannel::start(executor, start.transport, std::move(clock), options);
    std::shared_ptr<FrameChannel> channel = co_await std::move(starting);
    ClassicLink link;
    link.channel = std::move(channel);
    link.features = std::move(start.features);
    link.attachmentChunk = limits.attachmentChunk;
    link.attachmentLimit = limits.attachmentLimit;
    link.advertisedTTSChars = limits.advertisedTTSChars;
    link.build = QELBuild::current();
    co_return link;
}

asio::awaitable<Reply> ClassicLink::entering(std::string op, CanonicalValue::Object fields, bool offerCloud,
                                             bool offerProof, ChannelRequest::SecretFields secrets) const {
    // helloFields can throw unsupported, in which case nothing has been sent. Secrets are kept out
    // of these fields and reach the request as a separate argument.
    CanonicalValue::Object all =
        ClassicGreeting::helloFields(features, build, std::move(fields), offerCloud, offerProof);
    ChannelRequest request(std::move(op), std::move(all), std::move(secrets));
    auto sending = channel->request(std::move(request), std::nullopt, 0, ChannelPriority::service);
    Reply reply = co_await std::move(sending);
    if (reply.body) throw ClassicAccountError(ClassicAccountError::Code::invalidReply);
    co_return reply;
}

}  // namespace qel
