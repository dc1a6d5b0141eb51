// The background side of channels: one queue of jobs (a pushed post, a sync,
// the removal of deleted channels) done by one drain task, one job at a time
// inside the work slot, and the channel system letters.
#include "QELClassicMessaging/Channels/ChannelRequests.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"

#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <iterator>
#include <vector>

namespace qel {

// Adds a job and makes sure a drain is running. It does not wait for the job, and the caller
// learns nothing of its outcome.
void ClassicMailbox::enqueueChannel(ChannelJob job) {
    // Past the bound the oldest job gives way, and one sync is owed for
    // whatever went: a single one stands in for every job dropped until it
    // runs, so the queue never holds more than the bound and that sync.
    if (channelInbox_.size() >= ChannelRequests::maxJobs) {
        const auto owed = std::find_if(channelInbox_.begin(), channelInbox_.end(),
                                       [](const ChannelJob& queued) { return queued.owed; });
        const bool syncOwed = owed != channelInbox_.end();
        // The owed sync is not counted against the bound. With a bound of 3, adding d to [a, b, c]
        // drops a and gives [b, c, sync, d]; adding e then finds 4 - 1 = 3, drops b and gives [c,
        // sync, d, e].
        if (channelInbox_.size() - (syncOwed ? 1 : 0) >= ChannelRequests::maxJobs) {
            // An owed sync at the front must survive, since it stands for the jobs already
            // dropped; the job behind it goes instead.
            const bool oldestOwed = syncOwed && owed == channelInbox_.begin();
            channelInbox_.erase(oldestOwed ? std::next(channelInbox_.begin()) : channelInbox_.begin());
            if (!syncOwed) {
                ChannelJob sync;
                sync.owed = true;
                channelInbox_.push_back(std::move(sync));
            }
        }
    }
    channelInbox_.push_back(std::move(job));
    if (channelDrain_.running()) return;
    // The number tells this drain from later ones, so that a drain ending late does not clear the
    // handle of its successor.
    const std::uint64_t generation = ++channelDrainGeneration_;
    // The weak pointer keeps a waiting task from holding the mailbox alive; once locked, self
    // holds it until the drain ends.
    const std::weak_ptr<ClassicMailbox> weak = weak_from_this();
    channelDrain_ = BackgroundTask::spawn(strand_, [weak, generation]() -> asio::awaitable<void> {
        // Started on the strand's next turn, never inside the caller: the
        // handle is in place before the drain can end and clear it.
        const asio::any_io_executor executor = co_await asio::this_coro::executor;
        auto later = asio::post(executor, asio::use_awaitable);
        co_await std::move(later);
        if (auto self = weak.lock()) {
            auto drain = self->drainChannels(generation);
            co_await std::move(drain);
        }
    });
}

asio::awaitable<void> ClassicMailbox::drainChannels(std::uint64_t generation) {
    // The state is tested again before each job, because a stop can come while the last one was
    // suspended. Jobs not yet taken stay in the queue.
    while (!channelInbox_.empty() && !stopped_ && !connectionEnded_ && !co_await taskCancelled()) {
        // The job leaves the queue before the wait for the slot. During that wait enqueueChannel
        // may erase the front, which must not be the job in hand.
        ChannelJob job = std::move(channelInbox_.front());
        channelInbox_.pop_front();
        // The slot is taken anew for each job, so a user's operation waiting for it can run
        // between two jobs.
        auto starting = beginChannelWork();
        FifoHold slot = co_await std::move(starting);
        try {
            switch (job.kind) {
            case ChannelJob::Kind::sync: {
                auto work = syncChannelsLocked();
                co_await std::move(work);
                break;
            }
            case ChannelJob::Kind::gone: {
                auto work = removeGoneChannelsLocked();
                co_await std::move(work);
                break;
            }
            case ChannelJob::Kind::post: {
                auto work = channelArrivedLocked(std::move(job.name), job.seq, std::move(job.blob));
                co_await std::move(work);
                break;
            }
            }
        } catch (...) {
            // A job reports nothing; what it could not do waits for the next sync.
        }
        slot.release();
    }
    // An empty queue ends the loop without another suspension, so on the strand no job can be
    // added between that test and this line and be left without a drain.
    if (generation == channelDrainGeneration_) channelDrain_ = BackgroundTask{};
}

asio::awaitable<void> ClassicMailbox::syncChannels() {
    auto self = shared_from_this();
    auto op = onStrandDo([self]() -> asio::awaitable<void> {
        self->syncChannelsHere();
        co_return;
    });
    co_await std::move(op);
}

void ClassicMailbox::syncChannelsHere() {
    // Removals are queued ahead of the sync, so a deleted channel has left the vault, where
    // possible, before the entries are listed.
    if (!channelGone_.empty()) enqueueChannel(ChannelJob{ChannelJob::Kind::gone, {}, 0, {}});
    enqueueChannel(ChannelJob{});
}

asio::awaitable<void> ClassicMailbox::syncChannelsLocked() {
    if (stopped_ || connectionEnded_) co_return;
    std::vector<ChannelVaultEntry> entries;
    try {
        auto list = [](ByteView vault, const std::shared_ptr<VaultBorrow>&) { return ChannelVault::entries(vault); };
        auto read = overVault<std::vector<ChannelVaultEntry>>(std::move(list));
        entries = co_await std::move(read);
    } catch (...) {
        co_return;
    }
    // A deleted channel stays in the vault until its removal is saved; without this filter the
    // sync could read it again and bring its feed back.
    std::erase_if(entries, [this](const ChannelVaultEntry& entry) { return channelGone_.contains(entry.name); });
    if (entries.empty()) co_return;
    std::optional<Reply> reply;
    try {
        co_await current();
        const ChannelRequest request("channel_sync");
        auto sending = session_.channel->request(request, std::nullopt, ChannelRequests::syncReplyLimit,
                                                 ChannelPriority::service);
        reply = co_await std::move(sending);
    } catch (...) {
        co_return;
    }
    const Bytes body = reply->body ? *reply->body : Bytes{};
    // A channel not yet read in this session reports 0, whatever cursor its vault entry has, in
    // line with ChannelMemory::start.
    auto cursor = [this](const std::string& name) { return channelMemory_.cursor(name).value_or(0); };
    const std::optional<std::vector<std::string>> behind = ChannelReading::behind(body, cursor);
    if (!behind) co_return;
    for (const std::string& name : *behind) {
        const auto found = std::find_if(entries.begin(), entries.end(),
                                        [&name](const ChannelVaultEntry& entry) { return entry.name == name; });
        // A name in the answer without a listed subscription is passed over.
        if (found == entries.end()) continue;
        if (stopped_ || connectionEnded_) continue;
        auto catchUp = catchUpChannel(name, found->entry);
        const auto caught = co_await std::move(catchUp);
        // A pass that must wait ends the whole sync, while a failed one concerns its own channel
        // only and the loop goes on.
        if (caught.second == ChannelPass::End::wait) co_return;
    }
}

asio::awaitable<void> ClassicMailbox::removeGoneChannelsLocked() {
    // The names are copied because the loop suspends and erases from the set, and channelEvent may
    // insert into it meanwhile.
    const std::vector<std::string> names(channelGone_.begin(), channelGone_.end());  // sorted
    for (const std::string& name : names) {
        // The vault is not edited during a call or canvas. The name stays in channelGone_, and the
        // next syncChannelsHere queues its removal again.
        if (callOrCanvasLive()) continue;
        bool saved = true;
        try {
            ChannelEdit edit = [name](ByteView vault) { return ChannelVault::removed(vault, name); };
            auto save = saveChannel(std::move(edit));
            co_await std::move(save);
        } catch (...) {
            saved = false;
        }
        // After a failed save this name and those after it stay in the set for a later job.
        if (!saved) co_return;
        channelGone_.erase(name);
    }
}

void ClassicMailbox::channelPostEvent(const ServerEvent& event) {
    std::optional<ChannelRequests::PostEvent> post = ChannelRequests::postEvent(event);
    if (!post) return;
    enqueueChannel(ChannelJob{ChannelJob::Kind::post, std::move(post->name), post->seq, std::move(post->blob)});
}

asio::awaitable<ClassicDisposition> ClassicMailbox::channelEvent(std::int64_t seq, const ChannelEvent& event) {
    auto read = channelEntry(event.name);
    const std::optional<GroupJSON> entry = co_await std::move(read);
    // A letter about a channel that is not subscribed, or already marked as deleted, is taken
    // without effect, so a repeated deletion gives no second notice. If the vault read throws, the
    // letter is not reported as taken.
    if (!entry || channelGone_.contains(event.name)) co_return ClassicDisposition::taken(seq);
    if (event.what == "deleted") {
        const auto held = channelFeeds_.find(event.name);
        // The title is copied out before the feed that holds it is erased.
        const std::string title = held != channelFeeds_.end() ? held->second.title : event.name;
        channelFeeds_.erase(event.name);
        channelMemory_.forget(event.name);
        channelUnsent_.erase(event.name);
        // From here the set hides the channel from the subscription list and from arriving posts,
        // though its vault entry is still there.
        channelGone_.insert(event.name);
        channelNoticeText_ = "«" + title + "» (@" + event.name + "): " + std::string(ClassicChannelCopy::deleted);
        enqueueChannel(ChannelJob{ChannelJob::Kind::gone, {}, 0, {}});
    } else if (event.what == "post-deleted") {
        // Only a held feed is edited; without one, or without a seq in the event, there is nothing
        // to change.
        if (const auto held = channelFeeds_.find(event.name); event.seq && held != channelFeeds_.end()) {
            held->second = held->second.removing(*event.seq);
        }
    }
    co_return ClassicDisposition::taken(seq);
}

}  // namespace qel
