#pragma once

// What the shared canvas screen and the conversation's canvas banner ask of
// the session's mailbox. Every awaitable comes back on the caller's
// executor; errors are the mailbox's own (a CanvasError or an account error
// carries its user text).

#include "QELChatUI/Canvas/SharedCanvasRoom.h"
#include "QELClassicMessaging/Canvas/Invitations/CanvasInviteBook.h"

#include <asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>

namespace qel {

class SharedCanvasMailbox {
public:
    // An open invitation as the screens see it; `host` is true for the
    // user's own.
    using Invitation = ClassicCanvasInvitation;

    virtual ~SharedCanvasMailbox() = default;
    virtual asio::awaitable<std::optional<Invitation>> canvasInvitation(std::string peer) = 0;
    // The live room with this peer while it holds the canvas slot, or none.
    virtual asio::awaitable<std::shared_ptr<SharedCanvasRoom>> currentCanvas(std::string peer) = 0;
    // No sid: host a new room that invites the peer; a sid: enter that room.
    virtual asio::awaitable<std::shared_ptr<SharedCanvasRoom>> openCanvas(std::string peer,
                                                                          std::optional<std::string> sid) = 0;
    virtual asio::awaitable<void> closeCanvas(std::string peer, std::string sid, bool decline) = 0;
    // The contact's current key fingerprint, fetched fresh, then its
    // confirmation while the keys still have it.
    virtual asio::awaitable<std::string> lookup(std::string peer) = 0;
    virtual asio::awaitable<void> confirm(std::string peer, std::string fingerprint) = 0;
};

class ClassicMailbox;

// The production form over the session's mailbox. Each room it hands out
// is a new handle over the mailbox's room, equal by the room's id.
class ClassicSharedCanvasMailbox final : public SharedCanvasMailbox {
public:
    explicit ClassicSharedCanvasMailbox(std::shared_ptr<ClassicMailbox> mailbox);

    asio::awaitable<std::optional<Invitation>> canvasInvitation(std::string peer) override;
    asio::awaitable<std::shared_ptr<SharedCanvasRoom>> currentCanvas(std::string peer) override;
    asio::awaitable<std::shared_ptr<SharedCanvasRoom>> openCanvas(std::string peer,
                                                                  std::optional<std::string> sid) override;
    asio::awaitable<void> closeCanvas(std::string peer, std::string sid, bool decline) override;
    asio::awaitable<std::string> lookup(std::string peer) override;
    asio::awaitable<void> confirm(std::string peer, std::string fingerprint) override;

private:
    const std::shared_ptr<ClassicMailbox> mailbox_;
};

}  // namespace qel
