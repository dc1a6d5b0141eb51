/*
 * Forwards the canvas screens' requests to the session's mailbox and wraps the rooms that come
 * back in handles. Each coroutine moves its arguments into one mailbox call, awaits it and returns
 * the result. Nothing is caught here, so the mailbox's errors reach the awaiting caller as they
 * were thrown. The coroutines read mailbox_ through this object, so it has to outlive every
 * awaitable it has handed out.
 */
#include "QELChatUI/Canvas/SharedCanvasMailbox.h"

#include "QELClassicMessaging/Canvas/ClassicCanvasRoom.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"

#include <utility>

namespace qel {

namespace {

// Null stays null, so callers can test the pointer for "no room" instead of getting a handle that
// would dereference nothing. Two calls for one room give different pointers, which is why rooms
// are compared with sameRoom().
std::shared_ptr<SharedCanvasRoom> handle(std::shared_ptr<ClassicCanvasRoom> room) {
    if (!room) return nullptr;
    return std::make_shared<ClassicSharedCanvasRoom>(std::move(room));
}

}  // namespace

ClassicSharedCanvasMailbox::ClassicSharedCanvasMailbox(std::shared_ptr<ClassicMailbox> mailbox)
    : mailbox_(std::move(mailbox)) {}

asio::awaitable<std::optional<SharedCanvasMailbox::Invitation>> ClassicSharedCanvasMailbox::canvasInvitation(
    std::string peer) {
    auto op = mailbox_->canvasInvitation(std::move(peer));
    // An awaitable can only be moved, so the named local has to be cast before co_await.
    std::optional<Invitation> invitation = co_await std::move(op);
    co_return invitation;
}

asio::awaitable<std::shared_ptr<SharedCanvasRoom>> ClassicSharedCanvasMailbox::currentCanvas(std::string peer) {
    auto op = mailbox_->currentCanvas(std::move(peer));
    std::shared_ptr<ClassicCanvasRoom> room = co_await std::move(op);
    co_return handle(std::move(room));
}

asio::awaitable<std::shared_ptr<SharedCanvasRoom>> ClassicSharedCanvasMailbox::openCanvas(
    std::string peer, std::optional<std::string> sid) {
    auto op = mailbox_->openCanvas(std::move(peer), std::move(sid));
    std::shared_ptr<ClassicCanvasRoom> room = co_await std::move(op);
    co_return handle(std::move(room));
}

asio::awaitable<void> ClassicSharedCanvasMailbox::closeCanvas(std::string peer, std::string sid, bool decline) {
    auto op = mailbox_->closeCanvas(std::move(peer), std::move(sid), decline);
    co_await std::move(op);
}

asio::awaitable<std::string> ClassicSharedCanvasMailbox::lookup(std::string peer) {
    auto op = mailbox_->lookup(std::move(peer));
    std::string fingerprint = co_await std::move(op);
    co_return fingerprint;
}

asio::awaitable<void> ClassicSharedCanvasMailbox::confirm(std::string peer, std::string fingerprint) {
    auto op = mailbox_->confirm(std::move(peer), std::move(fingerprint));
    co_await std::move(op);
}

}  // namespace qel
