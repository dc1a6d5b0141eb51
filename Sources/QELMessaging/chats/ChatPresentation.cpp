/*
 * Fans the core's chat state out to two kinds of subscriber: update streams, which are handed
 * whole snapshots, and event inboxes, which queue single events for one reader each. Both sit in
 * maps under random ids and are touched on one strand, so no lock guards them here. Writers change
 * the public fields first and then call notifyChatViews(). A dropped handle posts its own removal
 * to the strand, and finishChatPresentation() closes both kinds.
 */
#include "QELMessaging/chats/ChatPresentation.h"

#include "QELChatStore/ChatDraftEdits.h"

#include <asio/post.hpp>

#include <utility>

namespace qel {

void ChatEventLease::release() {
    if (!presentation_) return;
    auto presentation = std::move(presentation_);
    presentation_.reset();
    const UUID id = id_;
    // A lease can be dropped on any thread, so the map is not touched here. The posted handler
    // owns the presentation until it has run, as this lease may have held the last reference.
    asio::post(presentation->strand(), [presentation, id] { presentation->endChatEvents(id); });
}

asio::awaitable<std::optional<CoreEvent>> ChatEventStream::next() {
    // Copies the pointer and the id, so the read no longer needs the lease. If the lease is
    // released while the read waits, the inbox ends and the read returns nothing.
    const std::shared_ptr<ChatPresentation> presentation = lease_->presentation();
    if (!presentation) co_return std::nullopt;
    const UUID id = lease_->id();
    auto read = onStrand(presentation->strand(), [presentation, id]() { return presentation->nextChatEvent(id); });
    co_return co_await std::move(read);
}

std::shared_ptr<ChatPresentation> ChatPresentation::make(asio::strand<asio::any_io_executor> strand) {
    return std::shared_ptr<ChatPresentation>(new ChatPresentation(std::move(strand)));
}

ChatsSnapshot ChatPresentation::snapshot() const {
    return ChatsSnapshot{phase, eventNotice ? eventNotice : coreNotice, rows, pages, skipped, keyChanges,
                         guessingAttempts, revision_};
}

void ChatPresentation::forgetContent() {
    loaded = false;
    rows.clear();
    pages.clear();
    requests.clear();
    keyChanges.clear();
    eventNotice.reset();
    guessingAttempts.reset();
    skipped = 0;
    for (auto& [id, inbox] : inboxes_) inbox.pending.clear();
}

void ChatPresentation::notifyChatViews() {
    revision_ += 1;
    if (updates_.empty()) return;
    const ChatsSnapshot current = snapshot();
    for (const auto& [id, sink] : updates_) sink.yield(current);
}

void ChatPresentation::sendChatEvent(const CoreEvent& event) {
    // Walks a copy of the ids and looks each one up again, in case a resumed reader changes the
    // map.
    std::vector<UUID> ids;
    for (const auto& [id, inbox] : inboxes_) ids.push_back(id);
    for (const UUID& id : ids) {
        const auto found = inboxes_.find(id);
        if (found == inboxes_.end()) continue;
        Inbox& inbox = found->second;
        if (!inbox.waiter.pending()) {
            // Events 1 to 64 are queued as they come; event 65 first removes event 1, leaving 2 to
            // 65.
            if (inbox.pending.size() >= inboxLimit) inbox.pending.pop_front();
            inbox.pending.push_back(event);
            continue;
        }
        // The inbox lets go of its waiter before resuming it.
        auto waiter = std::exchange(inbox.waiter, {});
        waiter.resume(event);
    }
}

std::shared_ptr<ChatsUpdates> ChatPresentation::openUpdates() {
    const UUID id = randomUUID();
    auto state = std::make_shared<ChatsUpdatesState>();
    const ChatsUpdateSink sink(state);
    // Goes in before the sink is registered or finished, so it comes ahead of later snapshots and
    // of the end.
    sink.yield(snapshot());
    if (finished_) {
        sink.finish();
        return std::make_shared<ChatsUpdates>(state, nullptr);
    }
    updates_.emplace(id, sink);
    std::weak_ptr<ChatPresentation> weak = weak_from_this();
    // Holds the presentation weakly, unlike the event lease, so an update subscriber does not keep
    // it alive. The strand is copied because the post must work without it.
    auto onDrop = [weak, id, strand = strand_] {
        asio::post(strand, [weak, id] {
            if (const auto presentation = weak.lock()) presentation->updates_.erase(id);
        });
    };
    return std::make_shared<ChatsUpdates>(state, std::move(onDrop));
}

std::shared_ptr<ChatEventStream> ChatPresentation::chatEvents() {
    const UUID id = randomUUID();
    // With no entry made, the first nextChatEvent() finds no inbox and reports the end.
    if (!finished_) inboxes_.emplace(id, Inbox{});
    return std::make_shared<ChatEventStream>(std::make_shared<ChatEventLease>(id, shared_from_this()));
}

asio::awaitable<std::optional<CoreEvent>> ChatPresentation::nextChatEvent(UUID id) {
    const auto found = inboxes_.find(id);
    if (found == inboxes_.end()) co_return std::nullopt;
    Inbox& inbox = found->second;
    if (!inbox.pending.empty()) {
        std::optional<CoreEvent> event(std::move(inbox.pending.front()));
        inbox.pending.pop_front();
        co_return event;
    }
    // A second reader of the same stream while one waits.
    if (inbox.waiter.pending()) co_return std::nullopt;
    auto self = shared_from_this();
    // Both run on the strand: the install at once, the cancel through it.
    auto install = [self, id](Continuation<std::optional<CoreEvent>> continuation) {
        const auto waiting = self->inboxes_.find(id);
        if (waiting == self->inboxes_.end()) {
            continuation.resume(std::nullopt);
            return;
        }
        waiting->second.waiter = continuation;
    };
    // A cancelled read is final: the inbox is erased, so later reads return nothing too.
    auto onCancel = [self, id](Continuation<std::optional<CoreEvent>>& continuation) {
        self->endChatEvents(id);
        continuation.resume(std::nullopt);
    };
    auto waiting = suspend<std::optional<CoreEvent>>(std::move(install), std::move(onCancel));
    co_return co_await std::move(waiting);
}

void ChatPresentation::endChatEvents(const UUID& id) {
    const auto found = inboxes_.find(id);
    if (found == inboxes_.end()) return;
    // The waiter is taken out and the entry erased before the resume, so a reader that runs on at
    // once already finds the inbox gone.
    auto waiter = std::exchange(found->second.waiter, {});
    inboxes_.erase(found);
    if (waiter) waiter.resume(std::nullopt);
}

void ChatPresentation::finishChatPresentation() {
    // Set first, so streams opened from now on end by themselves. Drops posted later look for an
    // id that is no longer there and change nothing.
    finished_ = true;
    auto updates = std::move(updates_);
    updates_.clear();
    for (const auto& [id, sink] : updates) sink.finish();
    std::vector<UUID> ids;
    for (const auto& [id, inbox] : inboxes_) ids.push_back(id);
    for (const UUID& id : ids) endChatEvents(id);
}

}  // namespace qel
