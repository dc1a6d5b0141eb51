#pragma once

#include "QELChannel/Transport.h"
#include "QELChatStore/ChatStoreValues.h"
#include "QELClassicAccount/Link/ClassicServer.h"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <functional>
#include <memory>

namespace qel {

class ClassicAccount;

// What the mailbox's shared canvas needs of the network, injected as one
// value: whether the account's server offers canvas rooms to the session,
// and a fresh byte stream to the server's room relay for every room.
struct ClassicCanvasNetwork {
    std::function<asio::awaitable<bool>(UUID session)> supported;
    std::function<asio::awaitable<std::shared_ptr<ChannelTransport>>()> open;

    // The account's own answer and a new relay connection of the server
    // (the calls' meeting connection, used as a raw stream).
    static ClassicCanvasNetwork live(asio::any_io_executor executor, std::weak_ptr<ClassicAccount> account,
                                     ClassicServerSettings server = ClassicServerSettings::current());
    // No rooms: not supported, and opening fails with ClassicAccountError unsupported.
    static ClassicCanvasNetwork unavailable();
};

}  // namespace qel
