/*
 * Supplies the mailbox with its two routes to canvas rooms: one that asks the account and opens a
 * meeting connection, and one that refuses. Both fill the same two callbacks, so the code that
 * opens a room asks for support first and needs no knowledge of which route it was given.
 */
#include "QELClassicMessaging/Canvas/Mailbox/ClassicCanvasNetwork.h"

#include "QELClassicAccount/Calls/Meeting/ClassicVoiceMeeting.h"
#include "QELClassicAccount/ClassicAccount.h"
#include "QELClassicAccount/ClassicAccountError.h"

namespace qel {

ClassicCanvasNetwork ClassicCanvasNetwork::live(asio::any_io_executor executor, std::weak_ptr<ClassicAccount> account,
                                                ClassicServerSettings server) {
    ClassicCanvasNetwork network;
    // The account is captured weakly so this value does not keep it alive; once it is gone, the
    // answer is no.
    network.supported = [account](UUID session) -> asio::awaitable<bool> {
        const std::shared_ptr<ClassicAccount> held = account.lock();
        if (!held) co_return false;
        auto op = held->supportsCanvas(session);
        co_return co_await std::move(op);
    };
    network.open = [executor, server]() -> asio::awaitable<std::shared_ptr<ChannelTransport>> {
        auto op = ClassicVoiceMeeting::open(executor, ClassicVoiceMeeting::configuration(server));
        std::shared_ptr<ClassicVoiceMeeting> meeting = co_await std::move(op);
        co_return meeting;
    };
    return network;
}

ClassicCanvasNetwork ClassicCanvasNetwork::unavailable() {
    ClassicCanvasNetwork network;
    network.supported = [](UUID) -> asio::awaitable<bool> { co_return false; };
    network.open = []() -> asio::awaitable<std::shared_ptr<ChannelTransport>> {
        throw ClassicAccountError(ClassicAccountError::Code::unsupported);
        // Unreachable, but a co_return makes the lambda a coroutine, so the error surfaces when
        // the result is awaited rather than at the call.
        co_return nullptr;
    };
    return network;
}

}  // namespace qel
