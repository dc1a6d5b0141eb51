/*
 * Keeps the latest chats snapshot for the screens and passes their requests to the messaging core.
 * Snapshots reach offer() from the observing task that make() starts and from snapshot(), and
 * offer() decides by revision which one stays. The requests are asio coroutines that begin to run
 * when awaited, so a caller must hold the model until then; those that use the model after a wait
 * take their own reference first.
 */
#include "QELChatUI/Chats/ChatsState.h"

#include "QELAccountKeys/AccountLogin.h"
#include "QELChatUI/Tasks/MainExecutor.h"

#include <utility>

namespace qel {

std::shared_ptr<ChatsState> ChatsState::make(std::shared_ptr<MessagingCore> core) {
    std::shared_ptr<ChatsState> state(new ChatsState(std::move(core)));
    // Observing starts once a shared_ptr owns the object: shared_from_this() inside the
    // constructor would throw.
    state->startObserving();
    return state;
}

ChatsState::ChatsState(std::shared_ptr<MessagingCore> core) : core_(std::move(core)) {}

ChatsState::~ChatsState() { observation_.cancel(); }

void ChatsState::startObserving() {
    // The task owns the core but holds the model weakly, locking it for the length of one offer(),
    // so the long wait for updates doesn't keep the model alive.
    std::weak_ptr<ChatsState> weak = shared_from_this();
    auto core = core_;
    auto body = [weak, core]() -> asio::awaitable<void> {
        auto opening = core->chatsUpdates();
        std::shared_ptr<ChatsUpdates> updates = co_await std::move(opening);
        for (;;) {
            auto reading = updates->next();
            std::optional<ChatsSnapshot> next = co_await std::move(reading);
            if (!next) co_return;
            if (auto state = weak.lock()) state->offer(std::move(*next));
        }
    };
    observation_ = BackgroundTask::spawn(MainExecutor{}, body);
}

bool ChatsState::offer(ChatsSnapshot snapshot) {
    // With revision 7 held, 6 is refused and 7 accepted. A true result means accepted, not
    // changed: an equal snapshot emits nothing.
    if (snapshot.revision < value_.revision) return false;
    const bool changed = !(snapshot == value_);
    value_ = std::move(snapshot);
    // value_ is already replaced, so a slot that reads value() sees the new snapshot.
    if (changed) Q_EMIT valueChanged();
    return true;
}

asio::awaitable<std::shared_ptr<ChatsState>> ChatsState::shared(std::shared_ptr<MessagingCore> core) {
    // The shared model is read and stored on the core's strand, while make() runs between the two
    // visits, outside it.
    auto reading = onStrand(core->strand(), [core]() -> asio::awaitable<std::shared_ptr<void>> {
        co_return core->sharedChats();
    });
    std::shared_ptr<void> live = co_await std::move(reading);
    // The core keeps the model as void, so the cast is valid only while nothing but a ChatsState
    // is stored there.
    if (live) co_return std::static_pointer_cast<ChatsState>(live);
    std::shared_ptr<ChatsState> made = make(core);
    // Another caller may store a model between the two visits, so the one handed back is used
    // rather than `made`. A `made` that nobody else owns is destroyed at the end, which cancels
    // its observation.
    auto storing = onStrand(core->strand(), [core, made]() -> asio::awaitable<std::shared_ptr<void>> {
        co_return core->shareChats(made);
    });
    std::shared_ptr<void> winner = co_await std::move(storing);
    co_return std::static_pointer_cast<ChatsState>(winner);
}

asio::awaitable<ChatsSnapshot> ChatsState::snapshot() {
    auto self = shared_from_this();
    auto reading = core_->chatsSnapshot(true);
    ChatsSnapshot read = co_await std::move(reading);
    self->offer(std::move(read));
    // A newer snapshot may have arrived during the read, and offer() then refuses this one:
    // reading revision 4 while 5 is held returns 5.
    co_return self->value_;
}

asio::awaitable<std::shared_ptr<ChatsUpdates>> ChatsState::updates() {
    auto opening = core_->chatsUpdates();
    co_return co_await std::move(opening);
}

asio::awaitable<std::shared_ptr<ChatEventStream>> ChatsState::events() {
    auto opening = core_->chatEvents();
    co_return co_await std::move(opening);
}

asio::awaitable<void> ChatsState::refresh() {
    auto refreshing = core_->refreshChats();
    co_await std::move(refreshing);
}

asio::awaitable<ChatsPage> ChatsState::messages(std::string chat, std::optional<MessageCursor> before) {
    std::string login;
    // The login is brought to its normal form before the core is asked; a failure of any type
    // becomes unknownLogin, and no page is read.
    try {
        login = AccountLogin::normalize(chat);
    } catch (...) {
        throw ChatsError(ChatsError::Code::unknownLogin);
    }
    auto reading = core_->readChatPage(std::move(login), std::move(before));
    co_return co_await std::move(reading);
}

asio::awaitable<void> ChatsState::openChat(std::string login) {
    auto opening = core_->openChat(std::move(login));
    co_await std::move(opening);
}

asio::awaitable<Bytes> ChatsState::sendText(std::string chat, std::string text) {
    auto sending = core_->enqueueText(std::move(chat), std::move(text));
    co_return co_await std::move(sending);
}

asio::awaitable<void> ChatsState::retry(Bytes id) {
    // Works on one id through a chat command; the connection has its own path in
    // retryConnection().
    auto dispatching = core_->dispatchChat(ChatsCommand{ChatsCommand::Retry{std::move(id)}});
    co_await std::move(dispatching);
}

asio::awaitable<void> ChatsState::cancelQueued(Bytes id) {
    auto dispatching = core_->dispatchChat(ChatsCommand{ChatsCommand::CancelQueued{std::move(id)}});
    co_await std::move(dispatching);
}

asio::awaitable<void> ChatsState::markRead(std::string chat) {
    auto marking = core_->markChatRead(std::move(chat));
    co_await std::move(marking);
}

asio::awaitable<void> ChatsState::trustNewKey(std::string login, std::string fingerprint) {
    auto deciding = core_->decideKey(std::move(login), std::move(fingerprint), true);
    co_await std::move(deciding);
}

asio::awaitable<void> ChatsState::distrustKey(std::string login, std::string fingerprint) {
    auto deciding = core_->decideKey(std::move(login), std::move(fingerprint), false);
    co_await std::move(deciding);
}

asio::awaitable<void> ChatsState::lock() {
    auto self = shared_from_this();
    auto locking = core_->lock();
    co_await std::move(locking);
    // Reading back brings the state after the lock into value_ before the caller goes on, without
    // waiting for the observing task.
    auto reading = self->snapshot();
    co_await std::move(reading);
}

asio::awaitable<void> ChatsState::unlock() {
    // No read follows here, so the new value comes by way of the observing task.
    auto unlocking = core_->unlock();
    co_await std::move(unlocking);
}

asio::awaitable<void> ChatsState::retryConnection() {
    auto self = shared_from_this();
    auto retrying = core_->retry();
    co_await std::move(retrying);
    // ChatsHomeView::retry() reports no outcome itself; this read offers the result to value_
    // before that view clears its flag. A throw above skips it.
    auto reading = self->snapshot();
    co_await std::move(reading);
}

asio::awaitable<void> ChatsState::sceneActive() {
    auto activating = core_->sceneActive();
    co_await std::move(activating);
}

asio::awaitable<void> ChatsState::enterBackground() {
    auto self = shared_from_this();
    auto leaving = core_->enterBackground();
    co_await std::move(leaving);
    auto reading = self->snapshot();
    co_await std::move(reading);
}

asio::awaitable<void> ChatsState::backgroundCheck() {
    auto core = core_;
    // The three conditions are read together on the core's strand; if one fails, the caller gets
    // unavailable and no command is sent.
    auto asking = onStrand(core->strand(), [core]() -> asio::awaitable<bool> {
        co_return !core->isShutDown() && !core->accountGone() && core->hasParts();
    });
    const bool possible = co_await std::move(asking);
    if (!possible) throw ChatsError(ChatsError::Code::unavailable);
    auto performing = core->performChatCommand(ChatsCommand{ChatsCommand::BackgroundCheck{}});
    co_await std::move(performing);
}

asio::awaitable<LocalExitReport> ChatsState::signOut(bool eraseHistory) {
    auto self = shared_from_this();
    auto signing = core_->signOutChats(eraseHistory);
    LocalExitReport report = co_await std::move(signing);
    // The report is already in hand; this read brings value_ up to date before the caller receives
    // it.
    auto reading = self->snapshot();
    co_await std::move(reading);
    co_return report;
}

}  // namespace qel
