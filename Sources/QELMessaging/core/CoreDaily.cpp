// The daily cross-check with a second listed server, and the guarded access
// to the vault for outgoing preparations.

#include "QELMessaging/core/MessagingCore.h"

#include "QELChatStore/ChatStoreError.h"
#include "QELServersSession/Greeting.h"
#include "QELWire/WireError.h"

#include <asio/this_coro.hpp>

#include <utility>

namespace qel {

namespace {

// An exception_ptr can't be read directly, so the error is rethrown and caught by type. The
// pointer must not be null; the callers here pass std::current_exception() from inside a catch
// block.
std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace

// Runs one round against a single other server: connect, check the peer, start a channel, exchange
// hello and list, then run the daily work. Each wait may let closeDaily() run and raise
// dailySerial_, so the round checks current() after its waits and gives up as cancelled once the
// serial has moved on.
asio::awaitable<DailyRoundOutcome> MessagingCore::dailyRoundHere() {
    using Plain = DailyRoundOutcome::Plain;
    if (isShutDown_) co_return DailyRoundOutcome::of(Plain::cancelled);
    // A round needs either daily work or list syncing to have something to do.
    if (!daily_ && (!parts_ || !parts_->listSync())) co_return DailyRoundOutcome::of(Plain::notBuilt);
    if (dailyRunning_) co_return DailyRoundOutcome::of(Plain::alreadyRunning);
    if (!foreground_ || !path_ || !path_->available) co_return DailyRoundOutcome::of(Plain::notOnline);
    if (!session_) co_return DailyRoundOutcome::of(Plain::notOnline);
    if (!session_->loggedIn || !session_->server || !parts_) co_return DailyRoundOutcome::of(Plain::notOnline);
    const TargetList list = parts_->targets() ? parts_->targets()->targets() : TargetList{TargetList::Unavailable{}};
    const auto* found = std::get_if<TargetList::Targets>(&list.value);
    if (!found) co_return DailyRoundOutcome::of(Plain::noOtherServer);

    const std::string live = *session_->server;
    const std::string own = session_->target.id;
    // Picks the next server in turn, starting after the live one. With targets A B C D, live and
    // own server B, the first rotate gives C D A B and the erase leaves C D A. If lastDaily_ is C,
    // the second rotate gives D A C and D is chosen. If lastDaily_ is A, the last entry, the
    // rotate changes nothing and the turn wraps to C.
    std::vector<MessagingTarget> ordered = found->targets;
    const auto at = std::find_if(ordered.begin(), ordered.end(), [&](const auto& t) { return t.id == live; });
    if (at != ordered.end()) std::rotate(ordered.begin(), at + 1, ordered.end());
    std::erase_if(ordered, [&](const MessagingTarget& t) { return t.id == live || t.id == own; });
    if (ordered.empty()) co_return DailyRoundOutcome::of(Plain::noOtherServer);
    if (lastDaily_) {
        const auto last = std::find_if(ordered.begin(), ordered.end(), [&](const auto& t) { return t.id == *lastDaily_; });
        if (last != ordered.end()) std::rotate(ordered.begin(), last + 1, ordered.end());
    }
    const MessagingTarget target = ordered.front();
    // Noted before connecting, so a server that fails still uses up its turn and the next round
    // moves on to another one if there is any.
    lastDaily_ = target.id;
    // Cleared however the round ends, a thrown step or a cancellation too.
    struct Running {
        // There is no wait between the check of dailyRunning_ above and setting it here, so a
        // second round can't slip in between.
        bool& flag;
        explicit Running(bool& f) : flag(f) { flag = true; }
        ~Running() { flag = false; }
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;
    } running(dailyRunning_);
    dailySerial_ += 1;
    // closeDaily() raises the same counter, so closing from elsewhere outdates this round without
    // any further signal.
    const std::uint64_t serial = dailySerial_;
    const std::int64_t listSeq = found->listSeq;

    auto current = [this, serial] { return dailySerial_ == serial; };
    // An error that arrives after the round was ended elsewhere is reported as cancelled, not as a
    // failure. Only a round that is still current closes the daily link and channel itself.
    auto closeAndFail = [this, &current](std::exception_ptr error) {
        if (!current()) return DailyRoundOutcome::of(Plain::cancelled);
        closeDaily();
        return DailyRoundOutcome::failed(describe(error));
    };
    auto outcome = [](DailyRoundOutcome result) { return result; };

    std::shared_ptr<MessagingLink> link;
    try {
        auto connecting = opener_->connect(target);
        link = co_await std::move(connecting);
    } catch (...) {
        co_return outcome(closeAndFail(std::current_exception()));
    }
    // The link is not in dailyLink_ yet, so the closeDaily() that outdated this round couldn't
    // reach it. It has to be closed here.
    if (!current()) {
        link->close();
        co_return outcome(DailyRoundOutcome::of(Plain::cancelled));
    }
    // From here on closeDaily() can close the link, which the later cancelled paths rely on.
    dailyLink_ = link;
    AccountTLSPeer peer;
    try {
        auto verifying = link->verifiedPeer();
        peer = co_await std::move(verifying);
    } catch (...) {
        co_return outcome(closeAndFail(std::current_exception()));
    }
    // If the serial still holds but parts_ is gone, nobody has closed the link yet, so the round
    // does it. If the serial moved, closeDaily() has already run.
    if (!current() || !parts_) {
        if (current()) closeDaily();
        co_return outcome(DailyRoundOutcome::of(Plain::cancelled));
    }
    Bytes tls;
    StartedChannel started;
    try {
        // The value returned here goes into the greeting check further down, along with the nonce,
        // so both must come from this same connection.
        tls = parts_->targets()->acceptTransport(target, link->port(), peer);
        auto starting = link->startChannel();
        started = co_await std::move(starting);
    } catch (...) {
        co_return outcome(closeAndFail(std::current_exception()));
    }
    // Only the new channel is closed here; the link was already in dailyLink_ when the round was
    // outdated.
    if (!current()) {
        if (started.channel) started.channel->close();
        co_return outcome(DailyRoundOutcome::of(Plain::cancelled));
    }
    dailyChannel_ = started.channel;
    auto channel = started.channel;
    Bytes nonce;
    std::optional<Reply> reply;
    try {
        Hello::requireServers1(std::span<const std::string>(started.lineFeatures));
        // A new nonce is drawn for each round. The hello carries it and verify() gets the same
        // bytes, which ties the greeting to this request.
        nonce = random_->bytes(static_cast<std::int64_t>(Hello::nonceLength));
        const Hello hello(nonce, listSeq);
        auto asking =
            channel->request(ChannelRequest("hello", hello.fields()), std::nullopt, helloReplyLimit, ChannelPriority::service);
        reply = co_await std::move(asking);
    } catch (...) {
        co_return outcome(closeAndFail(std::current_exception()));
    }
    if (!current() || !parts_) {
        if (current()) closeDaily();
        co_return outcome(DailyRoundOutcome::of(Plain::cancelled));
    }
    VerifiedGreeting greeting;
    try {
        // A reply without a body counts as a format error and takes the same failure path as a
        // greeting that doesn't verify.
        if (!reply->body) throw WireError::format;
        greeting = parts_->greetings()->verify(*reply->body, target, link->port(), nonce, tls);
    } catch (...) {
        co_return outcome(closeAndFail(std::current_exception()));
    }
    ListReceipt receipt = ListReceipt::nothing;
    try {
        // The serial travels with the exchange, marking it as belonging to this daily round rather
        // than to the main session.
        auto exchanging = exchangeList(ListOwner{true, serial}, greeting, channel);
        receipt = co_await std::move(exchanging);
    } catch (...) {
        co_return outcome(closeAndFail(std::current_exception()));
    }
    if (!current()) co_return outcome(DailyRoundOutcome::of(Plain::cancelled));
    listTaken(receipt);
    // Checked again although nothing was awaited, because taking in the list may itself end the
    // round.
    if (!current()) co_return outcome(DailyRoundOutcome::of(Plain::cancelled));
    // Without a daily_ object the round consists of the greeting and the list exchange alone, and
    // still counts as done.
    if (daily_) {
        try {
            auto runningDaily = daily_->runDaily(channel, greeting);
            co_await std::move(runningDaily);
        } catch (...) {
            co_return outcome(closeAndFail(std::current_exception()));
        }
    }
    if (!current()) co_return outcome(DailyRoundOutcome::of(Plain::cancelled));
    // This raises the serial, so it has to come after the last current() check.
    closeDaily();
    co_return outcome(DailyRoundOutcome::done(greeting.server));
}

// ---- Outgoing vault ----------------------------------------------------------

void MessagingCore::forgetIdleTurn(const Bytes& id) {
    // Drops the lock kept for a letter id once nobody holds it or waits for it. Erasing it earlier
    // would let a new caller create a second lock for the same id and work beside the first.
    const auto found = preparingLetters_.find(id);
    if (found == preparingLetters_.end()) return;
    if (!found->second->held() && found->second->waiting() == 0) preparingLetters_.erase(found);
}

// The borrow must still be owned by the present vault. A vault that is gone, replaced or empty
// ends in superseded, so a preparation can't go on with bytes from an earlier unlock.
Bytes MessagingCore::vaultCopy(const VaultBorrow& borrow) const {
    if (!parts_ || !parts_->vault() || !parts_->vault()->owns(borrow)) throw ChatsError(ChatsError::Code::superseded);
    std::optional<Bytes> bytes = parts_->vault()->vault();
    if (!bytes) throw ChatsError(ChatsError::Code::superseded);
    return std::move(*bytes);
}

// Lets one preparation at a time run for each letter id, while different ids don't wait for each
// other. The result is empty when the store has no queued peer for the id or when prepare returns
// nothing.
asio::awaitable<std::optional<Bytes>> MessagingCore::withOutgoingVaultHere(Bytes id, std::string protectedLogin,
                                                                           VaultPreparation prepare) {
    // Taken before the first wait, so that checkToken() notices if the chats were closed or
    // reopened while this call was queued.
    const std::optional<ChatEventToken> token = chatLifetime();
    if (!token || !store_) throw ChatsError(ChatsError::Code::locked);
    // Checked before the map is touched, so a malformed id leaves no entry behind.
    if (id.size() != 16) throw ChatStoreError(ChatStoreError::Code::invalid);
    // The reference points into the map and the entry may be erased during the wait, so only the
    // copied pointer is used after this.
    std::shared_ptr<FifoLock>& entry = preparingLetters_[id];
    if (!entry) entry = std::make_shared<FifoLock>();
    // Declared before the hold, so that it outlives it.
    const std::shared_ptr<FifoLock> turnLock = entry;
    // A waiter that is cancelled before its turn leaves the queue.
    FifoHold turn;
    try {
        auto taking = turnLock->take();
        turn = co_await std::move(taking);
    } catch (...) {
        forgetIdleTurn(id);
        throw;
    }
    std::optional<Bytes> result;
    std::exception_ptr failure;
    try {
        // A nested awaitable shares the cancellation state of its caller, so this reports whether
        // the whole call was cancelled, even if the last wait finished normally.
        auto cancelledNow = [] () -> asio::awaitable<bool> {
            auto state = co_await asio::this_coro::cancellation_state;
            co_return state.cancelled() != asio::cancellation_type::none;
        };
        auto checkToken = [this, &token] {
            if (!(chatLifetime() == token)) throw ChatsError(ChatsError::Code::superseded);
        };
        {
            auto asking = cancelledNow();
            if (co_await std::move(asking)) throw std::system_error(asio::error::operation_aborted);
        }
        checkToken();
        // The local pointer keeps the store object alive across the waits, since a close-down
        // moves store_ away.
        auto store = store_;
        auto reading = store->queuedPeer(id);
        const std::optional<std::string> peer = co_await std::move(reading);
        checkToken();
        if (peer) {
            bool foreign = false;
            // The question is asked only when the peer is the protected login itself; for other
            // peers foreign stays false.
            if (*peer == protectedLogin && chatCommands_) {
                auto asking = chatCommands_->isForeignServer();
                foreign = co_await std::move(asking);
            }
            {
                auto asking = cancelledNow();
                if (co_await std::move(asking)) throw std::system_error(asio::error::operation_aborted);
            }
            checkToken();
            // Checked after the waits, because wipeReadingKeys() may have dropped the key
            // meanwhile. The vault must also belong to the current account.
            if (!parts_ || !parts_->vault() || parts_->vault()->login() != parts_->account() || !accountKey_) {
                throw ChatsError(ChatsError::Code::locked);
            }
            auto vault = parts_->vault();
            std::shared_ptr<VaultBorrow> borrow = vault->borrow(*accountKey_);
            auto preparing = prepare(store, borrow, *peer, foreign);
            std::optional<Bytes> letter = co_await std::move(preparing);
            {
                auto asking = cancelledNow();
                if (co_await std::move(asking)) throw std::system_error(asio::error::operation_aborted);
            }
            checkToken();
            // The letter is handed out only if the same vault object is in place and still owns
            // the borrow; otherwise it is discarded as superseded.
            if (!parts_ || parts_->vault() != vault || !vault->owns(*borrow)) {
                throw ChatsError(ChatsError::Code::superseded);
            }
            result = std::move(letter);
        }
    } catch (...) {
        // Kept instead of rethrown, so that the turn is given back on success and failure alike.
        failure = std::current_exception();
    }
    // The release must come first, since forgetIdleTurn() leaves a lock that is still held in the
    // map.
    turn.release();
    forgetIdleTurn(id);
    if (failure) std::rethrow_exception(failure);
    co_return result;
}

}  // namespace qel
