#pragma once

// The frame of a whole operation that changes the user's groups: refused
// while a call or a shared canvas is live, then run under the mailbox's lock
// once the mailbox is still current. Included by the .cpp files that define
// such operations.

#include "QELClassicMessaging/Groups/Vault/ClassicGroupCopy.h"
#include "QELClassicMessaging/Groups/Vault/ClassicGroupRefusal.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"

#include <exception>
#include <optional>
#include <string>
#include <utility>

namespace qel {

template <class Result, class Body>
asio::awaitable<Result> ClassicMailbox::groupEditHere(Body body) {
    if (callOrCanvasLive()) throw ClassicGroupRefusal(std::string(ClassicGroupCopy::busy));
    auto entering = enter();
    FifoHold locked = co_await std::move(entering);
    std::exception_ptr failure;
    std::optional<Result> result;
    try {
        bool live = true;
        try {
            auto check = current();
            co_await std::move(check);
        } catch (...) {
            live = false;
        }
        if (!live) throw ClassicGroupRefusal(std::string(ClassicGroupCopy::offline));
        auto running = body();
        result = co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    locked.release();
    if (failure) std::rethrow_exception(failure);
    co_return std::move(*result);
}

}  // namespace qel
