// The channel operations of the mailbox: the work slot, the history pages,
// the authors' keys, the one request path of lookup, subscribe and
// unsubscribe, the vault change, the catch-up sequence and the held feeds.
// Everything here runs on the mailbox's strand.
#include "QELAccountKeys/AccountLogin.h"
#include "QELClassicMessaging/Channels/ChannelRequests.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"

#include <algorithm>
#include <iterator>
#include <system_error>

namespace qel {

using ChannelRequests::refuse;

// ---- the work slot

asio::awaitable<FifoHold> ClassicMailbox::beginChannelWork() {
    // There is one slot for all channel work. Methods ending in Locked expect their caller to hold
    // it; one that took it again would wait for itself.
    auto op = channelSlot_.take();
    co_return co_await std::move(op);
}

std::uint64_t ClassicMailbox::channelNow() const {
    const std::int64_t now = clock_->nowMS();
    // A negative clock reading becomes 0; cast directly, -1 would turn into the largest 64-bit
    // value.
    return now < 0 ? 0 : static_cast<std::uint64_t>(now);
}

// ---- history pages and keys

asio::awaitable<ChannelHistoryPage> ClassicMailbox::channelHistory(std::string name, std::int64_t before) {
    // Here want is what the page still lacks, limit the size of the next request and cursor the
    // seq to read below. If a page were 100 posts and a request 40, full batches would be asked
    // for as 40, 40 and 20.
    std::int64_t want = ChannelRequests::historyPage;
    std::int64_t cursor = before;
    std::int64_t limit = ChannelRequests::historyRequest;
    std::vector<ChannelHistoryPost> gathered;
    try {
        while (true) {
            if (co_await taskCancelled()) throw std::system_error(asio::error::operation_aborted);
            if (stopped_) throw ClassicMailboxError(ClassicMailboxError::Code::disconnected);
            auto ask = account_->currentSession();
            const UUID id = co_await std::move(ask);
            // The session is compared before each request, since the account may have moved to
            // another one while the last batch was awaited.
            if (!(id == session_.id)) throw ClassicMailboxError(ClassicMailboxError::Code::disconnected);
            CanonicalValue::Object fields;
            fields.emplace("name", CanonicalValue(name));
            fields.emplace("before", CanonicalValue(cursor));
            fields.emplace("limit", CanonicalValue(limit));
            const ChannelRequest request("channel_history", std::move(fields));
            auto sending = session_.channel->request(request, std::nullopt, ChannelRequests::historyReplyLimit,
                                                     ChannelPriority::service);
            const Reply reply = co_await std::move(sending);
            const Bytes body = reply.body ? *reply.body : Bytes{};
            std::vector<ChannelHistoryPost> batch = ChannelPostRules::historyPosts(body);
            const std::int64_t count = static_cast<std::int64_t>(batch.size());
            const std::int64_t first = batch.empty() ? 0 : batch.front().seq;
            // Requests walk back from newer to older posts, so each batch goes in front of those
            // gathered earlier.
            gathered.insert(gathered.begin(), std::make_move_iterator(batch.begin()),
                            std::make_move_iterator(batch.end()));
            // A batch shorter than asked means there is nothing older, and a first seq of 1 leaves
            // nothing below it. An empty batch ends here too, keeping what was gathered.
            if (count < limit || first < 2) break;
            const std::int64_t rest = want - count;
            if (rest < 1) break;
            cursor = first;
            want = rest;
            limit = std::min<std::int64_t>(rest, ChannelRequests::historyRequest);
        }
    } catch (const ChannelError& error) {
        // A lasting refusal is told apart from trouble that may pass. Either way the batches
        // gathered so far are dropped, so a partial page is not taken for a whole one.
        if (error.code() == ChannelError::Code::refused && error.refusal() &&
            !ChannelRequests::transient(error.refusal()->code)) {
            co_return ChannelHistoryPage::refused();
        }
        co_return ChannelHistoryPage::waiting();
    } catch (...) {
        // Cancellation, a stopped mailbox and a changed session, thrown inside the loop, also end
        // here as waiting.
        co_return ChannelHistoryPage::waiting();
    }
    co_return ChannelHistoryPage::of(std::move(gathered));
}

asio::awaitable<GroupServerKeys> ClassicMailbox::channelKeys(std::string login) {
    // A login that is not in normal form is answered as unknown without a request.
    if (!AccountLogin::isNormal(login)) co_return GroupServerKeys::of(GroupServerKeys::Kind::unknown);
    // This is the mailbox's own hold, separate from the channel slot. Channel work takes the slot
    // first and this second; the opposite order could leave two operations waiting for each other.
    auto entering = enter();
    FifoHold locked = co_await std::move(entering);
    GroupServerKeys answer = GroupServerKeys::of(GroupServerKeys::Kind::wait);
    try {
        auto op = resolveHere(login, false);
        const VerifiedBundle bundle = co_await std::move(op);
        answer = GroupServerKeys::announced(GroupLetterKeys{bundle.login, bundle.identitySPKI, bundle.mldsaPublicKey});
    } catch (const ChannelError& error) {
        // Unknown is a final answer about the author, wait asks for another try later. The
        // handlers sort failures by that difference, so a dropped connection does not condemn a
        // post.
        const bool unknown = error.code() == ChannelError::Code::refused && error.refusal() &&
                             !ChannelRequests::transient(error.refusal()->code);
        answer = GroupServerKeys::of(unknown ? GroupServerKeys::Kind::unknown : GroupServerKeys::Kind::wait);
    } catch (const ClassicMailboxError& error) {
        answer = GroupServerKeys::of(error.code() == ClassicMailboxError::Code::disconnected
                                         ? GroupServerKeys::Kind::wait
                                         : GroupServerKeys::Kind::unknown);
    } catch (const TrustRules::Refusal&) {
        // A refusal by the trust rules is final as well.
        answer = GroupServerKeys::of(GroupServerKeys::Kind::unknown);
    } catch (...) {
        answer = GroupServerKeys::of(GroupServerKeys::Kind::wait);
    }
    // The handlers above let no exception out, so this line is reached on each path and the hold
    // is given back before the answer.
    locked.release();
    co_return answer;
}

ChannelSource ClassicMailbox::channelSource(const std::string& name) {
    // The callbacks hold the mailbox weakly and the name by value. If the mailbox is gone when a
    // pass calls them, they answer waiting, which settles nothing about the channel or the author.
    const std::weak_ptr<ClassicMailbox> weak = weak_from_this();
    ChannelSource source;
    source.history = [weak, name](std::int64_t before) -> asio::awaitable<ChannelHistoryPage> {
        auto self = weak.lock();
        if (!self) co_return ChannelHistoryPage::waiting();
        auto op = self->channelHistory(name, before);
        co_return co_await std::move(op);
    };
    source.keys = [weak](std::string login) -> asio::awaitable<GroupServerKeys> {
        auto self = weak.lock();
        if (!self) co_return GroupServerKeys::of(GroupServerKeys::Kind::wait);
        auto op = self->channelKeys(std::move(login));
        co_return co_await std::move(op);
    };
    return source;
}

// ---- requests and the vault

asio::awaitable<std::optional<Reply>> ClassicMailbox::channelAsk(ChannelRequest request, std::int64_t limit,
                                                                 std::map<std::string, std::string_view> refusals,
                                                                 std::set<std::string> passing,
                                                                 std::string_view fallback) {
    // Returns the reply, or nullopt for a refusal listed in passing; every other outcome throws,
    // for server and connection failures with a ready text.
    if (stopped_ || connectionEnded_) refuse(ClassicChannelCopy::offline);
    bool live = true;
    try {
        co_await current();
    } catch (...) {
        // A failed session check is reported as being offline, whatever its cause.
        live = false;
    }
    if (!live) refuse(ClassicChannelCopy::offline);
    std::optional<ChannelError> failure;
    try {
        auto op = session_.channel->request(request, std::nullopt, limit, ChannelPriority::service);
        Reply reply = co_await std::move(op);
        co_return reply;
    } catch (const ChannelError& error) {
        failure = error;
    }
    // Without a refusal from the server the failure lies in the connection.
    if (failure->code() != ChannelError::Code::refused || !failure->refusal()) refuse(ClassicChannelCopy::offline);
    const std::string& code = failure->refusal()->code;
    // The order decides the text: passing codes first, then the caller's own texts, then transient
    // codes, then the fallback. A code listed in refusals thus gets its own text even when it also
    // counts as transient.
    if (passing.contains(code)) co_return std::nullopt;
    if (const auto text = refusals.find(code); text != refusals.end()) refuse(text->second);
    if (ChannelRequests::transient(code)) refuse(ClassicChannelCopy::offline);
    refuse(fallback);
}

asio::awaitable<void> ClassicMailbox::saveChannel(ChannelEdit edit) {
    // The mailbox hold covers both the comparison and the write, so another operation that takes
    // it can't change the vault between the two.
    auto entering = enter();
    FifoHold locked = co_await std::move(entering);
    std::exception_ptr failure;
    try {
        co_await current();
        // Tested after the hold is gained, because a call or canvas may have started during the
        // wait, even if the caller looked before.
        if (callOrCanvasLive()) refuse(ClassicChannelCopy::busy);
        // The edit is first tried on a read of the vault, and the write is skipped when its result
        // has the same bytes. A changing edit therefore runs twice and must give the same result
        // for the same input, without side effects.
        auto differs = [&edit](ByteView vault, const std::shared_ptr<VaultBorrow>&) {
            Bytes after = edit(vault);
            // The trial result is a full copy of the vault's plain bytes and is wiped as soon as
            // the comparison ends.
            const WipeOnExit wipeAfter{after};
            return !std::equal(after.begin(), after.end(), vault.begin(), vault.end());
        };
        auto read = overVault<bool>(std::move(differs));
        const bool changed = co_await std::move(read);
        if (changed) {
            // The edit is copied and not moved, as the trial above refers to the same object.
            ClassicMailboxAccount::VaultChange change = edit;
            auto write = changeVault(std::move(change));
            co_await std::move(write);
        }
    } catch (...) {
        // The error is kept until the hold is released and then thrown on.
        failure = std::current_exception();
    }
    locked.release();
    if (failure) std::rethrow_exception(failure);
}

asio::awaitable<std::optional<GroupJSON>> ClassicMailbox::channelEntry(const std::string& name) {
    // The name is captured by reference, so the caller's string has to live until this operation
    // has been awaited.
    auto read = [&name](ByteView vault, const std::shared_ptr<VaultBorrow>&) {
        // The outer optional is always filled here; an empty inner one means that the vault has no
        // such entry. That is why the result can be dereferenced below.
        return std::optional<std::optional<GroupJSON>>(ChannelVault::entry(vault, name));
    };
    auto op = overVault<std::optional<std::optional<GroupJSON>>>(std::move(read));
    std::optional<std::optional<GroupJSON>> found = co_await std::move(op);
    co_return std::move(*found);
}

// ---- reading and the held feeds

ClassicChannelFeed ClassicMailbox::keepFeed(const std::string& name, const ChannelPass& pass) {
    // Keying by seq merges the held posts with the new ones, removes duplicates and sorts them
    // oldest first.
    std::map<std::int64_t, ClassicChannelPost> posts;
    if (const auto held = channelFeeds_.find(name); held != channelFeeds_.end()) {
        for (const ClassicChannelPost& post : held->second.posts) posts.insert_or_assign(post.seq, post);
    }
    // A post from the pass replaces a held one with the same seq, and beyond the bound the lowest
    // seq goes. With a bound of 3, held 5, 6, 7 and shown 7, 8 leave 6, 7, 8.
    for (const ChannelShownPost& shown : pass.shown) posts.insert_or_assign(shown.seq, ChannelReading::post(shown));
    while (posts.size() > ChannelRequests::feedPosts) posts.erase(posts.begin());

    ClassicChannelFeed feed;
    feed.name = name;
    for (auto& [seq, post] : posts) feed.posts.push_back(std::move(post));
    // The feed is built anew, so a notice from an earlier pass disappears unless this pass gives
    // one. Rejected posts are mentioned only when the pass ran to its end.
    switch (pass.end) {
    case ChannelPass::End::wait:
        feed.notice = std::string(ClassicChannelCopy::later);
        break;
    case ChannelPass::End::failed:
        feed.notice = std::string(ClassicChannelCopy::noChannel);
        break;
    case ChannelPass::End::done:
        if (pass.rejected > 0) feed.notice = std::string(ClassicChannelCopy::rejected);
        break;
    }
    const bool object = pass.entry.isObject();
    feed.title = ChannelPostRules::cleanTitle(object ? pass.entry[std::string_view("title")] : nullptr);
    feed.about = ChannelPostRules::cleanAbout(object ? pass.entry[std::string_view("about")] : nullptr);
    if (object) {
        const GroupJSON* owner = pass.entry[std::string_view("owner")];
        // An owner that is missing, null or not a string leaves the feed without one.
        if (owner != nullptr && owner->stringValue() != nullptr) feed.owner = *owner->stringValue();
    }
    if (feed.title.empty()) feed.title = name;
    channelFeeds_.insert_or_assign(name, feed);
    return feed;
}

asio::awaitable<std::pair<ClassicChannelFeed, ChannelPass::End>> ClassicMailbox::catchUpChannel(
    const std::string& name, const GroupJSON& saved) {
    // Runs one pass from the remembered entry, or from the saved one at first, then stores the
    // entry before the feed. If the pass throws, both stay as they were.
    ChannelMemory::Start start = channelMemory_.start(name, saved);
    auto reading = ChannelReading::catchUp(name, std::move(start.entry), start.recent, session_.login, channelNow(),
                                           channelSource(name));
    const ChannelPass pass = co_await std::move(reading);
    channelMemory_.keep(name, pass);
    // The end goes back beside the feed, as the sync needs it to decide whether to go on with
    // other channels.
    co_return std::pair(keepFeed(name, pass), pass.end);
}

asio::awaitable<void> ClassicMailbox::channelArrivedLocked(std::string name, std::int64_t seq, Bytes blob) {
    // A post that was queued before its channel was deleted must not bring the feed back.
    if (channelGone_.contains(name)) co_return;
    std::optional<GroupJSON> saved;
    try {
        auto read = channelEntry(name);
        saved = co_await std::move(read);
    } catch (...) {
        // The post is dropped here, but the remembered cursor has not moved, so a later sync can
        // still find the channel behind.
        co_return;
    }
    if (!saved) co_return;
    ChannelMemory::Start start = channelMemory_.start(name, *saved);
    auto reading = ChannelReading::arrived(name, seq, std::move(blob), std::move(start.entry), start.recent,
                                           session_.login, channelNow(), channelSource(name));
    const std::optional<ChannelPass> pass = co_await std::move(reading);
    // No pass means nothing to store; cursor and feed stay unchanged.
    if (!pass) co_return;
    channelMemory_.keep(name, *pass);
    keepFeed(name, *pass);
}

// ---- the user's operations

asio::awaitable<std::vector<ClassicChannelSubscription>> ClassicMailbox::channelSubscriptions() {
    // The shared pointer keeps the mailbox alive until the work on the strand has finished.
    auto self = shared_from_this();
    auto op = onStrandDo([self]() -> asio::awaitable<std::vector<ClassicChannelSubscription>> {
        co_await self->current();
        auto list = [](ByteView vault, const std::shared_ptr<VaultBorrow>&) { return ChannelVault::entries(vault); };
        auto read = self->overVault<std::vector<ChannelVaultEntry>>(std::move(list));
        const std::vector<ChannelVaultEntry> entries = co_await std::move(read);
        std::vector<ClassicChannelSubscription> rows;
        for (const ChannelVaultEntry& entry : entries) {
            // A deleted channel whose removal is not saved yet is still in the vault and has to be
            // left out here.
            if (self->channelGone_.contains(entry.name)) continue;
            const GroupJSON* title = entry.entry.isObject() ? entry.entry[std::string_view("title")] : nullptr;
            std::string shown = ChannelPostRules::cleanTitle(title);
            // A title that is missing or empty after cleaning gives way to the channel's name.
            if (shown.empty()) shown = entry.name;
            rows.push_back({entry.name, std::move(shown)});
        }
        co_return rows;
    });
    co_return co_await std::move(op);
}

asio::awaitable<ClassicChannelInfo> ClassicMailbox::lookupChannel(std::string name) {
    auto self = shared_from_this();
    auto op = onStrandDo([self, name = std::move(name)]() -> asio::awaitable<ClassicChannelInfo> {
        auto work = self->lookupChannelHere(name);
        co_return co_await std::move(work);
    });
    co_return co_await std::move(op);
}

asio::awaitable<ClassicChannelInfo> ClassicMailbox::lookupChannelHere(const std::string& typed) {
    // A name that can't be normalized ends here, before a request is made.
    const std::string name = ChannelRequests::normalized(typed);
    CanonicalValue::Object fields;
    fields.emplace("name", CanonicalValue(name));
    ChannelRequest request("lookup", std::move(fields));
    std::map<std::string, std::string_view> refusals{{"unknown", ClassicChannelCopy::noChannel},
                                                     {"limit", ClassicChannelCopy::tooManyLookups}};
    auto ask = channelAsk(std::move(request), ChannelRequests::lookupReplyLimit, std::move(refusals), {},
                          ClassicChannelCopy::failed);
    const std::optional<Reply> reply = co_await std::move(ask);
    if (!reply) refuse(ClassicChannelCopy::noChannel);
    std::optional<ClassicChannelInfo> info = ChannelRequests::lookupInfo(reply->fields, name);
    // An answer that yields no info for this name is treated like an unknown channel.
    if (!info) refuse(ClassicChannelCopy::noChannel);
    co_return std::move(*info);
}

asio::awaitable<ClassicChannelFeed> ClassicMailbox::subscribeChannel(std::string typedName) {
    auto self = shared_from_this();
    auto op = onStrandDo([self, typed = std::move(typedName)]() -> asio::awaitable<ClassicChannelFeed> {
        const std::string name = ChannelRequests::normalized(typed);
        // An early answer before the wait for the slot; saveChannel tests again once it holds the
        // mailbox.
        if (self->callOrCanvasLive()) refuse(ClassicChannelCopy::busy);
        auto starting = self->beginChannelWork();
        FifoHold slot = co_await std::move(starting);
        std::exception_ptr failure;
        std::optional<ClassicChannelFeed> feed;
        try {
            auto work = self->subscribeChannelLocked(name);
            feed = co_await std::move(work);
        } catch (...) {
            // As in posting, the error waits until the slot is free, so the next channel operation
            // is not held up by it.
            failure = std::current_exception();
        }
        slot.release();
        if (failure) std::rethrow_exception(failure);
        co_return std::move(*feed);
    });
    co_return co_await std::move(op);
}

asio::awaitable<ClassicChannelFeed> ClassicMailbox::subscribeChannelLocked(const std::string& name) {
    // The steps run from lookup to server subscription, vault, memory and first reading. Each
    // failure ends the sequence, so the vault is changed only after the server has accepted.
    auto look = lookupChannelHere(name);
    const ClassicChannelInfo info = co_await std::move(look);
    CanonicalValue::Object fields;
    fields.emplace("name", CanonicalValue(name));
    ChannelRequest request("channel_subscribe", std::move(fields));
    std::map<std::string, std::string_view> refusals{{"unknown", ClassicChannelCopy::noChannel},
                                                     {"limit", ClassicChannelCopy::tooManySubscriptions}};
    auto ask = channelAsk(std::move(request), 0, std::move(refusals), {}, ClassicChannelCopy::failed);
    co_await std::move(ask);
    const std::string title = info.title.empty() ? name : info.title;
    const std::optional<std::string> owner = info.owner;
    // The values are captured by copy, since saveChannel keeps the edit across its waits and may
    // run it twice.
    ChannelEdit edit = [name, title, owner](ByteView vault) {
        return ChannelVault::subscribed(vault, name, title, owner);
    };
    auto save = saveChannel(std::move(edit));
    co_await std::move(save);
    auto read = channelEntry(name);
    const std::optional<GroupJSON> entry = co_await std::move(read);
    // Forgetting the channel makes the next start report recent, so subscribing again reads from
    // the newest posts and not from an old cursor.
    channelMemory_.forget(name);
    // Title and owner from the lookup are set once more, which also yields a usable entry should
    // the vault read find none.
    const GroupJSON saved = ChannelVault::subscribing(entry, title, owner);
    auto catchUp = catchUpChannel(name, saved);
    auto caught = co_await std::move(catchUp);
    co_return std::move(caught.first);
}

asio::awaitable<void> ClassicMailbox::unsubscribeChannel(std::string typedName) {
    auto self = shared_from_this();
    auto op = onStrandDo([self, typed = std::move(typedName)]() -> asio::awaitable<void> {
        const std::string name = ChannelRequests::normalized(typed);
        if (self->callOrCanvasLive()) refuse(ClassicChannelCopy::busy);
        auto starting = self->beginChannelWork();
        FifoHold slot = co_await std::move(starting);
        std::exception_ptr failure;
        try {
            auto work = self->unsubscribeChannelLocked(name);
            co_await std::move(work);
        } catch (...) {
            failure = std::current_exception();
        }
        slot.release();
        if (failure) std::rethrow_exception(failure);
    });
    co_await std::move(op);
}

asio::awaitable<void> ClassicMailbox::unsubscribeChannelLocked(const std::string& name) {
    CanonicalValue::Object fields;
    fields.emplace("name", CanonicalValue(name));
    ChannelRequest request("channel_unsubscribe", std::move(fields));
    // A channel the server no longer knows is as good as unsubscribed, so this refusal passes and
    // the local removal goes on.
    std::set<std::string> passing{"unknown"};
    auto ask = channelAsk(std::move(request), 0, {}, std::move(passing), ClassicChannelCopy::failed);
    co_await std::move(ask);
    ChannelEdit edit = [name](ByteView vault) { return ChannelVault::removed(vault, name); };
    auto save = saveChannel(std::move(edit));
    co_await std::move(save);
    // Memory is cleared only after the vault is saved. If the save throws, the feed, the cursor
    // and an unsent post remain along with the vault entry.
    channelFeeds_.erase(name);
    channelMemory_.forget(name);
    channelUnsent_.erase(name);
    // A removal still pending for this name is now done, so a later job need not repeat it.
    channelGone_.erase(name);
}

asio::awaitable<ClassicChannelFeed> ClassicMailbox::channelFeed(std::string typedName, bool refresh) {
    auto self = shared_from_this();
    auto op = onStrandDo([self, typed = std::move(typedName), refresh]() -> asio::awaitable<ClassicChannelFeed> {
        const std::string name = ChannelRequests::normalized(typed);
        // A held feed is returned at once, without the slot or a request, so it can be shown while
        // other channel work is running or there is no connection.
        if (!refresh) {
            if (const auto held = self->channelFeeds_.find(name); held != self->channelFeeds_.end()) {
                co_return held->second;
            }
        }
        auto starting = self->beginChannelWork();
        FifoHold slot = co_await std::move(starting);
        std::exception_ptr failure;
        std::optional<ClassicChannelFeed> feed;
        try {
            auto work = self->channelFeedLocked(name);
            feed = co_await std::move(work);
        } catch (...) {
            failure = std::current_exception();
        }
        slot.release();
        if (failure) std::rethrow_exception(failure);
        co_return std::move(*feed);
    });
    co_return co_await std::move(op);
}

asio::awaitable<ClassicChannelFeed> ClassicMailbox::channelFeedLocked(const std::string& name) {
    bool live = true;
    try {
        co_await current();
    } catch (...) {
        live = false;
    }
    // An explicit read needs a live session; the held feed remains untouched when this refuses.
    if (!live) refuse(ClassicChannelCopy::offline);
    auto read = channelEntry(name);
    const std::optional<GroupJSON> entry = co_await std::move(read);
    if (!entry) refuse(ClassicChannelCopy::notSubscribed);
    auto catchUp = catchUpChannel(name, *entry);
    auto caught = co_await std::move(catchUp);
    co_return std::move(caught.first);
}

asio::awaitable<std::optional<ClassicChannelFeed>> ClassicMailbox::channelCached(std::string typedName) {
    auto self = shared_from_this();
    auto op = onStrandDo([self, typed = std::move(typedName)]() -> asio::awaitable<std::optional<ClassicChannelFeed>> {
        const std::optional<std::string> name = ChannelName::normalize(typed);
        // A name that can't be normalized gives no feed here, where channelFeed would refuse it
        // with a text.
        if (!name) co_return std::nullopt;
        const auto held = self->channelFeeds_.find(*name);
        if (held == self->channelFeeds_.end()) co_return std::nullopt;
        co_return held->second;
    });
    co_return co_await std::move(op);
}

asio::awaitable<std::optional<std::string>> ClassicMailbox::takeChannelNotice() {
    auto self = shared_from_this();
    auto op = onStrandDo([self]() -> asio::awaitable<std::optional<std::string>> {
        std::optional<std::string> notice = std::move(self->channelNoticeText_);
        // A moved-from optional still counts as filled, so without the reset the next call would
        // return a notice again. Each notice is handed out once.
        self->channelNoticeText_.reset();
        co_return notice;
    });
    co_return co_await std::move(op);
}

// ---- the right to write

asio::awaitable<bool> ClassicMailbox::channelMayWrite(std::string typedName) {
    auto self = shared_from_this();
    auto op = onStrandDo([self, typed = std::move(typedName)]() -> asio::awaitable<bool> {
        const std::optional<std::string> name = ChannelName::normalize(typed);
        if (!name) co_return false;
        auto starting = self->beginChannelWork();
        FifoHold slot = co_await std::move(starting);
        bool may = false;
        try {
            auto check = self->channelMayWriteLocked(*name);
            may = co_await std::move(check);
        } catch (...) {
            // Refusals and failures all become false: a yes-or-no question gets no reason. Posting
            // calls the Locked form directly and so keeps the text of the refusal.
            may = false;
        }
        slot.release();
        co_return may;
    });
    co_return co_await std::move(op);
}

asio::awaitable<bool> ClassicMailbox::channelMayWriteLocked(const std::string& name) {
    if (channelGone_.contains(name)) refuse(ClassicChannelCopy::notSubscribed);
    auto read = channelEntry(name);
    const std::optional<GroupJSON> saved = co_await std::move(read);
    if (!saved) refuse(ClassicChannelCopy::notSubscribed);
    const std::optional<GroupJSON> held = channelMemory_.entry(name);
    // The remembered entry comes first because it may carry writers found earlier in this session,
    // which are not saved to the vault. The reference points into held or saved, and both live to
    // the end of the method.
    const GroupJSON& entry = held ? *held : *saved;
    // When the entry settles the question, no history or keys are requested.
    if (const std::optional<bool> known = ChannelReading::mayWrite(session_.login, entry)) co_return *known;
    std::optional<std::string> owner;
    if (entry.isObject()) {
        const GroupJSON* named = entry[std::string_view("owner")];
        if (named != nullptr && named->stringValue() != nullptr) owner = *named->stringValue();
    }
    auto resolve = ChannelReading::writers(name, owner, channelSource(name));
    const std::optional<ChannelReading::Writers> writers = co_await std::move(resolve);
    // Writers that could not be resolved are not a no; the offline text invites another try.
    if (!writers) refuse(ClassicChannelCopy::offline);
    // Remembering spares the next check this search. For a channel not yet read in this session
    // remember does nothing, and the search is repeated next time.
    channelMemory_.remember(name, writers->first, writers->second);
    co_return std::find(writers->first.begin(), writers->first.end(), session_.login) != writers->first.end();
}

}  // namespace qel
