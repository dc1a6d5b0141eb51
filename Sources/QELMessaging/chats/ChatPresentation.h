#pragma once

#include "QELChatStore/ChatStoreValues.h"
#include "QELMessaging/chats/ChatStreams.h"
#include "QELMessaging/chats/ChatsValues.h"
#include "QELMessaging/core/MessagingState.h"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/strand.hpp>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qel {

class ChatPresentation;

struct UUIDOrder {
    bool operator()(const UUID& a, const UUID& b) const noexcept { return a.bytes < b.bytes; }
};

// Keeps one event subscription alive; releasing it (or dropping it) ends
// the subscription on the core.
class ChatEventLease {
public:
    ChatEventLease(UUID id, std::shared_ptr<ChatPresentation> presentation)
        : id_(id), presentation_(std::move(presentation)) {}
    ~ChatEventLease() { release(); }
    ChatEventLease(const ChatEventLease&) = delete;
    ChatEventLease& operator=(const ChatEventLease&) = delete;

    const UUID& id() const noexcept { return id_; }
    const std::shared_ptr<ChatPresentation>& presentation() const noexcept { return presentation_; }
    // Ends the inbox on the core, later; a second release changes nothing.
    void release();

private:
    UUID id_;
    std::shared_ptr<ChatPresentation> presentation_;
};

// One reader's stream of core events, in the order they were sent.
class ChatEventStream {
public:
    explicit ChatEventStream(std::shared_ptr<ChatEventLease> lease) : lease_(std::move(lease)) {}

    // From any executor: the next event, or nothing once the stream has
    // ended. Cancelling a waiting read ends the stream.
    asio::awaitable<std::optional<CoreEvent>> next();

private:
    std::shared_ptr<ChatEventLease> lease_;
};

// What the chat screens are shown, owned by the core and touched only on
// its strand: the phase and notices, the chat list, the loaded pages, the
// key changes and counts, and the subscriptions that watch them.
class ChatPresentation : public std::enable_shared_from_this<ChatPresentation> {
public:
    static constexpr std::size_t inboxLimit = 64;

    // The page a chat view last asked for, read again on a refresh.
    struct PageRequest {
        std::optional<MessageCursor> before;
        std::uint64_t token = 0;
    };

    static std::shared_ptr<ChatPresentation> make(asio::strand<asio::any_io_executor> strand);

    const asio::strand<asio::any_io_executor>& strand() const noexcept { return strand_; }

    // The content the chat commands and the phase synchronisation write.
    bool active = false;
    bool readable = false;
    MessagingPhase phase = MessagingPhase::locked();
    std::optional<std::string> coreNotice;
    std::optional<std::string> eventNotice;
    std::vector<ChatsRow> rows;
    std::map<std::string, ChatsPage> pages;
    std::map<std::string, PageRequest> requests;
    std::uint64_t listSerial = 0;
    std::uint64_t pageSerial = 0;
    bool loaded = false;
    std::map<std::string, std::string> keyChanges;
    std::optional<std::int64_t> guessingAttempts;
    std::int64_t skipped = 0;

    std::uint64_t revision() const noexcept { return revision_; }
    bool finished() const noexcept { return finished_; }
    std::size_t updateCount() const noexcept { return updates_.size(); }
    std::size_t inboxCount() const noexcept { return inboxes_.size(); }

    // The state at this revision; the event notice wins over the core's.
    ChatsSnapshot snapshot() const;
    // Drops everything that came from the store or from events, and the
    // queued events of every inbox; waiting readers and subscriptions stay.
    // Does not notify.
    void forgetContent();

    // Advances the revision (wrapping) and hands one snapshot to every
    // update subscriber.
    void notifyChatViews();
    // Queues the event in every inbox (the oldest goes when 64 are
    // queued), or hands it to a waiting reader.
    void sendChatEvent(const CoreEvent& event);
    // A new update subscription: the current snapshot at once, then one
    // after every notification; after finishChatPresentation() the one
    // snapshot and the end.
    std::shared_ptr<ChatsUpdates> openUpdates();
    // A new event subscription; after finishChatPresentation() it ends at
    // its first read.
    std::shared_ptr<ChatEventStream> chatEvents();
    // The next event of one inbox: a queued one, else the one sent next;
    // nothing when the inbox has ended, or at once when another read of it
    // is already waiting.
    asio::awaitable<std::optional<CoreEvent>> nextChatEvent(UUID id);
    // Ends one inbox; its waiting reader gets nothing. Unknown ids do nothing.
    void endChatEvents(const UUID& id);
    // Ends every stream for good; queued events are dropped.
    void finishChatPresentation();

private:
    struct Inbox {
        std::deque<CoreEvent> pending;
        Continuation<std::optional<CoreEvent>> waiter;
    };

    explicit ChatPresentation(asio::strand<asio::any_io_executor> strand) : strand_(std::move(strand)) {}

    asio::strand<asio::any_io_executor> strand_;
    std::uint64_t revision_ = 0;
    bool finished_ = false;
    std::map<UUID, ChatsUpdateSink, UUIDOrder> updates_;
    std::map<UUID, Inbox, UUIDOrder> inboxes_;
};

}  // namespace qel
